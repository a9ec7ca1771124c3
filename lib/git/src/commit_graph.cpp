/*
 * Reads git's commit-graph files, either a single file or a chain of layers. Each is mapped into
 * memory and checked when opened: header, SHA-1 checksum, chunk table, sorted ids, and the links
 * to the layers below. A commit then has a position, which is its layer's base plus its index.
 * find, parents, tree_at, commit_time and level read the layer's fixed-size entries by that
 * position. maybe_changed tests a commit's changed-path Bloom filter against the hashes a
 * BloomPath computed beforehand. The SHA-1 below, which uses the processor's SHA instructions when
 * present, serves the checksum check.
 */
#include "lorvo/git/commit_graph.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "big_endian.h"
#include "mapping.h"

namespace lorvo::git {

namespace detail {

// One layer: a single commit-graph file.
struct GraphLayer {
  // Every pointer below points into this mapping and is valid only while it lives.
  Mapping file;
  std::uint32_t count = 0;  // commits in this layer
  std::uint32_t base = 0;   // commits in the layers below it
  // Holds 256 big-endian counts: entry b is how many ids begin with a byte of at most b, so the
  // last entry equals `count`.
  const unsigned char* fanout = nullptr;
  // The ids, 20 bytes each, in strictly ascending order.
  const unsigned char* ids = nullptr;
  const unsigned char* data = nullptr;  // 36 bytes a commit
  // Extra parents of commits with more than two, one 4-byte position each; a set top bit marks a
  // commit's last one.
  const unsigned char* edges = nullptr;
  std::uint32_t edge_count = 0;
  // Bloom filters; `bloom_index` is null when the layer has none usable.
  const unsigned char* bloom_index = nullptr;
  const unsigned char* bloom_data = nullptr;  // after the settings header
  // Bytes of filter data; every commit's end offset in `bloom_index` stays within this size.
  std::uint32_t bloom_size = 0;
  // Either 1 or 2, the bloom_murmur3 version whose hashes this layer's filters hold.
  std::uint32_t bloom_version = 0;
  // Hashes per key, from 1 to kMostHashes.
  std::uint32_t bloom_hashes = 0;
};

}  // namespace detail

using detail::be32;
using detail::be64;
using detail::GraphLayer;
using detail::Mapping;

namespace {

// Packs a four-letter chunk name the way the table stores it, with the first letter in the top
// byte.
constexpr std::uint32_t chunk_id(const char (&name)[5]) {
  return (std::uint32_t{static_cast<unsigned char>(name[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(name[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(name[2])} << 8) | std::uint32_t{static_cast<unsigned char>(name[3])};
}

// The header holds the signature, the file version, the hash version, the chunk count and the base
// layer count.
constexpr std::size_t kHeader = 8;
constexpr std::size_t kHashSize = 20;
// A data entry holds the tree id, two parent words, and two words of generation and commit time.
constexpr std::size_t kEntrySize = kHashSize + 16;

// The generation number in a commit's entry of the table, after its tree and parents.
std::uint32_t level_in(const unsigned char* entry) { return be32(entry + kHashSize + 8) >> 2; }

// A parent word holding this value means no parent; positions are kept below it.
constexpr std::uint32_t kNoParent = 0x70000000;
// This bit is set in the second parent word when a commit has more than two parents; the remaining
// bits are then an index into the edge list.
constexpr std::uint32_t kEdgeFlag = 0x80000000;
// This bit is set on a commit's last parent in the edge list.
constexpr std::uint32_t kEdgeLast = 0x80000000;
// More hashes than this per key is no filter git writes; such a layer's filters are not used.
constexpr std::uint32_t kMostHashes = 64;

// Callers only shift by 1 to 31.
inline std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// A byte range in the mapped file; `at` stays null for a chunk the file lacks.
struct Chunk {
  const unsigned char* at = nullptr;
  std::uint64_t size = 0;
};

// Checks one file and fills `layer` from it; false when anything is out of
// place. `bases` are the checksums of the layers below, base first.
bool load_layer(GraphLayer& layer, const std::vector<std::array<unsigned char, 20>>& bases) {
  const unsigned char* p = layer.file.data();
  const std::size_t size = layer.file.size();
  // The smallest acceptable file holds the header, the table's terminating entry and the checksum.
  if (size < kHeader + 12 + kHashSize) return false;
  if (std::memcmp(p, "CGPH", 4) != 0) return false;
  if (p[4] != 1) return false;  // file version
  if (p[5] != 1) return false;  // SHA-1 ids
  const std::size_t chunks = p[6];
  // The file must name exactly as many base layers as lie below it in the chain.
  if (p[7] != bases.size()) return false;
  // The table has one 12-byte entry per chunk plus the terminating one, and the checksum's 20
  // bytes close the file.
  const std::size_t table_end = kHeader + (chunks + 1) * 12;
  const std::size_t data_end = size - kHashSize;
  if (table_end > data_end) return false;

  unsigned char sum[20];
  // The trailing 20 bytes must be the SHA-1 of everything before them.
  detail::sha1(p, data_end, sum);
  if (std::memcmp(sum, p + data_end, kHashSize) != 0) return false;

  Chunk fanout, ids, data, edges, bloom_index, bloom_data, base;
  for (std::size_t i = 0; i < chunks; ++i) {
    const unsigned char* entry = p + kHeader + i * 12;
    const std::uint32_t id = be32(entry);
    const std::uint64_t offset = be64(entry + 4);
    // A chunk ends where the next entry's offset begins; for the last chunk, that is the
    // terminating entry's offset.
    const std::uint64_t next = be64(entry + 16);
    if (id == 0) return false;  // the table ends early
    // Offsets must lie after the table, must ascend, and must stay before the checksum, so every
    // chunk lies inside the file.
    if (offset < table_end || offset > next || next > data_end) return false;
    const Chunk chunk{p + offset, next - offset};
    Chunk* slot = nullptr;
    switch (id) {
      case chunk_id("OIDF"): slot = &fanout; break;
      case chunk_id("OIDL"): slot = &ids; break;
      case chunk_id("CDAT"): slot = &data; break;
      case chunk_id("EDGE"): slot = &edges; break;
      case chunk_id("BIDX"): slot = &bloom_index; break;
      case chunk_id("BDAT"): slot = &bloom_data; break;
      case chunk_id("BASE"): slot = &base; break;
      default: break;  // generation data and chunks of later versions: not needed here
    }
    if (slot) {
      if (slot->at) return false;  // twice
      *slot = chunk;
    }
  }
  if (be32(p + kHeader + chunks * 12) != 0) return false;  // no terminating entry

  if (!fanout.at || fanout.size != 256 * 4 || !ids.at || !data.at) return false;
  std::uint32_t previous = 0;
  // The fanout must never decrease, and its last count is the number of commits.
  for (int b = 0; b < 256; ++b) {
    const std::uint32_t v = be32(fanout.at + 4 * b);
    if (v < previous) return false;
    previous = v;
  }
  const std::uint32_t count = previous;
  if (ids.size != std::uint64_t{count} * kHashSize || data.size != std::uint64_t{count} * kEntrySize) return false;
  // Ids strictly ascending and each under the fanout slot of its first byte.
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned char* id = ids.at + std::size_t{i} * kHashSize;
    if (i > 0 && std::memcmp(id - kHashSize, id, kHashSize) >= 0) return false;
    const std::uint32_t lo = id[0] == 0 ? 0 : be32(fanout.at + 4 * (id[0] - 1));
    const std::uint32_t hi = be32(fanout.at + 4 * id[0]);
    // An id starting with byte b must sit at an index from fanout[b-1] up to but excluding
    // fanout[b]. find's binary search relies on this.
    if (i < lo || i >= hi) return false;
  }
  if (edges.at && edges.size % 4 != 0) return false;

  // A bottom layer has no BASE chunk. Any other layer lists the checksum of every layer below it,
  // base first, and each must match.
  if (bases.empty() ? base.at != nullptr : (!base.at || base.size != bases.size() * kHashSize)) return false;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    if (std::memcmp(base.at + i * kHashSize, bases[i].data(), kHashSize) != 0) return false;
  }

  layer.count = count;
  layer.fanout = fanout.at;
  layer.ids = ids.at;
  layer.data = data.at;
  layer.edges = edges.at;
  // Capped to 31 bits, the width an edge index has in a parent word.
  layer.edge_count = edges.at ? static_cast<std::uint32_t>(std::min<std::uint64_t>(edges.size / 4, 0x7FFFFFFF)) : 0;

  // Bloom filters only when both chunks are there and make sense; otherwise
  // the layer is still used for its commits.
  if (bloom_index.at && bloom_data.at && bloom_index.size == std::uint64_t{count} * 4 && bloom_data.size >= 12 &&
      bloom_data.size - 12 <= 0xFFFFFFFF) {
    const std::uint32_t version = be32(bloom_data.at);
    const std::uint32_t hashes = be32(bloom_data.at + 4);
    const auto filters = static_cast<std::uint32_t>(bloom_data.size - 12);
    bool sound = (version == 1 || version == 2) && hashes >= 1 && hashes <= kMostHashes;
    std::uint32_t last = 0;
    // End offsets may neither decrease nor pass the filter data. So each commit's filter lies
    // between its predecessor's end and its own end.
    for (std::uint32_t i = 0; sound && i < count; ++i) {
      const std::uint32_t end = be32(bloom_index.at + 4 * std::size_t{i});
      sound = end >= last && end <= filters;
      last = end;
    }
    if (sound) {
      layer.bloom_index = bloom_index.at;
      layer.bloom_data = bloom_data.at + 12;
      layer.bloom_size = filters;
      layer.bloom_version = version;
      layer.bloom_hashes = hashes;
    }
  }
  return true;
}

// Answers null when the file cannot be mapped or fails any check.
std::unique_ptr<GraphLayer> open_layer(const std::string& path, const std::vector<std::array<unsigned char, 20>>& bases) {
  auto mapped = Mapping::open(path);
  if (!mapped) return nullptr;
  auto layer = std::make_unique<GraphLayer>();
  layer->file = std::move(*mapped);
  if (!load_layer(*layer, bases)) return nullptr;
  return layer;
}

}  // namespace

// Computes a 32-bit MurmurHash3 over `data`. With version 1, a byte of 0x80 or more widens as
// negative: 0xC3 reads as 0xFFFFFFC3 instead of 0xC3. Keys containing such bytes therefore hash
// differently under the two versions.
std::uint32_t bloom_murmur3(std::uint32_t seed, std::string_view data, int version) {
  constexpr std::uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
  constexpr std::uint32_t m = 5, n = 0xe6546b64;
  // git's first version widened each byte as a signed char.
  auto byte = [&](std::size_t i) -> std::uint32_t {
    if (version == 1) return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(data[i])));
    return static_cast<unsigned char>(data[i]);
  };
  std::uint32_t h = seed;
  // Whole 4-byte blocks are read little-endian, the first byte lowest.
  const std::size_t blocks = data.size() / 4;
  for (std::size_t i = 0; i < blocks; ++i) {
    std::uint32_t k = byte(4 * i) | (byte(4 * i + 1) << 8) | (byte(4 * i + 2) << 16) | (byte(4 * i + 3) << 24);
    k *= c1;
    k = rotl(k, 15);
    k *= c2;
    h ^= k;
    h = rotl(h, 13) * m + n;
  }
  // The one to three leftover bytes are mixed into h without the rotation and addition that blocks
  // get.
  const std::size_t tail = blocks * 4;
  std::uint32_t k1 = 0;
  switch (data.size() & 3) {
    case 3: k1 ^= byte(tail + 2) << 16; [[fallthrough]];
    case 2: k1 ^= byte(tail + 1) << 8; [[fallthrough]];
    case 1:
      k1 ^= byte(tail);
      k1 *= c1;
      k1 = rotl(k1, 15);
      k1 *= c2;
      h ^= k1;
      break;
    default: break;
  }
  // The length and the final shifts and multiplications spread every input bit across the result.
  h ^= static_cast<std::uint32_t>(data.size());
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}

// Leading and trailing slashes are dropped. An empty path gets no keys, and maybe_changed then
// answers true.
BloomPath::BloomPath(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return;
  // The path and each directory leading to it: a changed path puts all of them in the filter.
  auto add = [&](std::string_view key) {
    Key k{};
    // Each key holds both seeds' hashes for both filter versions, so one BloomPath serves layers
    // of either version.
    for (int v = 0; v < 2; ++v) {
      k.first[v] = bloom_murmur3(0x293ae76f, key, v + 1);
      k.second[v] = bloom_murmur3(0x7e646e2c, key, v + 1);
    }
    keys_.push_back(k);
  };
  add(path);
  // For 'a/b/c' the keys are 'a/b/c', 'a/b' and 'a'.
  for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    add(path.substr(0, slash));
  }
}

CommitGraphs::CommitGraphs() = default;
CommitGraphs::~CommitGraphs() = default;

// A single commit-graph file is used alone when it opens and passes its checks. Only otherwise is
// the chain read.
std::unique_ptr<CommitGraphs> CommitGraphs::open(const std::string& objects_dir) {
  auto graphs = std::make_unique<CommitGraphs>();
  const std::string info = objects_dir + "/info/";
  if (auto single = open_layer(info + "commit-graph", {})) {
    graphs->total_ = single->count;
    graphs->layers_.push_back(std::move(single));
    return graphs;
  }
  std::ifstream chain(info + "commit-graphs/commit-graph-chain", std::ios::binary);
  if (!chain) return nullptr;
  std::vector<std::array<unsigned char, 20>> hashes;
  std::string line;
  while (std::getline(chain, line)) {
    ObjectId hash;
    if (!ObjectId::parse_hex(line, hash)) break;  // the layers up to here are still sound
    auto layer = open_layer(info + "commit-graphs/graph-" + line + ".graph", hashes);
    if (!layer) break;
    // The file must be the one the chain names: its checksum is its name.
    if (std::memcmp(layer->file.data() + layer->file.size() - kHashSize, hash.bytes.data(), kHashSize) != 0) break;
    // Positions stay below kNoParent, so no position can read as the no-parent marker.
    if (std::uint64_t{graphs->total_} + layer->count >= kNoParent) break;
    // Each layer's positions follow those of the layers below. With 100 and then 50 commits, the
    // second layer has base 100 and positions 100 to 149.
    layer->base = graphs->total_;
    graphs->total_ += layer->count;
    hashes.push_back(hash.bytes);
    graphs->layers_.push_back(std::move(layer));
  }
  // If no layer could be used, the result is null.
  if (graphs->layers_.empty()) return nullptr;
  return graphs;
}

// Scans from the top for the first layer whose base is at most `pos`; layer 0 has base 0. `pos`
// must be below the total.
const GraphLayer& CommitGraphs::layer_of(std::uint32_t pos) const {
  for (std::size_t i = layers_.size(); i-- > 1;) {
    if (pos >= layers_[i]->base) return *layers_[i];
  }
  return *layers_.front();
}

// Searches the top layer first, each layer within the fanout range of the id's first byte. It
// answers base plus index, or kNone.
std::uint32_t CommitGraphs::find(const ObjectId& id) const {
  const unsigned char first = id.bytes[0];
  for (std::size_t l = layers_.size(); l-- > 0;) {
    const GraphLayer& layer = *layers_[l];
    std::uint32_t lo = first == 0 ? 0 : be32(layer.fanout + 4 * (first - 1));
    std::uint32_t hi = be32(layer.fanout + 4 * first);
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      const int c = std::memcmp(layer.ids + std::size_t{mid} * kHashSize, id.bytes.data(), kHashSize);
      if (c == 0) return layer.base + mid;
      if (c < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
  }
  return kNone;
}

ObjectId CommitGraphs::id_at(std::uint32_t pos) const {
  const GraphLayer& layer = layer_of(pos);
  return ObjectId::from_raw(layer.ids + std::size_t{pos - layer.base} * kHashSize);
}

// The tree id is the first 20 bytes of the entry.
ObjectId CommitGraphs::tree_at(std::uint32_t pos) const {
  const GraphLayer& layer = layer_of(pos);
  return ObjectId::from_raw(layer.data + std::size_t{pos - layer.base} * kEntrySize);
}

// Appends the commit's parent positions in order; a root appends none. Each parent must lie in
// this layer or one below it. On any malformed word, it removes what it appended and answers
// false.
bool CommitGraphs::parents(std::uint32_t pos, std::vector<std::uint32_t>& out) const {
  const GraphLayer& layer = layer_of(pos);
  const unsigned char* entry = layer.data + std::size_t{pos - layer.base} * kEntrySize;
  // A parent is in this layer or one below it.
  const std::uint32_t limit = layer.base + layer.count;
  const std::size_t before = out.size();
  auto fail = [&] {
    out.resize(before);
    return false;
  };
  const std::uint32_t first = be32(entry + kHashSize);
  const std::uint32_t second = be32(entry + kHashSize + 4);
  // A missing first parent with a second parent present is malformed.
  if (first == kNoParent) return second == kNoParent ? true : fail();
  if (first >= limit) return fail();
  out.push_back(first);
  if (second == kNoParent) return true;
  if (!(second & kEdgeFlag)) {
    if (second >= limit) return fail();
    out.push_back(second);
    return true;
  }
  // Edge entries from this index on are parents, until one carries kEdgeLast. Running out of edges
  // before that is malformed.
  for (std::uint32_t e = second & ~kEdgeFlag;; ++e) {
    if (e >= layer.edge_count) return fail();
    const std::uint32_t v = be32(layer.edges + 4 * std::size_t{e});
    const std::uint32_t parent = v & ~kEdgeLast;
    if (parent >= limit) return fail();
    out.push_back(parent);
    if (v & kEdgeLast) return true;
  }
}

// The time has 34 bits: the low two bits of the level word are the top, and the next word is the
// rest. A first word ending in bits 01 with a second word of 0 gives 2^32 seconds.
std::int64_t CommitGraphs::commit_time(std::uint32_t pos) const {
  const GraphLayer& layer = layer_of(pos);
  const unsigned char* entry = layer.data + std::size_t{pos - layer.base} * kEntrySize + kHashSize + 8;
  return static_cast<std::int64_t>((std::uint64_t{be32(entry) & 3} << 32) | be32(entry + 4));
}

std::uint32_t CommitGraphs::level(std::uint32_t pos) const {
  const GraphLayer& layer = layer_of(pos);
  return level_in(layer.data + std::size_t{pos - layer.base} * kEntrySize);
}

// Computed once, even with several threads. The answer is true only when every commit's level is
// nonzero and above each parent's nonzero level; a child at kLevelCap accepts any nonzero parent
// level. Any malformed parent record leaves the answer false.
bool CommitGraphs::levels_ordered() const {
  std::call_once(levels_checked_, [&] {
    // Layer by layer, straight through each one's table: a check of every commit
    // must cost next to nothing beside the search it makes exact.
    for (const auto& layer : layers_) {
      const std::uint32_t limit = layer->base + layer->count;
      const auto below = [&](std::uint32_t parent, std::uint32_t mine) {
        if (parent >= limit) return false;
        // A parent in the same layer is read straight from its table; a parent in a lower layer
        // goes through level().
        const std::uint32_t theirs = parent >= layer->base
                                         ? level_in(layer->data + std::size_t{parent - layer->base} * kEntrySize)
                                         : level(parent);
        return theirs != 0 && (theirs < mine || mine == kLevelCap);
      };
      for (std::uint32_t i = 0; i < layer->count; ++i) {
        const unsigned char* entry = layer->data + std::size_t{i} * kEntrySize + kHashSize;
        const std::uint32_t mine = level_in(entry - kHashSize);
        // A level of 0 gives no order, so the answer stays false.
        if (mine == 0) return;
        const std::uint32_t first = be32(entry);
        const std::uint32_t second = be32(entry + 4);
        if (first == kNoParent) {
          if (second != kNoParent) return;
          continue;
        }
        if (!below(first, mine)) return;
        if (second == kNoParent) continue;
        if (!(second & kEdgeFlag)) {
          if (!below(second, mine)) return;
          continue;
        }
        for (std::uint32_t e = second & ~kEdgeFlag;; ++e) {
          if (e >= layer->edge_count) return;
          const std::uint32_t v = be32(layer->edges + 4 * std::size_t{e});
          if (!below(v & ~kEdgeLast, mine)) return;
          if (v & kEdgeLast) break;
        }
      }
    }
    levels_ordered_ = true;
  });
  return levels_ordered_;
}

// True when any layer kept its filters after the checks.
bool CommitGraphs::has_bloom() const {
  return std::any_of(layers_.begin(), layers_.end(), [](const auto& layer) { return layer->bloom_index != nullptr; });
}

// Answers false only when the filter proves the commit changed neither the path nor any of its
// directories. A position out of range, an empty path, a layer without filters, or a commit
// without a filter all answer true.
bool CommitGraphs::maybe_changed(std::uint32_t pos, const BloomPath& path) const {
  if (pos >= total_ || path.empty()) return true;
  const GraphLayer& layer = layer_of(pos);
  if (!layer.bloom_index) return true;
  const std::uint32_t local = pos - layer.base;
  // A commit's filter runs from the previous commit's end offset to its own end offset.
  const std::uint32_t start = local == 0 ? 0 : be32(layer.bloom_index + 4 * std::size_t{local - 1});
  const std::uint32_t end = be32(layer.bloom_index + 4 * std::size_t{local});
  if (end <= start) return true;  // no filter was computed for this commit
  const unsigned char* filter = layer.bloom_data + start;
  const std::uint64_t bits = std::uint64_t{end - start} * 8;
  // Selects the key hashes made with this layer's murmur version.
  const int v = static_cast<int>(layer.bloom_version) - 1;
  // A filter too large to write is one byte of set bits: every key is "maybe".
  for (const BloomPath::Key& key : path.keys_) {
    for (std::uint32_t i = 0; i < layer.bloom_hashes; ++i) {
      // Uses double hashing: hash i is first plus i times second, taken modulo the filter's bit
      // count. Within each byte, bits count from the lowest.
      const std::uint32_t hash = key.first[v] + i * key.second[v];
      const std::uint64_t bit = hash % bits;
      // Every key must find all its bits set. One clear bit proves that the commit left the path
      // unchanged.
      if (!(filter[bit / 8] & (1u << (bit % 8)))) return false;
    }
  }
  return true;
}

// A commit missing from the graph answers true, since no filter covers it.
bool CommitGraphs::maybe_changed(const ObjectId& commit, std::string_view path) const {
  const std::uint32_t pos = find(commit);
  if (pos == kNone) return true;
  return maybe_changed(pos, BloomPath(path));
}

namespace detail {

namespace {

// SHA-1 as FIPS 180-4 gives it, one 64-byte block at a time.
void sha1_blocks_portable(std::uint32_t h[5], const unsigned char* data, std::size_t blocks) {
  for (std::size_t n = 0; n < blocks; ++n, data += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = be32(data + 4 * i);
    // Message schedule: each further word is the XOR of four earlier words, rotated left by one.
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    // One round: the new a mixes the rotated a, the round function, e, the constant and the word.
    // The other words shift down, and b is rotated by 30.
    auto round = [&](std::uint32_t f, std::uint32_t k, std::uint32_t word) {
      const std::uint32_t t = rotl(a, 5) + f + e + k + word;
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    };
    // Four groups of twenty rounds, using the choose, parity, majority and parity functions, each
    // with its own constant.
    for (int i = 0; i < 20; ++i) round((b & c) | (~b & d), 0x5A827999, w[i]);
    for (int i = 20; i < 40; ++i) round(b ^ c ^ d, 0x6ED9EBA1, w[i]);
    for (int i = 40; i < 60; ++i) round((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[i]);
    for (int i = 60; i < 80; ++i) round(b ^ c ^ d, 0xCA62C1D6, w[i]);
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
}

#if defined(__x86_64__)
// The same with the processor's SHA instructions: checking a graph file of a
// long history then costs a few milliseconds instead of tens.
struct ShaNi {
  // abcd holds A to D in one register. e0 and e1 take turns holding E plus the next words. msg
  // holds the 16 schedule words, four to a register.
  __m128i abcd, e0, e1, msg[4];

  // Four rounds: step k of 20.
  template <int k>
  __attribute__((target("sha,sse4.1"))) void step(const unsigned char* data, __m128i mask) {
    // Step k runs rounds 4k to 4k+3.
    __m128i& cur = k % 2 == 0 ? e0 : e1;
    __m128i& next = k % 2 == 0 ? e1 : e0;
    if constexpr (k < 4) {
      // The first four steps load the block's words, byte-reversed through `mask` into the lane
      // order the instructions expect.
      msg[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)), mask);
    }
    if constexpr (k == 0) {
      cur = _mm_add_epi32(cur, msg[0]);
    } else {
      cur = _mm_sha1nexte_epu32(cur, msg[k % 4]);
    }
    next = abcd;
    // Later steps derive the coming schedule words from earlier ones with msg1, XOR and msg2,
    // interleaved with the rounds.
    if constexpr (k >= 3) msg[(k + 1) % 4] = _mm_sha1msg2_epu32(msg[(k + 1) % 4], msg[k % 4]);
    // k / 5 picks the round function and constant: steps 0 to 4 are rounds 0 to 19, and so on.
    abcd = _mm_sha1rnds4_epu32(abcd, cur, k / 5);
    if constexpr (k >= 1) msg[(k + 3) % 4] = _mm_sha1msg1_epu32(msg[(k + 3) % 4], msg[k % 4]);
    if constexpr (k >= 2) msg[(k + 2) % 4] = _mm_xor_si128(msg[(k + 2) % 4], msg[k % 4]);
  }

  // A fold runs steps 0 to 19 in order.
  template <int... k>
  __attribute__((target("sha,sse4.1"))) void steps(const unsigned char* data, __m128i mask,
                                                     std::integer_sequence<int, k...>) {
    (step<k>(data, mask), ...);
  }
};

__attribute__((target("sha,sse4.1"))) void sha1_blocks_sha_ni(std::uint32_t h[5], const unsigned char* data,
                                                            std::size_t blocks) {
  const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  ShaNi s;
  // The state is loaded with its four words reversed, and E sits in the top lane of e0.
  s.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  s.e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  for (std::size_t n = 0; n < blocks; ++n, data += 64) {
    const __m128i abcd_before = s.abcd;
    const __m128i e_before = s.e0;
    s.steps(data, mask, std::make_integer_sequence<int, 20>{});
    // sha1nexte rotates the last E and adds the E saved before the block, which completes the
    // block's addition for E.
    s.e0 = _mm_sha1nexte_epu32(s.e0, e_before);
    s.abcd = _mm_add_epi32(s.abcd, abcd_before);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(s.abcd, 0x1B));
  // E comes back from the top lane.
  h[4] = static_cast<std::uint32_t>(_mm_extract_epi32(s.e0, 3));
}

// Requires SSSE3 and SSE4.1 from leaf 1, and the SHA bit from leaf 7, sub-leaf 0.
bool has_sha_ni() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool sse41 = (c & bit_SSE4_1) != 0 && (c & bit_SSSE3) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return sse41 && (b & bit_SHA) != 0;
}
#endif

void sha1_blocks(std::uint32_t h[5], const unsigned char* data, std::size_t blocks) {
#if defined(__x86_64__)
  // Checked once, on first use.
  static const bool sha_ni = has_sha_ni();
  if (sha_ni) {
    sha1_blocks_sha_ni(h, data, blocks);
    return;
  }
#endif
  sha1_blocks_portable(h, data, blocks);
}

// Hashes the whole blocks first, then pads the rest in `last`: a 0x80 byte, zeros, and the bit
// length in big-endian. With 100 bytes, 36 remain and one final block suffices. With 60 bytes, 60
// + 9 exceeds 64, so two blocks are needed.
void sha1_with(void (*blocks_of)(std::uint32_t*, const unsigned char*, std::size_t), const unsigned char* data,
               std::size_t size, unsigned char out[20]) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const std::size_t whole = size / 64;
  blocks_of(h, data, whole);
  unsigned char last[128] = {};
  const std::size_t rest = size - whole * 64;
  if (rest) std::memcpy(last, data + whole * 64, rest);
  last[rest] = 0x80;
  const std::size_t tail = rest + 9 <= 64 ? 64 : 128;
  const std::uint64_t bit_length = std::uint64_t{size} * 8;
  for (int i = 0; i < 8; ++i) last[tail - 1 - i] = static_cast<unsigned char>(bit_length >> (8 * i));
  blocks_of(h, last, tail / 64);
  for (int i = 0; i < 5; ++i) {
    out[4 * i] = static_cast<unsigned char>(h[i] >> 24);
    out[4 * i + 1] = static_cast<unsigned char>(h[i] >> 16);
    out[4 * i + 2] = static_cast<unsigned char>(h[i] >> 8);
    out[4 * i + 3] = static_cast<unsigned char>(h[i]);
  }
}

}  // namespace

void sha1(const unsigned char* data, std::size_t size, unsigned char out[20]) {
  sha1_with(&sha1_blocks, data, size, out);
}

// Always uses the portable blocks, whatever the processor supports.
void sha1_portable(const unsigned char* data, std::size_t size, unsigned char out[20]) {
  sha1_with(&sha1_blocks_portable, data, size, out);
}

}  // namespace detail

}  // namespace lorvo::git
