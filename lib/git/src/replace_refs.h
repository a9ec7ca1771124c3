#pragma once
// Replacement objects as `git replace` records them: the reference
// refs/replace/<id> names the object that is read wherever <id> is asked for.
#include <string>
#include <unordered_map>

#include "lorvo/git/object_id.h"

namespace lorvo::git::detail {

using Replacements = std::unordered_map<ObjectId, ObjectId, ObjectIdHash>;

// The replace references of the git directory `common_dir` (ending in '/'),
// loose ones over packed ones. Names that are not an object id are passed
// over, as git passes them over; a packed-refs file that cannot be read adds
// nothing (reading the references fails the query on its own).
Replacements read_replace_refs(const std::string& common_dir);

}  // namespace lorvo::git::detail
