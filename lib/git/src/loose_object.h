#pragma once
// Loose objects, read by us rather than the library: one zlib stream holding
// "<type> <size>\0" and the object's bytes. Every way a damaged file can go
// wrong (a stream cut short, bad zlib, a header whose size is not what the
// stream holds, bytes after the stream's end) ends in a reason, never in a
// loop or a write past what the header promised.
#include <cstdint>
#include <string>

namespace lorvo::git::detail {

enum class LooseOutcome { Read, Absent, Damaged };

// Reads the loose object file at `path`. Read: `type` holds the library's
// type code and `out` the object's bytes. Damaged: `why` says what is wrong.
// `file` is a buffer kept for its capacity.
LooseOutcome read_loose_object(const std::string& path, std::string& file, std::string& out, int& type,
                               std::string& why);

// The type and size that the header of the loose object file at `path` states,
// inflating no more than the header. Damaged: the header cannot be read or
// cannot be true for the file, and `why` says what is wrong. A Read here says
// nothing of the bytes after the header.
LooseOutcome read_loose_header(const std::string& path, int& type, std::uint64_t& size, std::string& why);

}  // namespace lorvo::git::detail
