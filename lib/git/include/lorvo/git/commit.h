#pragma once
// Commit objects as this program reads them: our own header parser, lenient
// signature decoding and the title rule. The walk is in commit_walk.h.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lorvo/git/object_cursor.h"
#include "lorvo/git/repository.h"

namespace lorvo::git {

struct ParsedCommit {
  ObjectId tree;
  std::vector<ObjectId> parents;
  std::optional<std::string> author;     // raw signature, without the header word
  std::optional<std::string> committer;
  std::string message;                   // everything after the header's blank line
};

// Answers nothing when the bytes are not a commit (no tree line, malformed ids).
std::optional<ParsedCommit> parse_commit(std::string_view bytes, bool with_message = true);

struct Signature {
  std::string name;   // surrounding Unicode white space removed, lossy UTF-8
  std::string email;  // likewise
  std::int64_t time = 0;
  int offset_minutes = 0;
};

// Decodes a raw signature; answers nothing when it has no "<" followed by ">".
std::optional<Signature> decode_signature(std::string_view raw);
// The seconds of a raw signature (the zone offset is not applied); 0 when unreadable.
std::int64_t signature_time(std::string_view raw);

// The one-line title of a commit message.
std::string commit_title(std::string_view message);
// Removes leading and trailing characters with the White_Space property.
std::string_view trim_white_space(std::string_view text);

// Reads and parses the commit `id` through `cursor`, with `buffer` for its
// bytes. Nothing when it cannot be read, is not a commit or does not parse;
// `error` then names the commit and the cause.
std::optional<ParsedCommit> read_commit(ObjectCursor& cursor, const ObjectId& id, std::string& buffer,
                                        bool with_message, std::string& error);

using ObjectIdSet = std::unordered_set<ObjectId, ObjectIdHash>;
// The commits at the edge of a shallow clone: their parents were never
// fetched, so a walk ends there, as git's own does.
ObjectIdSet read_shallow_commits(const Repository& repo);

// Reads one object's bytes; answers the library's type code (or a negative value).
// For a few reads: each call reads through a cursor of its own on the repository's store.
int read_object(const Repository& repo, const ObjectId& id, std::string& bytes);

}  // namespace lorvo::git
