#pragma once
// Packs written byte by byte for tests, in shapes git never writes: damaged
// sizes, delta cycles, chains past any sensible depth. The index carries no
// checksums the reader would check; objects keep the ids they are given.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "git_fixture.h"
#include "lorvo/git/object_id.h"

namespace lorvo::testing {

// A pack entry's header: its type and size, as packs write them.
inline std::string pack_entry_header(int type, std::uint64_t size) {
  std::string h;
  unsigned char c = static_cast<unsigned char>((type << 4) | (size & 15));
  size >>= 4;
  while (size) {
    h += static_cast<char>(c | 0x80);
    c = size & 0x7f;
    size >>= 7;
  }
  h += static_cast<char>(c);
  return h;
}

// Stored (uncompressed) deflate blocks in a zlib wrapper: valid for any inflater.
inline std::string zlib_stored(const std::string& data) {
  std::string out = "\x78\x01";
  std::size_t pos = 0;
  do {
    const std::size_t n = std::min<std::size_t>(data.size() - pos, 65535);
    const bool last = pos + n == data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xff);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xff);
    out += static_cast<char>((~n >> 8) & 0xff);
    out.append(data, pos, n);
    pos += n;
  } while (pos < data.size());
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const std::uint32_t adler = (b << 16) | a;
  for (int i = 3; i >= 0; --i) out += static_cast<char>(adler >> (8 * i));
  return out;
}

inline std::string varint(std::uint64_t v) {
  std::string out;
  do {
    unsigned char c = v & 0x7f;
    v >>= 7;
    if (v) c |= 0x80;
    out += static_cast<char>(c);
  } while (v);
  return out;
}

// Writes one version-2 pack and its index, entry by entry.
class PackWriter {
 public:
  PackWriter() { pack_ = std::string("PACK\0\0\0\2\0\0\0\0", 12); }

  std::uint64_t whole(const git::ObjectId& id, int type, const std::string& bytes,
                      std::optional<std::uint64_t> declared_size = std::nullopt) {
    return add(id, header(type, declared_size.value_or(bytes.size())) + zlib_stored(bytes));
  }
  std::uint64_t reference_delta(const git::ObjectId& id, const git::ObjectId& base, const std::string& delta) {
    return add(id, header(7, delta.size()) + std::string(reinterpret_cast<const char*>(base.bytes.data()), 20) +
                       zlib_stored(delta));
  }
  std::uint64_t offset_delta(const git::ObjectId& id, std::uint64_t base_offset, const std::string& delta) {
    std::uint64_t distance = pack_.size() - base_offset;
    std::string encoded(1, static_cast<char>(distance & 0x7f));
    while (distance >>= 7) encoded.insert(encoded.begin(), static_cast<char>(0x80 | (--distance & 0x7f)));
    return add(id, header(6, delta.size()) + encoded + zlib_stored(delta));
  }

  // Writes pack-crafted.pack and .idx into `dir`.
  void write(const std::string& dir) const {
    std::string pack = pack_;
    const std::uint32_t count = static_cast<std::uint32_t>(entries_.size());
    for (int i = 0; i < 4; ++i) pack[8 + i] = static_cast<char>(count >> (24 - 8 * i));
    const std::string checksum(20, '\x5a');
    pack += checksum;

    std::vector<std::pair<git::ObjectId, std::uint64_t>> sorted(entries_.begin(), entries_.end());
    std::sort(sorted.begin(), sorted.end());
    std::string idx("\377tOc\0\0\0\2", 8);
    auto put32 = [&](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) idx += static_cast<char>(v >> (24 - 8 * i));
    };
    for (int b = 0; b < 256; ++b) {
      put32(static_cast<std::uint32_t>(std::count_if(sorted.begin(), sorted.end(), [&](const auto& e) {
        return e.first.bytes[0] <= b;
      })));
    }
    for (const auto& e : sorted) idx.append(reinterpret_cast<const char*>(e.first.bytes.data()), 20);
    for (std::size_t i = 0; i < sorted.size(); ++i) put32(0);  // CRCs are not read
    for (const auto& e : sorted) put32(static_cast<std::uint32_t>(e.second));
    idx += checksum;
    idx += std::string(20, '\x33');
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/pack-crafted.pack", std::ios::binary) << pack;
    std::ofstream(dir + "/pack-crafted.idx", std::ios::binary) << idx;
  }

 private:
  static std::string header(int type, std::uint64_t size) { return pack_entry_header(type, size); }
  std::uint64_t add(const git::ObjectId& id, const std::string& entry) {
    const std::uint64_t offset = pack_.size();
    pack_ += entry;
    entries_[id] = offset;
    return offset;
  }

  std::string pack_;
  std::map<git::ObjectId, std::uint64_t> entries_;
};


// A delta that makes `bytes` from any base of `base_size` bytes by inserting
// them, 127 at a time, while its header declares a result of `declared` bytes,
// written as `declared_size` gives it (varint() when not given).
inline std::string inserting_delta(std::size_t base_size, const std::string& bytes, std::uint64_t declared,
                                   std::optional<std::string> declared_size = std::nullopt) {
  std::string delta = varint(base_size) + declared_size.value_or(varint(declared));
  for (std::size_t at = 0; at < bytes.size(); at += 127) {
    const std::size_t n = std::min<std::size_t>(127, bytes.size() - at);
    delta += static_cast<char>(n);
    delta.append(bytes, at, n);
  }
  return delta;
}

// Every object of the repository at `dir` as git reads it: by id, its pack
// type code (1 commit, 2 tree, 3 blob, 4 tag) and its bytes.
inline std::map<git::ObjectId, std::pair<int, std::string>> objects_of(const GitFixture& fx, const std::string& dir) {
  const std::string out = fx.git(dir, "cat-file --batch-all-objects --batch");
  std::map<git::ObjectId, std::pair<int, std::string>> objects;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t eol = out.find('\n', at);
    std::istringstream header(out.substr(at, eol - at));
    std::string hex, type;
    std::size_t size = 0;
    header >> hex >> type >> size;
    git::ObjectId id;
    if (!git::ObjectId::parse_hex(hex, id)) throw std::runtime_error("cat-file: " + hex);
    const int code = type == "commit" ? 1 : type == "tree" ? 2 : type == "blob" ? 3 : 4;
    objects[id] = {code, out.substr(eol + 1, size)};
    at = eol + 1 + size + 1;
  }
  return objects;
}

// A loose object's file: "<type> <size>", a NUL and the bytes, deflated.
inline std::string loose_object_file(const std::string& type, const std::string& bytes) {
  const std::string raw = type + " " + std::to_string(bytes.size()) + std::string(1, '\0') + bytes;
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

// A bare repository `dir` whose only objects are in `pack`, and whose HEAD is
// `head` on branch main.
inline void bare_repository_of(GitFixture& fx, const std::string& dir, const PackWriter& pack,
                               const std::string& head) {
  fx.init(dir, true);
  fx.write(dir + "/refs/heads/main", head + "\n");
  pack.write(fx.path(dir + "/objects/pack"));
}

}  // namespace lorvo::testing
