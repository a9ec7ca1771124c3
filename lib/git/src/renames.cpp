#include "renames.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace lorvo::git::detail {

namespace {

// Chunk fingerprint of a blob for similarity: lines (at most 64 bytes each)
// hashed, with the bytes each hash covers. A CR before LF is ignored.
using Fingerprint = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Fingerprint fingerprint(std::string_view bytes) {
  std::unordered_map<std::uint32_t, std::uint32_t> counts;
  std::uint32_t a1 = 0, a2 = 0, n = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    std::uint32_t old1 = a1;
    a1 = (a1 << 7) ^ (a2 >> 25);
    a2 = (a2 << 7) ^ (old1 >> 25);
    a1 += c;
    ++n;
    if (n < 64 && c != '\n') continue;
    counts[(a1 + a2 * 0x61u) % 107927u] += n;
    a1 = a2 = n = 0;
  }
  if (n) counts[(a1 + a2 * 0x61u) % 107927u] += n;
  Fingerprint fp(counts.begin(), counts.end());
  std::sort(fp.begin(), fp.end());
  return fp;
}

// Similar enough when the shared bytes cover half of the larger side; answers
// the score in per mille, or -1.
int similarity(const Fingerprint& a, std::size_t size_a, const Fingerprint& b, std::size_t size_b) {
  std::size_t larger = std::max(size_a, size_b), smaller = std::min(size_a, size_b);
  if (larger == 0) return -1;
  if ((larger - smaller) * 2 > larger) return -1;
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
  std::uint64_t score = shared * 1000 / larger;
  return score * 2 >= 1000 ? static_cast<int>(score) : -1;
}

}  // namespace

Pairing pair_rewrites(ObjectReader& reader, const std::vector<RawChange>& raw, const DiffSettings& settings) {
  Pairing p;
  p.source.assign(raw.size(), -1);
  p.is_copy.assign(raw.size(), false);
  p.consumed.assign(raw.size(), false);
  if (settings.renames == RenameMode::Off) return p;
  const bool copies = settings.renames == RenameMode::Copies;
  std::vector<std::size_t> sources, destinations;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const RawChange& c = raw[i];
    if (c.kind == RawKind::Deleted && is_blob_like(c.old_mode)) sources.push_back(i);
    else if (c.kind == RawKind::Added && is_blob_like(c.new_mode)) destinations.push_back(i);
    else if (copies && c.kind == RawKind::Modified && is_blob_like(c.old_mode) && is_blob_like(c.new_mode)) sources.push_back(i);
  }
  if (destinations.empty() || sources.empty()) return p;

  auto assign = [&](std::size_t dst, std::size_t src) -> bool {
    bool deleted = raw[src].kind == RawKind::Deleted;
    if (deleted && !p.consumed[src]) {
      p.consumed[src] = true;
      p.source[dst] = static_cast<std::int64_t>(src);
      return true;
    }
    if (!copies) return false;
    p.source[dst] = static_cast<std::int64_t>(src);
    p.is_copy[dst] = true;
    return true;
  };

  // Identical blobs first, whatever the limit.
  std::unordered_map<ObjectId, std::vector<std::size_t>, ObjectIdHash> by_id;
  for (std::size_t s : sources) by_id[raw[s].old_id].push_back(s);
  for (std::size_t d : destinations) {
    auto it = by_id.find(raw[d].new_id);
    if (it == by_id.end()) continue;
    bool done = false;
    for (int pass = 0; pass < 2 && !done; ++pass) {
      for (std::size_t s : it->second) {
        if (is_link(raw[s].old_mode) != is_link(raw[d].new_mode)) continue;
        // Prefer a source not used yet, so a deleted file becomes a rename before a copy.
        bool fresh = raw[s].kind == RawKind::Deleted && !p.consumed[s];
        if (pass == 0 && !fresh) continue;
        if (assign(d, s)) {
          done = true;
          break;
        }
      }
    }
  }

  std::vector<std::size_t> open_src, open_dst;
  for (std::size_t s : sources) {
    if (is_link(raw[s].old_mode)) continue;
    if (copies || !p.consumed[s]) open_src.push_back(s);
  }
  for (std::size_t d : destinations) if (p.source[d] < 0 && !is_link(raw[d].new_mode)) open_dst.push_back(d);
  if (open_src.empty() || open_dst.empty()) return p;
  std::uint64_t pairs = static_cast<std::uint64_t>(open_src.size()) * open_dst.size();
  if (settings.rename_limit != 0 && pairs > settings.rename_limit) return p;

  struct Candidate {
    std::shared_ptr<const std::string> bytes;
    Fingerprint fp;
  };
  auto load = [&](const ObjectId& id) {
    Candidate c;
    c.bytes = reader.blob(id);
    if (c.bytes) c.fp = fingerprint(*c.bytes);
    return c;
  };
  std::vector<Candidate> src_fp, dst_fp;
  for (std::size_t s : open_src) src_fp.push_back(load(raw[s].old_id));
  for (std::size_t d : open_dst) dst_fp.push_back(load(raw[d].new_id));
  struct Score {
    int score;
    std::size_t dst, src;
  };
  std::vector<Score> scores;
  for (std::size_t di = 0; di < open_dst.size(); ++di) {
    if (!dst_fp[di].bytes) continue;
    for (std::size_t si = 0; si < open_src.size(); ++si) {
      if (!src_fp[si].bytes) continue;
      int s = similarity(src_fp[si].fp, src_fp[si].bytes->size(), dst_fp[di].fp, dst_fp[di].bytes->size());
      if (s >= 0) scores.push_back({s, di, si});
    }
  }
  std::stable_sort(scores.begin(), scores.end(), [](const Score& a, const Score& b) { return a.score > b.score; });
  for (const Score& s : scores) {
    std::size_t d = open_dst[s.dst], src = open_src[s.src];
    if (p.source[d] >= 0) continue;
    assign(d, src);
  }
  return p;
}

}  // namespace lorvo::git::detail
