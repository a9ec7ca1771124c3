#include "packed_refs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string_view>

#include "lorvo/format_message.h"
#include "lorvo/git/error_text.h"

namespace lorvo::git::detail {

namespace {

// Long lines are quoted this far: enough to find them in the file.
constexpr std::size_t kQuoted = 60;

std::string quoted_line(std::string_view line) {
  if (line.size() > kQuoted) return debug_string(line.substr(0, kQuoted)) + "...";
  return debug_string(line);
}

}  // namespace

bool PackedRefs::parse(std::string_view line, PackedRef& ref) {
  if (line.size() <= 41 || line[40] != ' ' || !ObjectId::parse_hex(line.substr(0, 40), ref.id)) return false;
  ref.name = line.substr(41);
  return true;
}

std::optional<ObjectId> PackedRefs::find(std::string_view name) const {
  std::optional<ObjectId> found;
  for_each([&](const PackedRef& ref) {
    if (!found && ref.name == name) found = ref.id;
  });
  return found;
}

Result<std::shared_ptr<const PackedRefs>> read_packed_refs(const std::string& path) {
  // Mapped rather than read: the file may be large, and most of it is only looked through once.
  int error = 0;
  auto mapped = Mapping::open(path, &error);
  if (!mapped) {
    if (error == ENOENT || error == ENOTDIR) return std::make_shared<const PackedRefs>();
    return make_error(format_message("The packed-refs file {} could not be read: {}", debug_string(path),
                                     std::strerror(error)));
  }
  return check_packed_refs(path, std::move(*mapped));
}

Result<std::shared_ptr<const PackedRefs>> check_packed_refs(const std::string& path, Mapping file) {
  auto refs = std::make_shared<PackedRefs>();
  refs->file_ = std::move(file);
  const std::string_view text = refs->text();
  const auto damaged = [&](std::size_t line_number, std::string what) {
    return make_error(
        format_message("The packed-refs file {} is damaged: line {} {}", debug_string(path), line_number, what));
  };
  std::size_t start = 0;
  std::size_t line_number = 0;
  bool header = false;
  bool after_ref = false;  // a peeled line may follow a reference only
  while (start < text.size()) {
    ++line_number;
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) {
      return damaged(line_number, format_message("is cut short (it has no line end): {}", quoted_line(line)));
    }
    start = end + 1;
    if (line_number == 1 && !line.empty() && line[0] == '#') {
      // Only git's traits header may stand there ("# pack-refs with: peeled fully-peeled sorted ").
      if (line.substr(0, 17) != "# pack-refs with:") {
        return damaged(line_number, format_message("starts with '#' but is not a pack-refs header: {}",
                                                   quoted_line(line)));
      }
      header = true;
      continue;
    }
    ObjectId id;
    if (line.size() == 41 && line[0] == '^' && ObjectId::parse_hex(line.substr(1), id)) {
      if (!after_ref) return damaged(line_number, "is a peeled id that follows no reference");
      after_ref = false;
      continue;
    }
    if (line.size() > 41 && line[40] == ' ' && ObjectId::parse_hex(line.substr(0, 40), id)) {
      const std::string_view name = line.substr(41);
      // No reference name holds one, and the library stops reading the file there.
      if (name.find('\0') != std::string_view::npos) {
        return damaged(line_number, format_message("names a reference with a NUL byte in it: {}", quoted_line(name)));
      }
      after_ref = true;
      continue;
    }
    if (line_number == 1 && !header) {
      // Kept word for word: what users and scripts have long seen for a file
      // that is no packed-refs file at all.
      return make_error(
          std::string("The packed-refs file did not have a header or wasn't sorted and could not be iterated"));
    }
    return damaged(line_number, format_message("is not a reference: {}", quoted_line(line)));
  }
  return std::shared_ptr<const PackedRefs>(std::move(refs));
}

Result<std::shared_ptr<const PackedRefs>> shared_packed_refs(const std::string& path) {
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec changed {};
    struct timespec modified {};
    bool operator==(const Identity& o) const {
      return device == o.device && inode == o.inode && size == o.size && changed.tv_sec == o.changed.tv_sec &&
             changed.tv_nsec == o.changed.tv_nsec && modified.tv_sec == o.modified.tv_sec &&
             modified.tv_nsec == o.modified.tv_nsec;
    }
  };
  const auto identity_of = [&](Identity& out) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    out = {info.st_dev, info.st_ino, info.st_size, info.st_ctim, info.st_mtim};
    return true;
  };
  // A missing file, or one that is no plain file, is read every time: the reading says why.
  Identity identity;
  if (!identity_of(identity)) return read_packed_refs(path);
  struct Kept {
    Identity identity;
    Result<std::shared_ptr<const PackedRefs>> refs;
  };
  static std::mutex mutex;
  static std::map<std::string, Kept> kept;
  {
    const std::lock_guard lock(mutex);
    if (auto it = kept.find(path); it != kept.end() && it->second.identity == identity) return it->second.refs;
  }
  struct timespec read_at {};
  ::clock_gettime(CLOCK_REALTIME, &read_at);
  auto refs = read_packed_refs(path);
  // The file system's clock ticks coarsely: a file changed shortly before it
  // was read could be changed again within the same tick, keeping its size and
  // times. Only a file that had not changed for a second before it was read,
  // and did not change while it was read, is kept (as git trusts its index).
  Identity after;
  const bool settled = identity.changed.tv_sec + 1 < read_at.tv_sec && identity.modified.tv_sec + 1 < read_at.tv_sec;
  if (settled && identity_of(after) && after == identity) {
    const std::lock_guard lock(mutex);
    // One query opens a handful of repositories at most; a long session that
    // opens more lets go of another one's file rather than growing.
    if (kept.size() >= 16 && !kept.contains(path)) kept.erase(kept.begin());
    kept.insert_or_assign(path, Kept{identity, refs});
  }
  return refs;
}

}  // namespace lorvo::git::detail
