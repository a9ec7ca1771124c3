#include "diff_cache.h"

#include <fcntl.h>
#include <git2.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "lorvo/format_message.h"
#include "lorvo/memory_budget.h"
#include "lorvo/unicode.h"
#include "replace_refs.h"

namespace lorvo::git::detail {

namespace {

constexpr char kMagic[4] = {'L', 'V', 'D', 'C'};
constexpr char kWalkMagic[4] = {'L', 'V', 'D', 'W'};
constexpr std::string_view kFormatName = "lorvo diff cache";
// A batch goes to the writer at this many entries or bytes, so a transaction
// is a few hundred commits rather than one each.
constexpr std::size_t kBatchEntries = 512;
constexpr std::size_t kBatchBytes = std::size_t{4} << 20;
// Past this much waiting for the disk, new batches are dropped instead of
// holding memory or the walk.
constexpr std::size_t kMostQueuedBytes = std::size_t{64} << 20;
// Another process writing holds the store this long at most before this one
// gives up on the batch (writes) or the lookup (reads): a locked store means
// diffing, never waiting.
constexpr int kBusyMilliseconds = 100;

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Checksums of the payload's bytes: two independent 32-bit sums.
std::uint64_t checksum(std::string_view bytes) {
  const std::uint64_t crc = libdeflate_crc32(0, bytes.data(), bytes.size());
  const std::uint64_t adler = libdeflate_adler32(1, bytes.data(), bytes.size());
  return crc << 32 | adler;
}

void put_fixed(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void put_id(std::string& out, const ObjectId& id) {
  out.append(reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size());
}

void put_text(std::string& out, std::string_view text) {
  put_varint(out, text.size());
  out.append(text);
}

// Reads the payload front to back; every read past its end fails from then on.
class PayloadReader {
 public:
  explicit PayloadReader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && at_ == bytes_.size(); }

  std::uint64_t fixed(int bytes) {
    if (!take(static_cast<std::size_t>(bytes))) return 0;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value |= std::uint64_t{static_cast<unsigned char>(bytes_[at_ - bytes + i])} << (8 * i);
    }
    return value;
  }

  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (!take(1)) return 0;
      const auto byte = static_cast<unsigned char>(bytes_[at_ - 1]);
      value |= std::uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) return value;
    }
    ok_ = false;
    return 0;
  }

  ObjectId id() {
    ObjectId id;
    if (take(id.bytes.size())) std::memcpy(id.bytes.data(), bytes_.data() + at_ - id.bytes.size(), id.bytes.size());
    return id;
  }

  std::string text() {
    const std::uint64_t size = varint();
    if (!ok_ || size > bytes_.size() - at_) {
      ok_ = false;
      return {};
    }
    std::string out(bytes_.substr(at_, size));
    at_ += size;
    return out;
  }

 private:
  bool take(std::size_t size) {
    if (!ok_ || size > bytes_.size() - at_) {
      ok_ = false;
      return false;
    }
    at_ += size;
    return true;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// One warning a run, however many walks find the cache unusable.
void warn_once(const std::string& directory, std::string_view reason) {
  static std::atomic<bool> warned{false};
  if (warned.exchange(true)) return;
  const std::string text = format_message("Warning: the cache in {} cannot be used ({}); answers are computed without it\n",
                                          unicode::to_valid_utf8(directory), unicode::to_valid_utf8(reason));
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

// What became of a step of opening or writing the store.
enum class Failure : std::uint8_t { None, Damaged, Busy, Disk, Other };

Failure failure_of(int code) {
  switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return Failure::None;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
    case SQLITE_ERROR:  // a table of another shape: a store this program did not make
      return Failure::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Failure::Busy;
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_AUTH: return Failure::Disk;
    default: return Failure::Other;
  }
}

struct StatementFree {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFree>;

Statement prepare(sqlite3* db, const char* sql, int& code) {
  sqlite3_stmt* raw = nullptr;
  code = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  return Statement(raw);
}

int run(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Whether the store's meta table names this program's format and version.
bool made_by_us(sqlite3* db, int& code) {
  Statement read = prepare(db, "SELECT key, value FROM meta", code);
  if (code != SQLITE_OK) return false;
  bool format = false, version = false;
  while ((code = sqlite3_step(read.get())) == SQLITE_ROW) {
    const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 0));
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 1));
    const std::string_view k = key ? key : "", v = value ? value : "";
    if (k == "format") format = v == kFormatName;
    if (k == "version") version = v == std::to_string(kDiffCacheFormat);
  }
  if (code == SQLITE_DONE) code = SQLITE_OK;
  return format && version;
}

// Sets up the store `db` is open on: a new one gets its tables; one this
// program did not make, or another version of it did, is Damaged.
Failure prepare_store(sqlite3* db) {
  sqlite3_busy_timeout(db, kBusyMilliseconds);
  int code = SQLITE_OK;
  {
    // Readers go on while one process writes, and a crash mid-write loses at most
    // the unfinished transaction.
    Statement wal = prepare(db, "PRAGMA journal_mode=WAL", code);
    if (code == SQLITE_OK) code = sqlite3_step(wal.get());
    if (failure_of(code) != Failure::None) return failure_of(code);
  }
  if (const int synchronous = run(db, "PRAGMA synchronous=NORMAL"); failure_of(synchronous) != Failure::None) {
    return failure_of(synchronous);
  }
  // The kept walk is read through this connection: mapped, its pages are not copied twice.
  run(db, "PRAGMA mmap_size=1073741824");
  if (made_by_us(db, code)) return Failure::None;
  const Failure read = failure_of(code);
  if (read == Failure::Busy || read == Failure::Disk || read == Failure::Other) return read;
  // No meta table (a new store) is an error of its own; a store with one that
  // is not ours is not ours.
  Statement count = prepare(db, "SELECT count(*) FROM sqlite_master", code);
  if (code != SQLITE_OK) return failure_of(code);
  code = sqlite3_step(count.get());
  if (code != SQLITE_ROW) return failure_of(code);
  if (sqlite3_column_int64(count.get(), 0) != 0) {
    // Made since by another process at the same time?
    if (made_by_us(db, code)) return Failure::None;
    return failure_of(code) == Failure::Busy ? Failure::Busy : Failure::Damaged;
  }
  count.reset();
  code = run(db,
             "BEGIN IMMEDIATE;"
             "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
             "CREATE TABLE IF NOT EXISTS diffs(commit_id BLOB NOT NULL, settings INTEGER NOT NULL, "
             "payload BLOB NOT NULL, UNIQUE(commit_id, settings));"
             "CREATE TABLE IF NOT EXISTS walks(head BLOB NOT NULL, shallow INTEGER NOT NULL, payload BLOB NOT NULL);"
             "INSERT OR IGNORE INTO meta VALUES('format', 'lorvo diff cache');");
  if (code == SQLITE_OK) {
    const std::string version =
        format_message("INSERT OR IGNORE INTO meta VALUES('version', '{}'); COMMIT;", kDiffCacheFormat);
    code = run(db, version.c_str());
  }
  if (code != SQLITE_OK) {
    run(db, "ROLLBACK");
    return failure_of(code);
  }
  return made_by_us(db, code) ? Failure::None : Failure::Damaged;
}

std::string hex64(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// mkdir -p; answers errno of the first failure, 0 on success.
int make_directories(const std::string& path) {
  std::string so_far;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    so_far = path.substr(0, end);
    at = end + 1;
    if (so_far.empty()) continue;
    if (::mkdir(so_far.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// The store's note of which repository it holds: written once, checked after.
// Answers errno when it cannot be written, -1 when it names another repository.
int check_note(const std::string& store, const std::string& repository) {
  const std::string note = store + "/repository.txt";
  const std::string text = repository + "\n";
  std::ifstream in(note, std::ios::binary);
  if (in) {
    std::ostringstream held;
    held << in.rdbuf();
    return held.str() == text ? 0 : -1;
  }
  const std::string temporary = note + "." + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int error = written ? 0 : (errno != 0 ? errno : ENOSPC);
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), note.c_str()) != 0) {
    const int failed = written ? errno : error;
    ::unlink(temporary.c_str());
    return failed;
  }
  return 0;
}

void remove_store(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

}  // namespace

std::uint64_t diff_settings_hash(const DiffSettings& settings) {
  // Line ends are part of what is counted: a "\r" before "\n" is no part of a line.
  return fnv1a(format_message("format={};renames={};limit={};algorithm={};line-ends=cr-lf-as-lf", kDiffCacheFormat,
                              static_cast<int>(settings.renames), settings.rename_limit,
                              static_cast<int>(settings.algorithm)));
}

std::string encode_diff_entry(const DiffCacheKey& key, std::uint64_t settings_hash, const ChangeSet& set) {
  std::string out;
  std::size_t size = 4 + 4 + 8 + 60 + 24 + 4 + 8;
  for (const FileChange& change : set.changes) size += 33 + 20 + change.path.size() + change.old_path.size();
  out.reserve(size);
  out.append(kMagic, sizeof kMagic);
  put_fixed(out, kDiffCacheFormat, 4);
  put_fixed(out, settings_hash, 8);
  put_id(out, key.commit);
  put_id(out, key.tree);
  put_id(out, key.parent);
  put_fixed(out, set.files_changed, 8);
  put_fixed(out, set.insertions, 8);
  put_fixed(out, set.removals, 8);
  put_fixed(out, set.changes.size(), 4);
  for (const FileChange& change : set.changes) {
    out.push_back(static_cast<char>(change.kind));
    out.push_back(static_cast<char>(change.entry));
    out.push_back(change.blob ? 1 : 0);
    if (change.blob) put_id(out, *change.blob);
    put_fixed(out, change.insertions, 4);
    put_fixed(out, change.removals, 4);
    put_text(out, change.path);
    put_text(out, change.old_path);
  }
  put_fixed(out, checksum(out), 8);
  return out;
}

namespace {

// Checks the entry's checksum, format, settings and key, and reads its totals;
// false when any of them is not as it must be.
bool read_entry_head(std::string_view payload, const DiffCacheKey& key, std::uint64_t settings_hash,
                     std::string_view& body, std::optional<PayloadReader>& in, ChangeSet& set, std::uint64_t& count) {
  if (payload.size() < 8 + sizeof kMagic) return false;
  body = payload.substr(0, payload.size() - 8);
  if (PayloadReader(payload.substr(body.size())).fixed(8) != checksum(body)) return false;
  if (body.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) return false;
  in.emplace(body.substr(sizeof kMagic));
  if (in->fixed(4) != kDiffCacheFormat || in->fixed(8) != settings_hash) return false;
  if (in->id() != key.commit || in->id() != key.tree || in->id() != key.parent) return false;
  set.files_changed = in->fixed(8);
  set.insertions = in->fixed(8);
  set.removals = in->fixed(8);
  count = in->fixed(4);
  return in->ok() && count <= body.size();
}

}  // namespace

std::optional<ChangeSet> decode_diff_totals(std::string_view payload, const DiffCacheKey& key,
                                            std::uint64_t settings_hash) {
  std::string_view body;
  std::optional<PayloadReader> in;
  ChangeSet set;
  std::uint64_t count = 0;
  // The checksum vouches for the rest: the entry was checked whole when it was made.
  if (!read_entry_head(payload, key, settings_hash, body, in, set, count)) return std::nullopt;
  return set;
}

std::optional<ChangeSet> decode_diff_entry(std::string_view payload, const DiffCacheKey& key,
                                           std::uint64_t settings_hash) {
  std::string_view body;
  std::optional<PayloadReader> reader;
  ChangeSet set;
  std::uint64_t count = 0;
  if (!read_entry_head(payload, key, settings_hash, body, reader, set, count)) return std::nullopt;
  PayloadReader& in = *reader;
  set.changes.reserve(count);
  std::uint64_t files = 0, insertions = 0, removals = 0;
  for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
    FileChange& change = set.changes.emplace_back();
    const auto kind = in.fixed(1), entry = in.fixed(1), has_blob = in.fixed(1);
    if (kind > static_cast<unsigned>(ChangeKind::TypeChanged) ||
        entry > static_cast<unsigned>(EntryKind::Submodule) || has_blob > 1) {
      return std::nullopt;
    }
    change.kind = static_cast<ChangeKind>(kind);
    change.entry = static_cast<EntryKind>(entry);
    if (has_blob) change.blob = in.id();
    change.insertions = static_cast<std::uint32_t>(in.fixed(4));
    change.removals = static_cast<std::uint32_t>(in.fixed(4));
    change.path = in.text();
    change.old_path = in.text();
    if (!unicode::is_valid_utf8(change.path) || !unicode::is_valid_utf8(change.old_path)) return std::nullopt;
    files += change.entry != EntryKind::Directory;
    insertions += change.insertions;
    removals += change.removals;
  }
  if (!in.at_end() || files != set.files_changed || insertions != set.insertions || removals != set.removals) {
    return std::nullopt;
  }
  return set;
}

ChangeSet narrow_to_request(ChangeSet whole, const DiffRequest& request) {
  const PathFilter* filter = request.paths && !request.paths->empty() ? request.paths : nullptr;
  if (!filter && !request.wanted_change && request.line_counts) return whole;
  ChangeSet set;
  for (FileChange& change : whole.changes) {
    if (filter && !filter->wants(change.path)) continue;
    if (request.wanted_change) {
      // Asked as the diff asks it: before the counts and the blob are filled in.
      FileChange asked;
      asked.path = change.path;
      asked.old_path = change.old_path;
      asked.kind = change.kind;
      asked.entry = change.entry;
      if (!request.wanted_change(asked)) continue;
    }
    if (change.entry != EntryKind::Directory) ++set.files_changed;
    if (!request.line_counts) change.insertions = change.removals = 0;
    set.insertions += change.insertions;
    set.removals += change.removals;
    set.changes.push_back(std::move(change));
  }
  return set;
}

std::uint64_t shallow_commits_hash(const std::vector<ObjectId>& shallow) {
  if (shallow.empty()) return 0;
  std::vector<ObjectId> sorted = shallow;
  std::sort(sorted.begin(), sorted.end(), [](const ObjectId& a, const ObjectId& b) { return a.bytes < b.bytes; });
  std::string bytes;
  for (const ObjectId& id : sorted) put_id(bytes, id);
  return fnv1a(bytes) | 1;  // never 0, which stands for a clone that is not shallow
}

std::string encode_walk(const WalkKey& key, const KeptWalk& walk) {
  // Authors repeat from commit to commit: each is written once and named by its place.
  std::unordered_map<std::string, std::uint32_t> places;
  std::string authors;
  std::vector<std::uint32_t> author_of;
  author_of.reserve(walk.commits.size());
  for (const WalkedCommit& commit : walk.commits) {
    std::string both;
    put_text(both, commit.author_name);
    put_text(both, commit.author_email);
    const auto [it, added] = places.try_emplace(both, static_cast<std::uint32_t>(places.size()));
    if (added) authors += both;
    author_of.push_back(it->second);
  }
  std::string out;
  out.reserve(64 + authors.size() + walk.commits.size() * 72);
  out.append(kWalkMagic, sizeof kWalkMagic);
  put_fixed(out, kDiffCacheFormat, 4);
  put_id(out, key.head);
  put_fixed(out, key.shallow, 8);
  out.push_back(walk.signatures ? 1 : 0);
  put_varint(out, places.size());
  out += authors;
  put_varint(out, walk.commits.size());
  for (std::size_t i = 0; i < walk.commits.size(); ++i) {
    const WalkedCommit& commit = walk.commits[i];
    put_id(out, commit.id);
    put_id(out, commit.tree);
    out.push_back(static_cast<char>(commit.parent));
    if (commit.parent == WalkedCommit::Parent::First) put_id(out, commit.first_parent);
    put_varint(out, author_of[i]);
    // Zigzag, so that a time before 1970 is as short as one after.
    const auto time = static_cast<std::uint64_t>(commit.datetime);
    put_varint(out, (time << 1) ^ (commit.datetime < 0 ? ~std::uint64_t{0} : 0));
  }
  put_fixed(out, checksum(out), 8);
  return out;
}

std::optional<KeptWalk> decode_walk(std::string_view payload, const WalkKey& key) {
  if (payload.size() < 8 + sizeof kWalkMagic) return std::nullopt;
  const std::string_view body = payload.substr(0, payload.size() - 8);
  if (PayloadReader(payload.substr(body.size())).fixed(8) != checksum(body)) return std::nullopt;
  if (body.substr(0, sizeof kWalkMagic) != std::string_view(kWalkMagic, sizeof kWalkMagic)) return std::nullopt;
  PayloadReader in(body.substr(sizeof kWalkMagic));
  if (in.fixed(4) != kDiffCacheFormat || in.id() != key.head || in.fixed(8) != key.shallow) return std::nullopt;
  KeptWalk walk;
  const auto signatures = in.fixed(1);
  if (signatures > 1) return std::nullopt;
  walk.signatures = signatures == 1;
  const std::uint64_t author_count = in.varint();
  if (!in.ok() || author_count > body.size()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> authors;
  authors.reserve(author_count);
  for (std::uint64_t i = 0; i < author_count && in.ok(); ++i) {
    std::string name = in.text();
    std::string email = in.text();
    if (!unicode::is_valid_utf8(name) || !unicode::is_valid_utf8(email)) return std::nullopt;
    authors.emplace_back(std::move(name), std::move(email));
  }
  const std::uint64_t count = in.varint();
  // Each commit takes at least 42 bytes.
  if (!in.ok() || count > body.size() / 42) return std::nullopt;
  walk.commits.resize(count);
  for (WalkedCommit& commit : walk.commits) {
    commit.id = in.id();
    commit.tree = in.id();
    const auto parent = in.fixed(1);
    if (parent > static_cast<unsigned>(WalkedCommit::Parent::Edge)) return std::nullopt;
    commit.parent = static_cast<WalkedCommit::Parent>(parent);
    if (commit.parent == WalkedCommit::Parent::First) commit.first_parent = in.id();
    const std::uint64_t author = in.varint();
    const std::uint64_t time = in.varint();
    if (!in.ok() || author >= authors.size()) return std::nullopt;
    commit.author_name = authors[author].first;
    commit.author_email = authors[author].second;
    commit.datetime = static_cast<std::int64_t>((time >> 1) ^ (~(time & 1) + 1));
  }
  if (!in.at_end()) return std::nullopt;
  return walk;
}

std::unique_ptr<DiffCache> DiffCache::open(const WalkCacheSettings& settings, const Repository& repo,
                                           const DiffSettings& diff_settings) {
  if (!settings.enabled || settings.directory.empty()) return nullptr;
  const char* common = git_repository_commondir(repo.handle());
  if (!common) return nullptr;
  // Objects read in place of others change what a commit's diff is under the same id.
  if (!std::getenv("GIT_NO_REPLACE_OBJECTS") && !read_replace_refs(common).empty()) return nullptr;
  char* real = ::realpath(common, nullptr);
  if (!real) return nullptr;
  std::string repository(real);
  std::free(real);
  while (repository.size() > 1 && repository.back() == '/') repository.pop_back();

  const std::string store = settings.directory + "/" + hex64(fnv1a(repository));
  if (const int error = make_directories(store); error != 0) {
    warn_once(settings.directory, std::strerror(error));
    return nullptr;
  }
  if (const int noted = check_note(store, repository); noted != 0) {
    if (noted > 0) warn_once(settings.directory, std::strerror(noted));
    return nullptr;  // the store of another repository whose path hashes alike
  }
  const std::string path = format_message("{}/diffs-{}.sqlite", store, kDiffCacheFormat);
  for (int attempt = 0; attempt < 2; ++attempt) {
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                               nullptr);
    Failure failure = failure_of(code);
    if (failure == Failure::None) failure = prepare_store(db);
    if (failure == Failure::None) {
      try {
        return std::unique_ptr<DiffCache>(
            new DiffCache(path, db, diff_settings_hash(diff_settings), settings.max_store_bytes));
      } catch (...) {
        sqlite3_close_v2(db);
        return nullptr;
      }
    }
    const std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close_v2(db);
    if (failure == Failure::Damaged && attempt == 0) {
      // A store that is not one, or not this version's: made anew.
      remove_store(path);
      continue;
    }
    if (failure == Failure::Disk) warn_once(settings.directory, reason);
    return nullptr;
  }
  return nullptr;
}

DiffCache::DiffCache(std::string path, sqlite3* db, std::uint64_t settings_hash, std::uint64_t max_bytes)
    : path_(std::move(path)), db_(db), settings_hash_(settings_hash), max_bytes_(max_bytes) {}

DiffCache::~DiffCache() {
  finish();
  sqlite3_close_v2(db_);
}

DiffCache::Reader::~Reader() {
  sqlite3_finalize(statement_);
  sqlite3_close_v2(db_);
}

std::unique_ptr<DiffCache::Reader> DiffCache::reader() const {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyMilliseconds);
  // Every worker reads the one file: mapped, its pages are shared rather than
  // copied into a page cache of each connection.
  sqlite3_exec(db, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT payload FROM diffs WHERE commit_id = ?1 AND settings = ?2", -1, &statement,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    return nullptr;
  }
  // One read transaction for the whole walk: the store's locks are taken once,
  // not again for every commit. What this walk adds it never looks up again.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  try {
    return std::unique_ptr<Reader>(new Reader(db, statement, settings_hash_));
  } catch (...) {
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    throw;
  }
}

std::optional<ChangeSet> DiffCache::Reader::find(const DiffCacheKey& key, bool totals) {
  if (failed_) return std::nullopt;
  sqlite3_bind_blob(statement_, 1, key.commit.bytes.data(), static_cast<int>(key.commit.bytes.size()),
                    SQLITE_STATIC);
  sqlite3_bind_int64(statement_, 2, static_cast<sqlite3_int64>(settings_hash_));
  std::optional<ChangeSet> found;
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) {
    const void* bytes = sqlite3_column_blob(statement_, 0);
    const int size = sqlite3_column_bytes(statement_, 0);
    if (bytes && size > 0) {
      const std::string_view payload(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
      found = totals ? decode_diff_totals(payload, key, settings_hash_) : decode_diff_entry(payload, key, settings_hash_);
    }
  } else if (code != SQLITE_DONE && failure_of(code) != Failure::Busy) {
    failed_ = true;  // a damaged store: every commit is diffed from here on
  }
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  return found;
}

void DiffCache::add(const ObjectId& commit, std::string payload) {
  try {
    {
      const std::lock_guard lock(mutex_);
      if (writer_stopped_) return;
    }
    // One commit's entry past what SQLite takes in one value is never kept.
    if (payload.size() > kBatchBytes * 64) return;
    pending_bytes_ += payload.size();
    pending_.emplace_back(commit, std::move(payload));
    if (pending_.size() < kBatchEntries && pending_bytes_ < kBatchBytes) return;
    Batch batch;
    batch.swap(pending_);
    const std::size_t bytes = std::exchange(pending_bytes_, 0);
    {
      const std::lock_guard lock(mutex_);
      // The disk is behind, or the memory budget has little room: a later run adds these.
      if (queued_bytes_ + bytes > kMostQueuedBytes || !memory::fits(2 * (queued_bytes_ + bytes))) return;
      queue_.push_back(std::move(batch));
      queued_bytes_ += bytes;
    }
    wake_.notify_one();
    if (!writer_.joinable()) start_writer();
  } catch (...) {
    // Out of memory or threads: the entries are left out, the walk goes on.
    pending_.clear();
    pending_bytes_ = 0;
  }
}

void DiffCache::start_writer() {
  try {
    writer_ = std::thread([this] { write_batches(); });
  } catch (...) {
    const std::lock_guard lock(mutex_);
    writer_stopped_ = true;
    queue_.clear();
  }
}

void DiffCache::finish() {
  finish_entries();
  try {
    write_walk();
  } catch (...) {
  }
  walk_.reset();
}

void DiffCache::finish_entries() {
  try {
    if (!pending_.empty()) {
      Batch batch;
      batch.swap(pending_);
      const std::size_t bytes = std::exchange(pending_bytes_, 0);
      const std::lock_guard lock(mutex_);
      if (!writer_stopped_) {
        queue_.push_back(std::move(batch));
        queued_bytes_ += bytes;
      }
    }
  } catch (...) {
    pending_.clear();
  }
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  if (!writer_.joinable()) {
    // Fewer entries than a batch: written here, on the walk's own thread.
    Batch batch;
    {
      const std::lock_guard lock(mutex_);
      if (queue_.empty() || writer_stopped_) return;
      batch = std::move(queue_.front());
      queue_.clear();
    }
    try {
      write(batch);
    } catch (...) {
    }
    return;
  }
  writer_.join();
}

void DiffCache::write_batches() {
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty() || finishing_; });
      if (queue_.empty()) return;
      batch = std::move(queue_.front());
      queue_.pop_front();
      for (const auto& entry : batch) queued_bytes_ -= entry.second.size();
      if (writer_stopped_) continue;
    }
    bool more = false;
    try {
      more = write(batch);
    } catch (...) {
    }
    if (!more) {
      const std::lock_guard lock(mutex_);
      writer_stopped_ = true;
    }
  }
}

bool DiffCache::has_room() {
  // Past its bound the store serves what it holds and takes nothing more.
  int code = SQLITE_OK;
  Statement size = prepare(db_, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()", code);
  if (code != SQLITE_OK || sqlite3_step(size.get()) != SQLITE_ROW) return false;
  return static_cast<std::uint64_t>(sqlite3_column_int64(size.get(), 0)) < max_bytes_;
}

namespace {

// Reads the entries of `settings` whose row lies in [first, end) into `part`
// through a connection of its own; false when the store cannot be read.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

PageBytes::~PageBytes() {
  if (data_) ::operator delete(data_, std::align_val_t{kLargePage});
}

PageBytes::PageBytes(PageBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

PageBytes& PageBytes::operator=(PageBytes&& other) noexcept {
  if (this != &other) {
    if (data_) ::operator delete(data_, std::align_val_t{kLargePage});
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void PageBytes::reserve(std::size_t bytes) {
  if (bytes <= capacity_) return;
  const std::size_t capacity = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  auto* data = static_cast<char*>(::operator new(capacity, std::align_val_t{kLargePage}));
  // Only advice: where the system has no large page to lend, ordinary ones serve.
  ::madvise(data, capacity, MADV_HUGEPAGE);
  if (size_) std::memcpy(data, data_, size_);
  if (data_) ::operator delete(data_, std::align_val_t{kLargePage});
  data_ = data;
  capacity_ = capacity;
}

void* allocate_on_large_pages(std::size_t bytes) {
  if (bytes < kLargePage) return ::operator new(bytes);
  void* data = ::operator new(bytes, std::align_val_t{kLargePage});
  ::madvise(data, bytes, MADV_HUGEPAGE);  // advice only, as for PageBytes
  return data;
}

void release_from_large_pages(void* data, std::size_t bytes) noexcept {
  if (bytes < kLargePage) {
    ::operator delete(data);
  } else {
    ::operator delete(data, std::align_val_t{kLargePage});
  }
}

void PageBytes::append(const char* data, std::size_t size) {
  if (size == 0) return;
  if (size_ + size > capacity_) reserve(std::max(size_ + size, 2 * capacity_));
  std::memcpy(data_ + size_, data, size);
  size_ += size;
}

namespace {

bool read_rows(const std::string& path, std::uint64_t settings, std::int64_t first, std::int64_t end,
               std::size_t bytes_hint, PageBytes& bytes,
               std::unordered_map<ObjectId, std::pair<std::size_t, std::size_t>, ObjectIdHash>& at) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return false;
  }
  sqlite3_busy_timeout(db, kBusyMilliseconds);
  run(db, "PRAGMA mmap_size=1073741824");
  int code = SQLITE_OK;
  bool whole = false;
  {
    Statement read = prepare(
        db, "SELECT commit_id, payload FROM diffs WHERE rowid >= ?1 AND rowid < ?2 AND settings = ?3", code);
    if (code == SQLITE_OK) {
      sqlite3_bind_int64(read.get(), 1, first);
      sqlite3_bind_int64(read.get(), 2, end);
      sqlite3_bind_int64(read.get(), 3, static_cast<sqlite3_int64>(settings));
      // Grown once: the payloads are most of the store.
      bytes.reserve(bytes_hint);
      while ((code = sqlite3_step(read.get())) == SQLITE_ROW) {
        const void* id = sqlite3_column_blob(read.get(), 0);
        const int id_size = sqlite3_column_bytes(read.get(), 0);
        const void* payload = sqlite3_column_blob(read.get(), 1);
        const int size = sqlite3_column_bytes(read.get(), 1);
        ObjectId commit;
        if (!id || id_size != static_cast<int>(commit.bytes.size()) || !payload || size <= 0) continue;
        std::memcpy(commit.bytes.data(), id, commit.bytes.size());
        at.insert_or_assign(commit, std::pair{bytes.size(), static_cast<std::size_t>(size)});
        bytes.append(static_cast<const char*>(payload), static_cast<std::size_t>(size));
      }
      whole = code == SQLITE_DONE;
    }
  }
  sqlite3_close_v2(db);
  return whole;
}

}  // namespace

std::unique_ptr<DiffCache::Entries> DiffCache::read_entries(std::uint64_t most_bytes, unsigned threads) {
  int code = SQLITE_OK;
  std::uint64_t store_bytes = 0;
  std::int64_t rows_end = 0;
  {
    Statement size = prepare(db_, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()", code);
    if (code != SQLITE_OK || sqlite3_step(size.get()) != SQLITE_ROW) return nullptr;
    store_bytes = static_cast<std::uint64_t>(sqlite3_column_int64(size.get(), 0));
    if (store_bytes > most_bytes || !memory::fits(2 * store_bytes)) return nullptr;
    Statement last = prepare(db_, "SELECT max(rowid) FROM diffs", code);
    if (code != SQLITE_OK || sqlite3_step(last.get()) != SQLITE_ROW) return nullptr;
    rows_end = sqlite3_column_int64(last.get(), 0) + 1;
  }
  auto entries = std::make_unique<Entries>();
  entries->settings_hash_ = settings_hash_;
  // Each thread reads a range of rows; a store rewritten meanwhile by another
  // process only means fewer entries found.
  const unsigned count = std::clamp<unsigned>(threads, 1, 8);
  entries->parts_.resize(count);
  std::vector<char> read(count, 0);
  const std::int64_t step = rows_end / count + 1;
  const auto read_part = [&](unsigned i) {
    try {
      Entries::Part& part = entries->parts_[i];
      read[i] = read_rows(path_, settings_hash_, step * i, step * (i + 1), store_bytes / count + 4096,
                          part.bytes, part.at);
    } catch (...) {
      read[i] = 0;
    }
  };
  std::vector<std::thread> readers;
  for (unsigned i = 1; i < count; ++i) {
    try {
      readers.emplace_back(read_part, i);
    } catch (...) {
      read_part(i);  // no thread to be had: read here
    }
  }
  read_part(0);
  for (std::thread& reader : readers) reader.join();
  // A store that cannot be read to its end is read a lookup at a time, where it can be.
  if (std::find(read.begin(), read.end(), 0) != read.end()) return nullptr;
  return entries;
}

std::optional<ChangeSet> DiffCache::Entries::find(const DiffCacheKey& key, bool totals) const {
  for (const Part& part : parts_) {
    const auto it = part.at.find(key.commit);
    if (it == part.at.end()) continue;
    const std::string_view payload = part.bytes.view().substr(it->second.first, it->second.second);
    return totals ? decode_diff_totals(payload, key, settings_hash_) : decode_diff_entry(payload, key, settings_hash_);
  }
  return std::nullopt;
}

std::optional<PageBytes> DiffCache::find_walk(const WalkKey& key) {
  int code = SQLITE_OK;
  // A store made before walks were kept has no table for them: nothing is found.
  Statement find = prepare(db_, "SELECT rowid, length(payload) FROM walks WHERE head = ?1 AND shallow = ?2", code);
  if (code != SQLITE_OK) return std::nullopt;
  sqlite3_bind_blob(find.get(), 1, key.head.bytes.data(), static_cast<int>(key.head.bytes.size()), SQLITE_STATIC);
  sqlite3_bind_int64(find.get(), 2, static_cast<sqlite3_int64>(key.shallow));
  if (sqlite3_step(find.get()) != SQLITE_ROW) return std::nullopt;
  const sqlite3_int64 row = sqlite3_column_int64(find.get(), 0);
  const sqlite3_int64 size = sqlite3_column_int64(find.get(), 1);
  if (size <= 0 || size > INT_MAX || !memory::fits(4 * static_cast<std::uint64_t>(size))) return std::nullopt;
  // Read straight into the buffer: a value of megabytes read as a column is
  // first gathered in a buffer of SQLite's own, and copied from there again.
  sqlite3_blob* raw = nullptr;
  if (sqlite3_blob_open(db_, "main", "walks", "payload", row, 0, &raw) != SQLITE_OK) {
    sqlite3_blob_close(raw);
    return std::nullopt;
  }
  const std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> blob(raw, &sqlite3_blob_close);
  if (sqlite3_blob_bytes(blob.get()) != size) return std::nullopt;
  PageBytes bytes;
  try {
    bytes.reserve(static_cast<std::size_t>(size));
    bytes.append_from(static_cast<std::size_t>(size), [&](char* into) {
      return sqlite3_blob_read(blob.get(), into, static_cast<int>(size), 0) == SQLITE_OK;
    });
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (bytes.size() != static_cast<std::size_t>(size)) return std::nullopt;
  return bytes;
}

void DiffCache::keep_walk(const WalkKey& key, std::string payload) {
  walk_.emplace(key, std::move(payload));
}

void DiffCache::write_walk() {
  if (!walk_) return;
  {
    const std::lock_guard lock(mutex_);
    if (writer_stopped_) return;  // the store failed or is full
  }
  if (walk_->second.size() > INT_MAX || !has_room()) return;
  if (run(db_, "BEGIN IMMEDIATE") != SQLITE_OK) return;  // another process writes: a later run keeps it
  int code = run(db_,
                 "CREATE TABLE IF NOT EXISTS walks(head BLOB NOT NULL, shallow INTEGER NOT NULL, payload BLOB NOT NULL);"
                 "DELETE FROM walks;");
  if (code == SQLITE_OK) {
    Statement insert = prepare(db_, "INSERT INTO walks(head, shallow, payload) VALUES(?1, ?2, ?3)", code);
    if (code == SQLITE_OK) {
      const WalkKey& key = walk_->first;
      sqlite3_bind_blob(insert.get(), 1, key.head.bytes.data(), static_cast<int>(key.head.bytes.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert.get(), 2, static_cast<sqlite3_int64>(key.shallow));
      sqlite3_bind_blob(insert.get(), 3, walk_->second.data(), static_cast<int>(walk_->second.size()), SQLITE_STATIC);
      code = sqlite3_step(insert.get());
      if (code == SQLITE_DONE) code = SQLITE_OK;
    }
  }
  if (code == SQLITE_OK) code = run(db_, "COMMIT");
  if (code == SQLITE_OK) return;
  const std::string reason = sqlite3_errmsg(db_);
  run(db_, "ROLLBACK");
  if (failure_of(code) == Failure::Disk) warn_once(path_, reason);
}

bool DiffCache::write(const Batch& batch) {
  if (!has_room()) return false;
  int code = run(db_, "BEGIN IMMEDIATE");
  if (code != SQLITE_OK) {
    // Another process is writing: these entries wait for a later run.
    if (failure_of(code) == Failure::Busy) return true;
    if (failure_of(code) == Failure::Disk) warn_once(path_, sqlite3_errmsg(db_));
    return false;
  }
  Statement insert = prepare(db_, "INSERT OR REPLACE INTO diffs(commit_id, settings, payload) VALUES(?1, ?2, ?3)", code);
  for (const auto& [commit, payload] : batch) {
    if (code != SQLITE_OK) break;
    sqlite3_bind_blob(insert.get(), 1, commit.bytes.data(), static_cast<int>(commit.bytes.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert.get(), 2, static_cast<sqlite3_int64>(settings_hash_));
    sqlite3_bind_blob(insert.get(), 3, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
    code = sqlite3_step(insert.get());
    if (code == SQLITE_DONE) code = SQLITE_OK;
    sqlite3_reset(insert.get());
  }
  insert.reset();
  if (code == SQLITE_OK) code = run(db_, "COMMIT");
  if (code == SQLITE_OK) return true;
  const std::string reason = sqlite3_errmsg(db_);
  run(db_, "ROLLBACK");
  if (failure_of(code) == Failure::Busy) return true;
  if (failure_of(code) == Failure::Disk) warn_once(path_, reason);
  return false;
}

}  // namespace lorvo::git::detail
