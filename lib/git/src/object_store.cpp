#include "lorvo/git/object_store.h"

#include <dirent.h>
#include <git2.h>
#include <git2/sys/odb_backend.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <unordered_set>

#include "delta_base_cache.h"
#include "lorvo/git/error_text.h"
#include "pack_file.h"

namespace lorvo::git {

using detail::DeltaBaseCache;
using detail::PackFile;

namespace {

// Alternates of alternates are followed this deep, as git does.
constexpr int kMaxAlternateDepth = 5;

// "." and ".." components resolved and repeated or trailing slashes dropped,
// without asking the file system: one directory named two ways is searched once.
std::string normalized(const std::string& path) {
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  const bool absolute = !rest.empty() && rest.front() == '/';
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (part != ".." || !absolute) {
      parts.push_back(part);
    }
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out.empty() ? std::string(".") : out;
}

// A C-style quoted alternates line, as git writes a path with unusual bytes.
// Nothing when the quoting is malformed.
std::optional<std::string> unquote(std::string_view line) {
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::nullopt;
  line = line.substr(1, line.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == line.size()) return std::nullopt;
    switch (char e = line[i]) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\': case '"': out += e; break;
      default: {
        // Three octal digits, the first at most 3.
        if (i + 2 >= line.size() || e < '0' || e > '3') return std::nullopt;
        int value = 0;
        for (int k = 0; k < 3; ++k) {
          char d = line[i + static_cast<std::size_t>(k)];
          if (d < '0' || d > '7') return std::nullopt;
          value = value * 8 + (d - '0');
        }
        out += static_cast<char>(value);
        i += 2;
      }
    }
  }
  return out;
}

// The objects directory and those its alternates name, depth first as git
// reads them, each once. `seen` makes a long alternates file linear.
void collect_object_dirs(const std::string& objects_dir, int depth, std::vector<std::string>& out,
                         std::unordered_set<std::string>& seen) {
  std::string dir = normalized(objects_dir);
  if (!seen.insert(dir).second) return;
  // An alternate that is not there is passed over, as git passes it over.
  struct stat st;
  if (depth > 0 && (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return;
  out.push_back(dir);
  if (depth >= kMaxAlternateDepth) return;
  std::ifstream in(dir + "/info/alternates", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '"') {
      auto path = unquote(line);
      if (!path || path->empty()) continue;
      line = std::move(*path);
    }
    collect_object_dirs(line[0] == '/' ? line : dir + "/" + line, depth + 1, out, seen);
  }
}

}  // namespace

ObjectStore::ObjectStore(std::string objects_dir, std::size_t cache_budget) : cache_budget_(cache_budget) {
  std::unordered_set<std::string> seen;
  collect_object_dirs(objects_dir, 0, object_dirs_, seen);
  for (const std::string& dir : object_dirs_) pack_dirs_.push_back(dir + "/pack");
  dir_stamps_.assign(pack_dirs_.size(), DirStamp{0, 0, -2});
  packs_ = std::make_shared<const PackList>();
  std::lock_guard lock(mutex_);
  scan_locked();
}

ObjectStore::~ObjectStore() = default;

Result<void> ObjectStore::check() const {
  std::lock_guard lock(mutex_);
  if (!refusal_.empty()) return make_error(refusal_);
  return {};
}

std::shared_ptr<DeltaBaseCache> ObjectStore::shared_cache() {
  std::call_once(cache_once_, [&] { cache_ = std::make_shared<DeltaBaseCache>(cache_budget_); });
  return cache_;
}

std::shared_ptr<const ObjectStore::PackList> ObjectStore::packs() const {
  std::lock_guard lock(mutex_);
  return packs_;
}

Result<git_odb*> ObjectStore::open_fallback() const {
  std::vector<std::string> foreign;
  {
    std::lock_guard lock(mutex_);
    foreign = foreign_indexes_;
  }
  git_odb* odb = nullptr;
  if (git_odb_new(&odb) != 0) return make_error(last_error_text("Could not create an object database"));
  // Earlier directories first, as the alternates are searched.
  int priority = static_cast<int>(foreign.size()) + 1;
  for (const std::string& idx : foreign) {
    git_odb_backend* pack = nullptr;
    // One the library cannot open either stays unreadable, as it would be for git.
    if (git_odb_backend_one_pack(&pack, idx.c_str()) != 0) continue;
    if (git_odb_add_backend(odb, pack, priority--) != 0) pack->free(pack);
  }
  return odb;
}

namespace {

// Changes within this many nanoseconds of a listing may share its clock tick.
constexpr std::int64_t kStampTrustedAfterNs = 2'000'000'000;

std::int64_t now_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

std::uint64_t ObjectStore::stamps_digest(std::vector<DirStamp>* stamps) const {
  std::uint64_t digest = 0x9E3779B97F4A7C15ull;
  auto mix = [&](std::uint64_t v) { digest = (digest ^ v) * 0x100000001B3ull + (digest >> 29); };
  for (std::size_t d = 0; d < pack_dirs_.size(); ++d) {
    DirStamp stamp;
    struct stat st;
    if (::stat(pack_dirs_[d].c_str(), &st) == 0) {
      stamp.device = st.st_dev;
      stamp.inode = st.st_ino;
      stamp.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    mix(stamp.device);
    mix(stamp.inode);
    mix(static_cast<std::uint64_t>(stamp.modified_ns));
    if (stamps) (*stamps)[d] = stamp;
  }
  return digest | 1;  // never 0, which stands for "look again"
}

bool ObjectStore::rescan() {
  // Every miss of every worker lands here: a loose object is one. Unless a
  // directory changed, the answer comes from a stat per directory alone.
  const std::uint64_t settled = settled_digest_.load(std::memory_order_acquire);
  if (settled != 0 && stamps_digest(nullptr) == settled) return false;
  std::lock_guard lock(mutex_);
  const std::uint64_t before = generation_.load(std::memory_order_relaxed);
  scan_locked();
  return generation_.load(std::memory_order_relaxed) != before;
}

void ObjectStore::scan_locked() {
  std::vector<DirStamp> stamps(pack_dirs_.size());
  const std::uint64_t digest = stamps_digest(&stamps);
  const std::int64_t listed_at = now_ns();
  bool trusted = true;
  bool changed = false;
  auto list = std::make_shared<PackList>(*packs_);
  for (std::size_t d = 0; d < pack_dirs_.size(); ++d) {
    const DirStamp& stamp = stamps[d];
    const bool recent = stamp.modified_ns >= 0 && stamp.modified_ns > listed_at - kStampTrustedAfterNs;
    trusted = trusted && !recent;
    if (stamp == dir_stamps_[d] && !recent) continue;
    dir_stamps_[d] = stamp;
    DIR* dir = ::opendir(pack_dirs_[d].c_str());
    if (!dir) continue;
    listings_.fetch_add(1, std::memory_order_relaxed);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".idx") names.emplace_back(name.substr(0, name.size() - 4));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string base = pack_dirs_[d] + "/" + name;
      if (known_.contains(base)) continue;
      detail::PackOpening opening = PackFile::open(base + ".idx", base + ".pack");
      switch (opening.outcome) {
        case detail::PackOpening::Outcome::Opened:
          list->push_back(std::move(opening.pack));
          changed = true;
          break;
        case detail::PackOpening::Outcome::ForeignIndex:
          foreign_indexes_.push_back(base + ".idx");
          break;
        case detail::PackOpening::Outcome::Refused:
          if (refusal_.empty()) refusal_ = std::move(opening.error);
          break;
        case detail::PackOpening::Outcome::Missing:
          continue;  // not remembered: a pack being written is looked at again
      }
      known_.insert(std::move(base));
    }
  }
  settled_digest_.store(trusted ? digest : 0, std::memory_order_release);
  if (changed) {
    packs_ = std::move(list);
    generation_.fetch_add(1, std::memory_order_release);
  }
}

}  // namespace lorvo::git
