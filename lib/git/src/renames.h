#pragma once
// Pairing of a commit's deleted and added entries into renames and copies, and
// the raw entries of the tree diff that it pairs.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lorvo/git/diff_settings.h"
#include "lorvo/git/object_reader.h"
#include "modes.h"

namespace lorvo::git::detail {

enum class RawKind : std::uint8_t { Added, Deleted, Modified };

struct RawChange {
  RawKind kind;
  std::string path;
  std::uint32_t old_mode = 0, new_mode = 0;
  ObjectId old_id, new_id;
};

struct Pairing {
  // For each raw change: -1, or for an added entry the index of its source.
  std::vector<std::int64_t> source;
  std::vector<bool> is_copy;
  std::vector<bool> consumed;  // a deleted entry that became a rename's source
  // The blobs pairing read, by raw change, of the old side and of the new
  // (both empty when it read none): the line counts take them from here
  // rather than reading them again.
  std::vector<std::shared_ptr<const std::string>> old_bytes, new_bytes;
};

// A blob's contents for similarity: its pieces (lines, cut at 64 bytes) hashed,
// each hash with the number of bytes it covers, in the order of the hashes.
using Fingerprint = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
Fingerprint fingerprint(std::string_view bytes);

// Whether a source of `size_a` bytes and a destination of `size_b` bytes are
// close enough in size to reach `minimum`: when not, their similarity is 0
// whatever they hold.
bool sizes_can_score(std::uint64_t size_a, std::uint64_t size_b, int minimum);

// How much of the destination `b` comes from the source `a`, from 0 to 60000;
// 0 when the sizes differ too much for `minimum`.
int similarity(const Fingerprint& a, std::size_t size_a, const Fingerprint& b, std::size_t size_b, int minimum);

// Pairs the added entries of `raw` (one commit's tree diff, in tree order) with
// deleted ones, and with modified ones too when copies are tracked. Sizes that
// the headers declare may rule pairs out before the blobs are read, but every
// blob a declared size ruled out unread is read before the pairs are final, and
// where its bytes are not the size declared (a damaged copy, or another copy
// read in its place), the pairs are made again by the sizes of the bytes. A
// blob that cannot be read leaves the reader's error.
//
// With `wanted` (a flag by raw change), only the wanted changes' pairing must
// be as the whole commit's: candidates whose declared sizes keep them from
// every pair that could change a wanted one are neither read nor paired, and
// the others' pairing is left undecided.
Pairing pair_rewrites(ObjectReader& reader, const std::vector<RawChange>& raw, const DiffSettings& settings,
                      const std::vector<bool>* wanted = nullptr);

}  // namespace lorvo::git::detail
