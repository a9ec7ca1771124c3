#pragma once
// The packed-refs file read by us: the library passes over lines it cannot use
// (a cut-short last line, junk after the references) and then a reference
// seems never to have existed, where git refuses the whole file. Every
// reference listing and every read of HEAD checks the file first.
#include <string>
#include <vector>

#include "lorvo/git/object_id.h"
#include "lorvo/result.h"

namespace lorvo::git::detail {

struct PackedRef {
  std::string name;
  ObjectId id;
};

// The references of the packed-refs file at `path` (none when there is no
// such file), or what is wrong with it, naming the file and the line.
Result<std::vector<PackedRef>> read_packed_refs(const std::string& path);

}  // namespace lorvo::git::detail
