#pragma once
// The packed-refs file read by us: the library passes over lines it cannot use
// (a cut-short last line, junk after the references) and then a reference
// seems never to have existed, where git refuses the whole file. Every
// reference listing and every read of HEAD checks the file first.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/git/object_id.h"
#include "lorvo/result.h"
#include "mapping.h"

namespace lorvo::git::detail {

struct PackedRef {
  std::string_view name;  // in the file's bytes: valid while the PackedRefs is
  ObjectId id;
};

// A packed-refs file checked whole: its references are found by reading its
// lines again, which costs less than keeping each one apart (a file may hold
// tens of thousands, and one query looks up one or two).
class PackedRefs {
 public:
  // Calls `visit` with each reference, in the file's order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    std::string_view text = this->text();
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      text.remove_prefix(end + 1);  // every line ends: the check saw to it
      PackedRef ref;
      if (parse(line, ref)) visit(ref);
    }
  }
  std::optional<ObjectId> find(std::string_view name) const;

 private:
  friend Result<std::shared_ptr<const PackedRefs>> check_packed_refs(const std::string& path, Mapping file);
  static bool parse(std::string_view line, PackedRef& ref);
  std::string_view text() const {
    return {reinterpret_cast<const char*>(file_.data()), file_.size()};
  }
  Mapping file_;  // empty: there is no file
};

// The references of the packed-refs file at `path` (none when there is no
// such file), or what is wrong with it, naming the file and the line.
Result<std::shared_ptr<const PackedRefs>> read_packed_refs(const std::string& path);

// The references of `file`, the packed-refs file at `path`, or what is wrong with it.
Result<std::shared_ptr<const PackedRefs>> check_packed_refs(const std::string& path, Mapping file);

// The same as read_packed_refs, checked once for as long as the file stays the
// same one (device, inode, size, change and modification times): one query
// checks the file and looks names up in it several times.
Result<std::shared_ptr<const PackedRefs>> shared_packed_refs(const std::string& path);

}  // namespace lorvo::git::detail
