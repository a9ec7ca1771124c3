#include "renames.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "lorvo/git/line_count.h"

namespace lorvo::git::detail {

namespace {

// Similarity scores run from 0 to kMaxScore, fine enough that pairs a coarser
// scale would call equal keep their order; half of it is the least that pairs.
constexpr int kMaxScore = 60000;
constexpr int kMinimumScore = kMaxScore / 2;
// Files of the same name in another directory pair first, by a stricter measure.
constexpr int kBasenameScore = kMinimumScore + (kMaxScore - kMinimumScore) / 2;
// The best sources each destination keeps before pairs are made: a destination
// whose best ones were all taken by others stays unpaired.
constexpr std::size_t kCandidatesPerDestination = 4;
// Identical sources looked at per destination before the best so far is taken.
constexpr int kIdenticalSourcesTried = 100;

std::string_view base_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// No change paired with any other.
Pairing unpaired(std::size_t changes) {
  Pairing p;
  p.source.assign(changes, -1);
  p.is_copy.assign(changes, false);
  p.consumed.assign(changes, false);
  return p;
}

}  // namespace

namespace {

// Piece hashes fall below this bound, small enough for a table indexed by hash.
constexpr std::uint32_t kHashRange = 107927;
// The pieces of a blob of about a megabyte: room for this many is kept per thread.
constexpr std::size_t kPiecesKept = std::size_t{1} << 15;

}  // namespace

Fingerprint fingerprint(std::string_view bytes) {
  // A carriage return before a line feed is no part of a text's chunks. A last
  // piece without a line feed counts like any other: git before 2.44 dropped it,
  // which made a file and the same file with one more short last line look alike.
  const bool text = !looks_binary(bytes);
  // Each piece as its hash above the bytes it covers: sorted, the pieces of
  // one hash lie together and their bytes add up (in 32 bits, wrapping).
  // Kept per thread for its room: a buffer the size of the blob, made and let
  // go for each one, cost more in the allocator than the counting. Room for
  // a very large blob is let go after it.
  thread_local std::vector<std::uint64_t> pieces;
  pieces.clear();
  struct Trim {
    ~Trim() {
      if (pieces.capacity() > kPiecesKept) std::vector<std::uint64_t>().swap(pieces);
    }
  } trim;
  // The two 32-bit accumulators each shift left by 7 and take the other's top
  // 7 bits: together one 64-bit word rotated by 7, the byte added to its upper
  // half with that half's own wrap-around.
  auto add = [](std::uint64_t acc, std::uint32_t covered) {
    const auto a1 = static_cast<std::uint32_t>(acc >> 32), a2 = static_cast<std::uint32_t>(acc);
    pieces.push_back(std::uint64_t{(a1 + a2 * 0x61u) % kHashRange} << 32 | covered);
  };
  std::uint64_t acc = 0;
  std::uint32_t n = 0;
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' && text && i + 1 < size && bytes[i + 1] == '\n') continue;
    acc = std::rotl(acc, 7) + (std::uint64_t{c} << 32);
    ++n;
    if (n < 64 && c != '\n') continue;
    add(acc, n);
    acc = 0;
    n = 0;
  }
  if (n > 0) add(acc, n);
  std::sort(pieces.begin(), pieces.end());
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) distinct += i == 0 || (pieces[i] >> 32) != (pieces[i - 1] >> 32);
  Fingerprint fp;
  fp.reserve(distinct);
  for (std::uint64_t piece : pieces) {
    const auto hash = static_cast<std::uint32_t>(piece >> 32), covered = static_cast<std::uint32_t>(piece);
    if (!fp.empty() && fp.back().first == hash) fp.back().second += covered;
    else fp.emplace_back(hash, covered);
  }
  return fp;
}

bool sizes_can_score(std::uint64_t size_a, std::uint64_t size_b, int minimum) {
  // In 128 bits: a size above about 3e14 (a damaged header's) would wrap in 64.
  using Wide = unsigned __int128;
  const std::uint64_t larger = std::max(size_a, size_b), smaller = std::min(size_a, size_b);
  return Wide{larger} * static_cast<unsigned>(kMaxScore - minimum) >= Wide{larger - smaller} * kMaxScore &&
         size_b != 0;
}

namespace {

int score_of_shared(std::uint64_t shared, std::uint64_t size_a, std::uint64_t size_b) {
  return static_cast<int>(shared * kMaxScore / std::max(size_a, size_b));
}

// One destination's pieces spread out by hash, so that each source is scored
// against it by one look-up a piece instead of a walk through both lists. The
// table is kept per thread (the walk pairs on several at once) and only the
// entries used are cleared again, so a destination costs what it holds, not
// the whole range. Counts are held in 16 bits, the largest standing for "look
// it up": a hash covering 65535 bytes or more of one file is rare.
class SpreadDestination {
 public:
  explicit SpreadDestination(const Fingerprint& fp) : counts_(table()), fp_(fp) {
    for (const auto& [hash, count] : fp_) counts_[hash] = static_cast<std::uint16_t>(std::min(count, kLookUp));
  }
  ~SpreadDestination() {
    for (const auto& piece : fp_) counts_[piece.first] = 0;
  }
  SpreadDestination(const SpreadDestination&) = delete;
  SpreadDestination& operator=(const SpreadDestination&) = delete;

  // The bytes of `source` that the destination holds too, piece by piece.
  std::uint64_t shared(const Fingerprint& source) const {
    std::uint64_t total = 0;
    // A hash the destination lacks counts 0: no branch to mispredict.
    for (const auto& [hash, count] : source) {
      std::uint32_t here = counts_[hash];
      if (here == kLookUp) [[unlikely]] here = exact(hash);
      total += std::min(count, here);
    }
    return total;
  }

 private:
  static constexpr std::uint32_t kLookUp = 0xFFFF;

  static std::uint16_t* table() {
    thread_local std::vector<std::uint16_t> counts(kHashRange, 0);
    return counts.data();
  }

  std::uint32_t exact(std::uint32_t hash) const {
    auto it = std::lower_bound(fp_.begin(), fp_.end(), hash,
                               [](const std::pair<std::uint32_t, std::uint32_t>& piece, std::uint32_t h) {
                                 return piece.first < h;
                               });
    return it->second;
  }

  std::uint16_t* counts_;
  const Fingerprint& fp_;
};

}  // namespace

int similarity(const Fingerprint& a, std::size_t size_a, const Fingerprint& b, std::size_t size_b, int minimum) {
  // Sizes too far apart for the minimum, whatever the contents.
  if (!sizes_can_score(size_a, size_b, minimum)) return 0;
  std::uint64_t shared = 0;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].first < b[j].first) ++i;
    else if (a[i].first > b[j].first) ++j;
    else {
      shared += std::min(a[i].second, b[j].second);
      ++i;
      ++j;
    }
  }
  return score_of_shared(shared, size_a, size_b);
}

namespace {

// One side of a possible pair, its contents read when first compared.
struct Candidate {
  Candidate(std::size_t raw_index, std::uint32_t entry_mode, const ObjectId& entry_id, std::string_view entry_path)
      : raw(raw_index), mode(entry_mode), id(&entry_id), path(entry_path), name(base_name(entry_path)) {}
  std::size_t raw;
  std::uint32_t mode;
  const ObjectId* id;
  std::string_view path;
  std::string_view name;  // the file name, found once: it is compared for every pair
  bool read = false;  // whether `bytes` was asked for: null when the blob could not be read
  std::shared_ptr<const std::string> bytes;
  bool fingerprinted = false;
  Fingerprint fp;
  bool sized = false;                 // whether `size` was asked for
  std::optional<std::uint64_t> size;  // as the headers declare it
  bool ruled_out_unread = false;      // its declared size ruled a pair out before its bytes were read
};

class Pairer {
 public:
  Pairer(ObjectReader& reader, const std::vector<RawChange>& raw, const DiffSettings& settings,
         const std::vector<bool>* wanted)
      : reader_(reader),
        raw_(raw),
        copies_(settings.renames == RenameMode::Copies),
        limit_(settings.rename_limit),
        wanted_(wanted) {}

  Pairing run() {
    Pairing p = unpaired(raw_.size());
    collect();
    if (sources_.empty() || destinations_.empty()) return p;
    const std::vector<int> first_uses = uses_;
    while (true) {
      pair_identical();
      mark_involved();
      // The same-name pass is cheap (one comparison a name), so it runs whatever
      // the limit; only the comparison of every source with every destination is
      // bounded.
      if (!copies_) pair_same_names();
      if (within_limit()) pair_similar();
      if (!trust_declared_ || declared_sizes_held()) break;
      // A size the headers declared is not what the blob holds (or not what the
      // copy that could be read holds): pairs are made again from the blobs' own
      // sizes, every candidate taking part, as the sizes that set the others
      // apart are no longer trusted.
      trust_declared_ = false;
      wanted_ = nullptr;
      uses_ = first_uses;
      source_of_.assign(destinations_.size(), -1);
    }
    resolve(p);
    hand_on_bytes(p);
    return p;
  }

 private:
  // Directories never pair; submodules take their place among the candidates
  // but pair with nothing.
  void collect() {
    for (std::size_t i = 0; i < raw_.size(); ++i) {
      const RawChange& c = raw_[i];
      if (c.kind == RawKind::Deleted && !is_tree(c.old_mode)) {
        add_source(i, 0);
      } else if (c.kind == RawKind::Added && !is_tree(c.new_mode)) {
        destinations_.emplace_back(i, c.new_mode, c.new_id, c.path);
      } else if (copies_ && c.kind == RawKind::Modified && !is_tree(c.old_mode) && !is_tree(c.new_mode)) {
        // A source that stays where it is: every pair with it is a copy.
        add_source(i, 1);
      }
    }
    source_of_.assign(destinations_.size(), -1);
  }

  void add_source(std::size_t i, int uses) {
    const RawChange& c = raw_[i];
    sources_.emplace_back(i, c.old_mode, c.old_id, c.path);
    uses_.push_back(uses);
  }

  void record(std::size_t dst, std::size_t src) {
    source_of_[dst] = static_cast<std::int64_t>(src);
    ++uses_[src];
  }

  // Identical contents pair first, whatever the limit: for each destination an
  // unused source before a used one, one of the same file name before another,
  // and otherwise the first in tree order.
  void pair_identical() {
    std::unordered_map<ObjectId, std::vector<std::size_t>, ObjectIdHash> by_id;
    for (std::size_t s = 0; s < sources_.size(); ++s) {
      if (!is_gitlink(sources_[s].mode)) by_id[*sources_[s].id].push_back(s);
    }
    for (std::size_t d = 0; d < destinations_.size(); ++d) {
      const Candidate& dst = destinations_[d];
      if (is_gitlink(dst.mode)) continue;
      auto it = by_id.find(*dst.id);
      if (it == by_id.end()) continue;
      std::int64_t best = -1;
      int best_score = -1, tries = kIdenticalSourcesTried;
      for (std::size_t s : it->second) {
        const Candidate& src = sources_[s];
        // A file pairs with a file, a link only with a link.
        if ((!is_regular(src.mode) || !is_regular(dst.mode)) && src.mode != dst.mode) continue;
        if (uses_[s] > 0 && !copies_) continue;
        int score = (uses_[s] == 0 ? 1 : 0) + (src.name == dst.name ? 1 : 0);
        if (score > best_score) {
          best = static_cast<std::int64_t>(s);
          best_score = score;
          if (score == 2) break;
        }
        if (--tries == 0) break;
      }
      if (best >= 0) record(d, static_cast<std::size_t>(best));
    }
  }

  // Whether pairing by similarity may run: the sources still open times the
  // destinations still open, links and submodules among them, stay within the
  // limit squared. The limit bounds the side of that square, not its area.
  bool within_limit() const {
    if (limit_ == 0) return true;
    std::uint64_t open_src = 0, open_dst = 0;
    for (std::size_t s = 0; s < sources_.size(); ++s) {
      if (copies_ || uses_[s] == 0) ++open_src;
    }
    for (std::size_t d = 0; d < destinations_.size(); ++d) {
      if (source_of_[d] < 0) ++open_dst;
    }
    using Wide = unsigned __int128;
    return static_cast<Wide>(open_src) * open_dst <= static_cast<Wide>(limit_) * limit_;
  }

  int score(Candidate& src, Candidate& dst, int minimum) {
    if (!is_regular(src.mode) || !is_regular(dst.mode)) return 0;
    if (sizes_rule_out(src, dst, minimum)) return 0;
    load(src);
    load(dst);
    if (!src.bytes || !dst.bytes) return 0;
    return similarity(src.fp, src.bytes->size(), dst.fp, dst.bytes->size(), minimum);
  }

  // The blob's size: its bytes' once they are read, else what its headers
  // declare (while they are trusted), else its bytes', read for it.
  std::optional<std::uint64_t> size_of(Candidate& c) {
    if (c.read) return c.bytes ? std::optional<std::uint64_t>(c.bytes->size()) : std::nullopt;
    if (trust_declared_) {
      if (!c.sized) {
        c.sized = true;
        c.size = reader_.blob_size(*c.id);
      }
      return c.size;
    }
    read(c);
    return c.bytes ? std::optional<std::uint64_t>(c.bytes->size()) : std::nullopt;
  }

  // Whether the sizes alone keep the pair below `minimum`: then neither side is
  // fingerprinted for it, nor read for it where the headers tell the size, as
  // git reads sizes before contents.
  bool sizes_rule_out(Candidate& src, Candidate& dst, int minimum) {
    const auto src_size = size_of(src);
    if (!src_size) return false;
    const auto dst_size = size_of(dst);
    if (!dst_size || sizes_can_score(*src_size, *dst_size, minimum)) return false;
    src.ruled_out_unread |= !src.read;
    dst.ruled_out_unread |= !dst.read;
    return true;
  }

  void read(Candidate& c) {
    if (c.read) return;
    c.read = true;
    c.bytes = reader_.blob(*c.id);
    // The size a pair was judged by before must be the size of these bytes,
    // those of the copy that was read.
    if (c.bytes && c.sized && c.size && *c.size != c.bytes->size()) declared_wrong_ = true;
  }

  void load(Candidate& c) {
    read(c);
    if (c.fingerprinted) return;
    c.fingerprinted = true;
    if (c.bytes) c.fp = fingerprint(*c.bytes);
  }

  // Whether every size that ruled a pair out while its blob was unread is the
  // size of the blob's bytes. Those blobs are read now: a declared size is only
  // the headers' word, and a damaged one must not make pairs that the bytes
  // would not make. A blob that cannot be read leaves the reader's error, which
  // fails the diff.
  bool declared_sizes_held() {
    for (std::vector<Candidate>* side : {&sources_, &destinations_}) {
      for (Candidate& c : *side) {
        if (c.ruled_out_unread) read(c);
      }
    }
    return !declared_wrong_;
  }

  // A file moved to another directory under its own name: when the name is
  // the only one of its kind among the open sources and among the open
  // destinations, the two pair if similar enough by a stricter measure.
  void pair_same_names() {
    std::unordered_map<std::string_view, std::int64_t> src_names, dst_names;
    auto note = [](std::unordered_map<std::string_view, std::int64_t>& names, std::string_view path, std::size_t i) {
      auto [it, fresh] = names.try_emplace(base_name(path), static_cast<std::int64_t>(i));
      if (!fresh) it->second = -1;
    };
    for (std::size_t s = 0; s < sources_.size(); ++s) {
      if (uses_[s] == 0) note(src_names, sources_[s].path, s);
    }
    for (std::size_t d = 0; d < destinations_.size(); ++d) {
      if (source_of_[d] < 0) note(dst_names, destinations_[d].path, d);
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // (source, destination)
    for (std::size_t s = 0; s < sources_.size(); ++s) {
      if (uses_[s] != 0) continue;
      std::string_view name = base_name(sources_[s].path);
      auto d = dst_names.find(name);
      if (d == dst_names.end() || d->second < 0 || src_names[name] < 0) continue;
      pairs.emplace_back(s, static_cast<std::size_t>(d->second));
    }
    // Pairs that no wanted pairing can depend on are scored only when they may
    // decide whether the rename limit lets pairing by likeness run.
    const bool all = !wanted_ || same_names_may_decide_limit(pairs.size());
    for (const auto& [s, dst] : pairs) {
      if (!all && !(involved_src_[s] && involved_dst_[dst])) continue;
      if (score(sources_[s], destinations_[dst], kBasenameScore) >= kBasenameScore) record(dst, s);
    }
  }

  // Whether the same-name pairs, up to `possible` of them, can change what the
  // rename limit decides after them: each pair closes one source and one
  // destination, so the square is within the limit now, or still beyond it
  // however many pair, whatever they hold.
  bool same_names_may_decide_limit(std::size_t possible) const {
    if (limit_ == 0 || possible == 0) return false;
    std::uint64_t open_src = 0, open_dst = 0;
    for (std::size_t s = 0; s < sources_.size(); ++s) open_src += uses_[s] == 0;
    for (std::size_t d = 0; d < destinations_.size(); ++d) open_dst += source_of_[d] < 0;
    using Wide = unsigned __int128;
    const Wide square = static_cast<Wide>(limit_) * limit_;
    if (static_cast<Wide>(open_src) * open_dst <= square) return false;
    const std::uint64_t fewest_src = open_src - std::min<std::uint64_t>(open_src, possible);
    const std::uint64_t fewest_dst = open_dst - std::min<std::uint64_t>(open_dst, possible);
    return static_cast<Wide>(fewest_src) * fewest_dst <= square;
  }

  // With only some rows wanted, the candidates whose pairing can change what
  // a wanted one becomes: pairs by likeness are made greedily, so a wanted
  // candidate depends on those it may pair with, on those these may pair
  // with, and so on. Two candidates may pair only when both are files and
  // their sizes lie close enough for the minimum score, so those reached
  // from the wanted ones over such pairs are all that take part; the others'
  // blobs are never read. (Every size is the headers' word here: a blob
  // that takes part and turns out to hold another size makes the pairing
  // run again with every candidate.) A wanted destination paired already
  // is final, but in copies its source may be taken by others, whose order
  // says which of them is the rename.
  void mark_involved() {
    const bool everyone = !wanted_;
    involved_src_.assign(sources_.size(), everyone);
    involved_dst_.assign(destinations_.size(), everyone);
    if (everyone) return;
    struct Side {
      std::vector<std::pair<std::uint64_t, std::size_t>> sized;  // (size, candidate), by size
      std::vector<std::size_t> unsized;                         // sizes the headers do not tell
      std::vector<std::size_t> skip;  // per place in `sized`: the next place not reached yet
      std::size_t unsized_left = 0;   // of `unsized`, those not reached yet start here
      std::size_t next(std::size_t at) {
        std::size_t root = at;
        while (skip[root] != root) root = skip[root];
        while (skip[at] != root) at = std::exchange(skip[at], root);
        return root;
      }
    };
    Side src_side, dst_side;
    std::vector<std::pair<bool, std::size_t>> queue;  // (is a source, candidate)
    auto reach = [&](bool is_source, std::size_t i) {
      std::vector<bool>& flags = is_source ? involved_src_ : involved_dst_;
      if (flags[i]) return;
      flags[i] = true;
      queue.emplace_back(is_source, i);
    };
    auto add = [&](Side& side, Candidate& c, std::size_t i) {
      if (!is_regular(c.mode)) return;
      if (const auto size = size_of(c)) side.sized.emplace_back(*size, i);
      else side.unsized.push_back(i);
    };
    for (std::size_t s = 0; s < sources_.size(); ++s) {
      if (copies_ || uses_[s] == 0) add(src_side, sources_[s], s);
    }
    for (std::size_t d = 0; d < destinations_.size(); ++d) {
      if (source_of_[d] < 0) add(dst_side, destinations_[d], d);
    }
    for (Side* side : {&src_side, &dst_side}) {
      std::sort(side->sized.begin(), side->sized.end());
      side->skip.resize(side->sized.size() + 1);
      for (std::size_t k = 0; k < side->skip.size(); ++k) side->skip[k] = k;
    }
    // Where each candidate stands in its side's order, to take the wanted ones out.
    std::vector<std::size_t> src_place(sources_.size(), SIZE_MAX), dst_place(destinations_.size(), SIZE_MAX);
    for (std::size_t k = 0; k < src_side.sized.size(); ++k) src_place[src_side.sized[k].second] = k;
    for (std::size_t k = 0; k < dst_side.sized.size(); ++k) dst_place[dst_side.sized[k].second] = k;
    auto take_out = [](Side& side, std::size_t place) {
      if (place != SIZE_MAX) side.skip[place] = place + 1;
    };

    for (std::size_t d = 0; d < destinations_.size(); ++d) {
      if ((*wanted_)[destinations_[d].raw] && source_of_[d] < 0) reach(false, d);
      if (copies_ && source_of_[d] >= 0 && (*wanted_)[destinations_[d].raw]) {
        reach(true, static_cast<std::size_t>(source_of_[d]));
      }
    }
    for (std::size_t s = 0; s < sources_.size(); ++s) {
      if ((*wanted_)[sources_[s].raw] && raw_[sources_[s].raw].kind == RawKind::Deleted &&
          (copies_ || uses_[s] == 0)) {
        reach(true, s);
      }
    }
    for (const auto& [is_source, i] : queue) {
      take_out(is_source ? src_side : dst_side, (is_source ? src_place : dst_place)[i]);
    }

    for (std::size_t q = 0; q < queue.size(); ++q) {
      const auto [is_source, i] = queue[q];
      Candidate& here = is_source ? sources_[i] : destinations_[i];
      if (!is_regular(here.mode)) continue;
      Side& other = is_source ? dst_side : src_side;
      // A size nobody knows may pair with anything on the other side.
      for (; other.unsized_left < other.unsized.size(); ++other.unsized_left) {
        reach(!is_source, other.unsized[other.unsized_left]);
      }
      const auto size = size_of(here);
      if (!size) {
        for (std::size_t k = other.next(0); k < other.sized.size(); k = other.next(k + 1)) {
          take_out(other, k);
          reach(!is_source, other.sized[k].second);
        }
        continue;
      }
      // Sizes that can score lie within a factor of kMaxScore / kMinimumScore
      // of each other; each one in that span is checked exactly.
      using Wide = unsigned __int128;
      const std::uint64_t low = static_cast<std::uint64_t>(Wide{*size} * kMinimumScore / kMaxScore);
      const Wide high = Wide{*size} * kMaxScore / kMinimumScore + 1;
      auto first = std::lower_bound(other.sized.begin(), other.sized.end(), std::make_pair(low, std::size_t{0}));
      for (std::size_t k = other.next(static_cast<std::size_t>(first - other.sized.begin()));
           k < other.sized.size() && Wide{other.sized[k].first} <= high; k = other.next(k + 1)) {
        const std::uint64_t there = other.sized[k].first;
        const bool can_score = is_source ? sizes_can_score(*size, there, kMinimumScore)
                                         : sizes_can_score(there, *size, kMinimumScore);
        if (!can_score) continue;
        take_out(other, k);
        reach(!is_source, other.sized[k].second);
      }
    }
  }

  struct Score {
    int score = 0;
    bool same_name = false;
    std::int64_t dst = -1;  // -1: an empty place
    std::size_t src = 0;
  };

  // Whether `a` pairs before `b`: higher scores first, then a source of the
  // destination's own file name; empty places last.
  static bool before(const Score& a, const Score& b) {
    if (a.dst < 0 || b.dst < 0) return a.dst >= 0 && b.dst < 0;
    if (a.score != b.score) return a.score > b.score;
    return a.same_name && !b.same_name;
  }

  // Every open destination keeps its best few sources; then pairs are made
  // from the best score down, a source taken once (a rename) before any is
  // taken again (a copy).
  void pair_similar() {
    std::vector<std::size_t> open_src;
    for (std::size_t s = 0; s < sources_.size(); ++s) {
      if (copies_ || uses_[s] == 0) open_src.push_back(s);
    }
    if (open_src.empty()) return;
    std::vector<Score> best;
    for (std::size_t d = 0; d < destinations_.size(); ++d) {
      // A destination that takes no part pairs with no source that does.
      if (source_of_[d] >= 0 || !involved_dst_[d]) continue;
      Candidate& dst = destinations_[d];
      std::optional<SpreadDestination> spread;
      std::array<Score, kCandidatesPerDestination> kept{};
      std::size_t worst = 0;  // of `kept`, found again only when it changes
      for (std::size_t s : open_src) {
        Candidate& src = sources_[s];
        int value = 0;
        // As score() would answer, with the destination spread out once for
        // all its sources. One that takes no part could not score with it:
        // it still takes its place among the kept ones, as a score of 0 does,
        // since which of equal scores is kept depends on those places.
        if (involved_src_[s] && is_regular(src.mode) && is_regular(dst.mode) &&
            !sizes_rule_out(src, dst, kMinimumScore)) {
          load(src);
          load(dst);
          if (src.bytes && dst.bytes && sizes_can_score(src.bytes->size(), dst.bytes->size(), kMinimumScore)) {
            if (!spread) spread.emplace(dst.fp);
            value = score_of_shared(spread->shared(src.fp), src.bytes->size(), dst.bytes->size());
          }
        }
        Score candidate{value, src.name == dst.name, static_cast<std::int64_t>(d), s};
        // Replaces the worst kept one (the first of equals) when strictly better.
        if (!before(candidate, kept[worst])) continue;
        kept[worst] = candidate;
        worst = 0;
        for (std::size_t k = 1; k < kept.size(); ++k) {
          if (before(kept[worst], kept[k])) worst = k;
        }
      }
      best.insert(best.end(), kept.begin(), kept.end());
    }
    std::stable_sort(best.begin(), best.end(), before);
    for (bool again : {false, true}) {
      if (again && !copies_) break;
      for (const Score& s : best) {
        if (s.dst < 0 || s.score < kMinimumScore) break;
        std::size_t d = static_cast<std::size_t>(s.dst);
        if (source_of_[d] >= 0) continue;
        if (!again && uses_[s.src] > 0) continue;
        record(d, s.src);
      }
    }
  }

  // A deleted file taken by several destinations is a copy in all of them but
  // the last in tree order, which is its rename; a source that stays is copied.
  void resolve(Pairing& p) {
    for (std::size_t d = 0; d < destinations_.size(); ++d) {
      if (source_of_[d] < 0) continue;
      std::size_t s = static_cast<std::size_t>(source_of_[d]);
      std::size_t src_raw = sources_[s].raw, dst_raw = destinations_[d].raw;
      p.source[dst_raw] = static_cast<std::int64_t>(src_raw);
      if (raw_[src_raw].kind == RawKind::Deleted) p.consumed[src_raw] = true;
      p.is_copy[dst_raw] = --uses_[s] > 0;
    }
  }

  void hand_on_bytes(Pairing& p) {
    auto keep = [&](const std::vector<Candidate>& side, std::vector<std::shared_ptr<const std::string>>& out) {
      for (const Candidate& c : side) {
        if (!c.bytes) continue;
        if (out.empty()) out.resize(raw_.size());
        out[c.raw] = c.bytes;
      }
    };
    keep(sources_, p.old_bytes);
    keep(destinations_, p.new_bytes);
  }

  ObjectReader& reader_;
  const std::vector<RawChange>& raw_;
  const bool copies_;
  const std::uint64_t limit_;
  // By raw change, the rows wanted; null: all of them.
  const std::vector<bool>* wanted_;
  std::vector<bool> involved_src_, involved_dst_;  // whether each takes part (mark_involved)
  bool trust_declared_ = true;  // whether sizes may come from the headers
  bool declared_wrong_ = false;  // a declared size was found to differ from the bytes
  std::vector<Candidate> sources_, destinations_;
  std::vector<int> uses_;                 // per source: destinations that took it (1 more when it stays)
  std::vector<std::int64_t> source_of_;  // per destination: its source, or -1
};

}  // namespace

Pairing pair_rewrites(ObjectReader& reader, const std::vector<RawChange>& raw, const DiffSettings& settings,
                      const std::vector<bool>* wanted) {
  if (settings.renames == RenameMode::Off) return unpaired(raw.size());
  return Pairer(reader, raw, settings, wanted).run();
}

}  // namespace lorvo::git::detail
