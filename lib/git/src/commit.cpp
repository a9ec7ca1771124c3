#include "lorvo/git/commit.h"

#include <git2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "lorvo/format_message.h"
#include "lorvo/git/references.h"
#include "lorvo/git/worker_pool.h"
#include "lorvo/unicode.h"

namespace lorvo::git {

namespace {

bool parse_id_line(std::string_view value, ObjectId& out) {
  return ObjectId::parse_hex(value.substr(0, std::min<std::size_t>(value.size(), 40)), out) && value.size() == 40;
}

// Decodes one code point at `i` when the bytes there form a valid sequence.
bool decode_at(std::string_view s, std::size_t i, char32_t& cp, std::size_t& len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) { cp = c; len = 1; return true; }
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > s.size()) return false;
  char32_t v = c & (0x3F >> (n - 1));
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return false;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) return false;
  cp = v;
  len = n;
  return true;
}

std::string_view trim_end_white_space(std::string_view text) {
  // Walk forward, remembering where the last non-white character ended.
  std::size_t i = 0, keep = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len;
    if (decode_at(text, i, cp, len)) {
      i += len;
      if (!unicode::is_white_space(cp)) keep = i;
    } else {
      ++i;
      keep = i;
    }
  }
  return text.substr(0, keep);
}

std::size_t line_break_at(std::string_view m, std::size_t p) {
  if (p < m.size() && m[p] == '\n') return 1;
  if (p + 1 < m.size() && m[p] == '\r' && m[p + 1] == '\n') return 2;
  return 0;
}

bool is_ascii_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len;
    if (!decode_at(text, i, cp, len) || !unicode::is_white_space(cp)) break;
    i += len;
  }
  return trim_end_white_space(text.substr(i));
}

std::optional<ParsedCommit> parse_commit(std::string_view bytes, bool with_message) {
  ParsedCommit commit;
  bool has_tree = false;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t eol = bytes.find('\n', pos);
    if (eol == std::string_view::npos) eol = bytes.size();
    std::string_view line = bytes.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.empty()) {
      if (with_message && pos <= bytes.size()) commit.message.assign(bytes.substr(pos));
      break;
    }
    if (line[0] == ' ') continue;  // continuation of a multi-line header (signatures)
    std::size_t space = line.find(' ');
    std::string_view key = line.substr(0, space);
    std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (key == "tree") {
      if (has_tree || !parse_id_line(value, commit.tree)) return std::nullopt;
      has_tree = true;
    } else if (key == "parent") {
      ObjectId parent;
      if (!parse_id_line(value, parent)) return std::nullopt;
      commit.parents.push_back(parent);
    } else if (key == "author") {
      if (!commit.author) commit.author = std::string(value);
    } else if (key == "committer") {
      if (!commit.committer) commit.committer = std::string(value);
    }
  }
  if (!has_tree) return std::nullopt;
  return commit;
}

std::optional<Signature> decode_signature(std::string_view raw) {
  raw = raw.substr(0, raw.find('\n'));
  std::size_t lt = raw.find('<');
  if (lt == std::string_view::npos) return std::nullopt;
  std::size_t gt = raw.rfind('>');
  if (gt == std::string_view::npos || gt < lt) return std::nullopt;
  std::size_t name_end = lt;
  if (name_end > 0 && raw[name_end - 1] == ' ') --name_end;
  std::size_t email_start = lt;
  while (email_start < gt && raw[email_start] == '<') ++email_start;
  std::size_t email_end = gt;
  while (email_end > email_start && raw[email_end - 1] == '>') --email_end;
  Signature sig;
  sig.name = unicode::to_valid_utf8(trim_white_space(raw.substr(0, name_end)));
  sig.email = unicode::to_valid_utf8(trim_white_space(raw.substr(email_start, email_end - email_start)));
  std::string_view rest = raw.substr(gt + 1);
  std::size_t i = 0;
  while (i < rest.size() && rest[i] == ' ') ++i;
  bool negative = i < rest.size() && rest[i] == '-';
  if (negative) ++i;
  std::uint64_t seconds = 0;
  std::size_t digits = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && digits < 18) {
    seconds = seconds * 10 + static_cast<unsigned>(rest[i] - '0');
    ++i;
    ++digits;
  }
  sig.time = negative ? -static_cast<std::int64_t>(seconds) : static_cast<std::int64_t>(seconds);
  while (i < rest.size() && rest[i] == ' ') ++i;
  if (i + 5 <= rest.size() && (rest[i] == '+' || rest[i] == '-')) {
    bool ok = true;
    int v[4];
    for (int k = 0; k < 4; ++k) {
      char c = rest[i + 1 + k];
      ok = ok && c >= '0' && c <= '9';
      v[k] = c - '0';
    }
    if (ok) {
      int minutes = (v[0] * 10 + v[1]) * 60 + v[2] * 10 + v[3];
      sig.offset_minutes = rest[i] == '-' ? -minutes : minutes;
    }
  }
  return sig;
}

std::int64_t signature_time(std::string_view raw) {
  auto sig = decode_signature(raw);
  return sig ? sig->time : 0;
}

std::string commit_title(std::string_view m) {
  // Cut at the first blank line.
  std::string_view cut = m;
  std::size_t p = 0;
  while (p < m.size()) {
    std::size_t q = p;
    while (q < m.size() && m[q] != '\r' && m[q] != '\n') ++q;
    if (q == p) {
      ++p;
      continue;
    }
    p = q;
    std::size_t first = line_break_at(m, p);
    if (first != 0 && line_break_at(m, p + first) != 0) {
      cut = m.substr(0, q);
      break;
    }
    p += first;
    if (p < m.size()) ++p;  // this character is skipped unexamined
  }
  std::string_view trimmed = trim_white_space(cut);
  if (trimmed.find('\n') == std::string_view::npos) return unicode::to_valid_utf8(trimmed);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = trimmed.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(trimmed.substr(start));
      break;
    }
    lines.push_back(trimmed.substr(start, lf - start));
    start = lf + 1;
  }
  std::string title;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) return unicode::to_valid_utf8(trim_end_white_space(title));
    while (!line.empty() && is_ascii_white(line.back())) line.remove_suffix(1);
    title.append(line);
    title.push_back(' ');
  }
  title.append(lines.back());
  return unicode::to_valid_utf8(title);
}

int read_object(const Repository& repo, const ObjectId& id, std::string& bytes) {
  return make_cursor(repo)->read(id, bytes);
}

namespace {

// Room for the commits of most histories without growing: commits are usually
// an eighth or less of a repository's objects. Larger histories grow the set.
std::size_t expected_commits(const ObjectCursor& cursor) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(cursor.packed_object_count() / 8, std::uint64_t{1} << 21));
}

std::string kind_name(int type);

}  // namespace

std::optional<ParsedCommit> read_commit(ObjectCursor& cursor, const ObjectId& id, std::string& buffer,
                                        bool with_message, std::string& error) {
  const int type = cursor.read(id, buffer);
  std::optional<ParsedCommit> parsed;
  if (type == GIT_OBJECT_COMMIT) parsed = parse_commit(buffer, with_message);
  if (parsed) return parsed;
  const std::string cause = type < 0                    ? cursor.failure()
                            : type != GIT_OBJECT_COMMIT ? "the object is a " + kind_name(type)
                                                        : std::string("it does not parse as a commit");
  error = format_message("Could not read commit {}: {}", id.to_hex(), cause);
  return std::nullopt;
}

ObjectIdSet read_shallow_commits(const Repository& repo) {
  ObjectIdSet ids;
  std::ifstream in(std::string(git_repository_commondir(repo.handle())) + "shallow", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    ObjectId id;
    if (ObjectId::parse_hex(line, id)) ids.insert(id);
  }
  return ids;
}

CommitWalk::CommitWalk(const Repository& repo, const ObjectId& start_id, bool with_message)
    : own_cursor_(make_cursor(repo)),
      cursor_(own_cursor_.get()),
      with_message_(with_message),
      seen_(expected_commits(*cursor_)),
      shallow_(read_shallow_commits(repo)) {
  start(start_id);
}

CommitWalk::CommitWalk(ObjectCursor& cursor, const ObjectId& start_id, bool with_message, ObjectIdSet shallow)
    : cursor_(&cursor), with_message_(with_message), seen_(expected_commits(cursor)), shallow_(std::move(shallow)) {
  start(start_id);
}

CommitWalk::~CommitWalk() = default;

void CommitWalk::start(const ObjectId& start_id) {
  queue_.push_back(start_id);
  seen_.insert(start_id);
}

bool CommitWalk::next(WalkEntry& out) {
  if (queue_.empty()) return false;
  out.id = queue_.front();
  queue_.pop_front();
  out.loaded = false;
  auto parsed = read_commit(*cursor_, out.id, buffer_, with_message_, out.error);
  if (!parsed) return true;
  out.commit = std::move(*parsed);
  out.loaded = true;
  out.shallow = !shallow_.empty() && shallow_.contains(out.id);
  if (out.shallow) return true;
  for (const ObjectId& parent : out.commit.parents) {
    if (seen_.insert(parent)) queue_.push_back(parent);
  }
  return true;
}

namespace {

std::string kind_name(int type) {
  switch (type) {
    case GIT_OBJECT_COMMIT: return "commit";
    case GIT_OBJECT_TREE: return "tree";
    case GIT_OBJECT_BLOB: return "blob";
    case GIT_OBJECT_TAG: return "tag";
    default: return "unknown";
  }
}

// Peels annotated tags down to the commit they name.
Result<ObjectId> peel_to_commit(ObjectCursor& cursor, ObjectId id) {
  std::string bytes;
  for (int depth = 0; depth < 64; ++depth) {
    int type = cursor.read(id, bytes);
    if (type < 0 && cursor.failure() == kObjectMissing) {
      return make_error(format_message("An object with id {} could not be found", id.to_hex()));
    }
    if (type < 0) return make_error(format_message("Could not read object {}: {}", id.to_hex(), cursor.failure()));
    if (type == GIT_OBJECT_COMMIT) return id;
    if (type != GIT_OBJECT_TAG) {
      return make_error(format_message("Object named {} was supposed to be of kind commit, but was kind {}.",
                                       id.to_hex(), kind_name(type)));
    }
    std::string_view view(bytes);
    if (view.substr(0, 7) != "object " || view.size() < 47 || !ObjectId::parse_hex(view.substr(7, 40), id)) {
      return make_error(format_message("Object named {} was supposed to be of kind commit, but was kind tag.",
                                       id.to_hex()));
    }
  }
  return make_error(format_message("Object named {} was supposed to be of kind commit, but was kind tag.", id.to_hex()));
}

}  // namespace

Result<ObjectId> resolve_head_commit(const Repository& repo) {
  git_repository* r = repo.handle();
  git_reference* head = nullptr;
  if (int code = git_reference_lookup(&head, r, "HEAD"); code != 0) {
    return make_error(reference_read_error(repo, code, "HEAD"));
  }
  ObjectId target;
  if (git_reference_type(head) == GIT_REFERENCE_SYMBOLIC) {
    std::string name = git_reference_symbolic_target(head);
    git_reference* resolved = nullptr;
    int code = git_reference_resolve(&resolved, head);
    git_reference_free(head);
    if (code == GIT_ENOTFOUND) {
      if (name.rfind("refs/heads/", 0) == 0) {
        return make_error(format_message("Branch '{}' does not have any commits", name));
      }
      return make_error(format_message("The reference '{}' did not exist", name));
    }
    if (code != 0) return make_error(reference_read_error(repo, code, name));
    target = ObjectId::from_raw(git_reference_target(resolved)->id);
    git_reference_free(resolved);
  } else {
    target = ObjectId::from_raw(git_reference_target(head)->id);
    git_reference_free(head);
  }
  auto odb = repo.odb();
  if (!odb) return make_error(odb.error());
  // A pack the reader refused or could not map would make its objects look
  // missing; its own reason is what the user needs to hear.
  const std::shared_ptr<ObjectStore> store = repo.object_store();
  if (auto usable = store->check(); !usable) return make_error(usable.error());
  ObjectCursor cursor(store, *odb);
  return peel_to_commit(cursor, target);
}

namespace {

void decode_entry(WalkEntry& entry, const CommitColumns& columns, CommitRecord& record) {
  record = CommitRecord{};
  record.id = entry.id;
  ParsedCommit& c = entry.commit;
  if (columns.title) record.title = commit_title(c.message);
  if (columns.message) {
    // Nearly every message is valid UTF-8 already and can be taken as it is.
    record.message = unicode::is_valid_utf8(c.message) ? std::move(c.message) : unicode::to_valid_utf8(c.message);
  }
  if (columns.author && c.author) {
    if (auto sig = decode_signature(*c.author)) {
      record.author_name = std::move(sig->name);
      record.author_email = std::move(sig->email);
    }
  }
  std::optional<Signature> committer;
  if (c.committer) committer = decode_signature(*c.committer);
  if (columns.committer && committer) {
    record.committer_name = std::move(committer->name);
    record.committer_email = std::move(committer->email);
  }
  record.datetime = committer ? committer->time : 0;
  record.parents_count = static_cast<std::int64_t>(c.parents.size());
}

// Hands each batch of walked entries to `take`, with a vector of records the
// calling worker may reuse from batch to batch; `take` answers false to end the walk.
using TakeBatch = std::function<bool(std::size_t, std::vector<WalkEntry>&, std::vector<CommitRecord>&)>;

Result<bool> walk_batches(const Repository& repo, const CommitColumns& columns, unsigned workers,
                          const TakeBatch& take) {
  auto head = resolve_head_commit(repo);
  if (!head) return make_error(head.error());
  auto odb = repo.odb();
  if (!odb) return make_error(odb.error());
  const bool with_message = columns.title || columns.message;
  workers = std::max(workers, 1u);
  // `workers` threads visit batches and one more only walks: the visitors are
  // as many as asked for, and with one the batches come in order on the
  // calling thread, which alone visits while the other walks ahead of it.

  // The walk (object reads and inflation) is sequential by nature: one worker at
  // a time walks the next batch, as long as few batches wait, and the others
  // decode and visit the batches at the same time. With a single worker that is
  // walk, then decode and visit, in turn.
  constexpr std::size_t kBatch = 256;
  const std::size_t ahead = 4 * std::size_t{workers};
  CommitWalk walk(repo, *head, with_message);
  std::size_t walked = 0, walked_batches = 0;  // the walking worker's

  std::mutex mutex;
  std::condition_variable changed;
  bool walking = false, walk_ended = false;
  std::deque<std::pair<std::size_t, std::vector<WalkEntry>>> batches;
  std::string walk_error;  // the walking worker's, read once every worker has stopped

  std::atomic<bool> enough{false};  // a visitor answered false

  WorkerPool pool(workers + 1);
  pool.on_stop([&] {
    { std::lock_guard lock(mutex); }
    changed.notify_all();
  });
  auto may_walk = [&] { return !walking && !walk_ended && batches.size() < ahead; };
  pool.run([&](unsigned worker) {
    const bool visits = worker < workers;
    std::vector<CommitRecord> records;
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return pool.stopped() || may_walk() || (visits && !batches.empty()) || walk_ended; });
      if (pool.stopped()) return;
      if (may_walk()) {
        walking = true;
        lock.unlock();
        std::vector<WalkEntry> batch;
        batch.reserve(kBatch);
        bool ended = false;
        while (batch.size() < kBatch) {
          // A visitor that has had enough stops the walking too.
          if (pool.stopped()) break;
          if (walked >= columns.max_commits) {
            ended = true;
            break;
          }
          if (!walk.next(batch.emplace_back())) {
            batch.pop_back();
            ended = true;
            break;
          }
          // A commit that cannot be read ends the walk in an error: its
          // parents, and every commit only they lead to, are unknown. It is
          // reported once no visitor has had enough before it.
          if (!batch.back().loaded) {
            walk_error = std::move(batch.back().error);
            batch.pop_back();
            ended = true;
            break;
          }
          ++walked;
        }
        lock.lock();
        walking = false;
        walk_ended = ended;
        if (!batch.empty()) batches.emplace_back(walked_batches++, std::move(batch));
        changed.notify_all();
        continue;
      }
      if (visits && !batches.empty()) {
        auto [index, batch] = std::move(batches.front());
        batches.pop_front();
        changed.notify_all();  // room to walk further
        lock.unlock();
        if (!take(index, batch, records)) {
          enough.store(true, std::memory_order_relaxed);
          // Outside the lock: the pool's stop takes it to wake the waiting workers,
          // which then take no new batch and walk no further.
          pool.stop();
        }
        lock.lock();
        continue;
      }
      return;  // the walk has ended, and nothing is left that this worker may take
    }
  });
  if (enough.load(std::memory_order_relaxed)) return false;
  if (!walk_error.empty()) return make_error(walk_error);
  return true;
}

}  // namespace

Result<bool> for_each_commit_batch(const Repository& repo, const CommitColumns& columns, unsigned workers,
                                   const std::function<bool(std::size_t, std::vector<CommitRecord>&)>& visit) {
  return walk_batches(repo, columns, workers,
                      [&](std::size_t index, std::vector<WalkEntry>& batch, std::vector<CommitRecord>& records) {
                        records.resize(batch.size());
                        for (std::size_t i = 0; i < batch.size(); ++i) decode_entry(batch[i], columns, records[i]);
                        return visit(index, records);
                      });
}

Result<bool> for_each_commit(const Repository& repo, const CommitColumns& columns,
                             const std::function<bool(CommitRecord&)>& visit) {
  // Each commit is decoded just before its visit, so the rest of a batch costs
  // nothing once the visitor has had enough.
  return walk_batches(repo, columns, 1,
                      [&](std::size_t, std::vector<WalkEntry>& batch, std::vector<CommitRecord>& records) {
                        records.resize(1);
                        for (WalkEntry& entry : batch) {
                          decode_entry(entry, columns, records[0]);
                          if (!visit(records[0])) return false;
                        }
                        return true;
                      });
}

Result<std::vector<CommitRecord>> read_commits(const Repository& repo, const CommitColumns& columns) {
  std::vector<CommitRecord> records;
  auto walked = for_each_commit(repo, columns, [&](CommitRecord& record) {
    records.push_back(std::move(record));
    return true;
  });
  if (!walked) return make_error(walked.error());
  return records;
}

}  // namespace lorvo::git
