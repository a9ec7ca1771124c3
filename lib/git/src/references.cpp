#include "lorvo/git/references.h"

#include <git2.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "lorvo/format_message.h"
#include "lorvo/git/commit.h"
#include "library_handles.h"
#include "lorvo/git/object_cursor.h"
#include "lorvo/unicode.h"
#include "packed_refs.h"

namespace lorvo::git {

namespace {

bool all_upper(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
  return true;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string packed_refs_path(const Repository& repo) {
  return std::string(git_repository_commondir(repo.handle())) + "packed-refs";
}

// The library passes over what it cannot read in packed-refs; git refuses the
// file, and so do we, saying what is wrong with it.
Result<void> check_packed_refs(const Repository& repo) {
  auto refs = detail::shared_packed_refs(packed_refs_path(repo));
  if (!refs) return make_error(refs.error());
  return {};
}

// The library says little about why packed-refs is unusable: our own reading
// of the file tells.
std::string packed_refs_error(const Repository& repo) {
  if (auto checked = check_packed_refs(repo); !checked) return checked.error();
  return "The packed-refs file did not have a header or wasn't sorted and could not be iterated";
}

bool mentions_packed_refs() {
  const git_error* err = git_error_last();
  return err && err->message && std::strstr(err->message, "packed") != nullptr;
}

// Symbolic references are followed this deep, as git follows them.
constexpr int kMaxSymbolicDepth = 5;

// The library trusts a packed-refs file that says it is sorted and looks a name
// up in it by halves; in a file that says so but is not, it misses references
// that listing shows. A name the library does not find is therefore looked for
// in the whole file before it is taken as missing (the library has then found
// no loose reference of that name either). None when it is not there.
std::optional<ObjectId> packed_reference(const Repository& repo, std::string_view name) {
  auto refs = detail::shared_packed_refs(packed_refs_path(repo));
  if (!refs) return std::nullopt;  // the listing and HEAD's reading say what is wrong with it
  return (*refs)->find(name);
}

// Whether the reference `name` exists: 0, GIT_ENOTFOUND, or the library's
// code for another failure.
int find_reference(const Repository& repo, const std::string& name) {
  git_reference* raw = nullptr;
  const int code = git_reference_lookup(&raw, repo.handle(), name.c_str());
  const detail::OwnedReference found(raw);
  if (code == GIT_ENOTFOUND && packed_reference(repo, name)) return 0;
  return code;
}

// The object the reference `name` names in the end, through symbolic
// references: 0 with `out` set, GIT_ENOTFOUND when some reference on the way
// does not exist (or they nest too deep), or the library's code for another
// failure.
int resolve_reference(const Repository& repo, std::string name, ObjectId& out) {
  for (int depth = 0; depth <= kMaxSymbolicDepth; ++depth) {
    git_reference* raw = nullptr;
    const int code = git_reference_lookup(&raw, repo.handle(), name.c_str());
    const detail::OwnedReference found(raw);
    if (code == GIT_ENOTFOUND) {
      const std::optional<ObjectId> packed = packed_reference(repo, name);
      if (!packed) return code;
      out = *packed;
      return 0;
    }
    if (code != 0) return code;
    if (git_reference_type(found.get()) != GIT_REFERENCE_SYMBOLIC) {
      const git_oid* oid = git_reference_target(found.get());
      if (oid == nullptr) return GIT_ENOTFOUND;
      out = ObjectId::from_raw(oid->id);
      return 0;
    }
    name = git_reference_symbolic_target(found.get());
  }
  return GIT_ENOTFOUND;
}

// Where following annotated tags from an object ends.
struct TagPeel {
  enum class End { Commit, Missing, Unreadable, OtherKind, LoopsBack };
  End end = End::Commit;
  ObjectId id;            // the commit, or the object the walk stopped at
  int type = 0;           // that object's type (OtherKind; a tag whose object line is damaged is a tag)
  bool followed = false;  // whether a tag was followed: `id` is not the one the walk started at
};

// Follows annotated tags from `id` to the commit they name, as `rev-parse id^{commit}`
// does, however long the chain: a tag names its object by the hash of that
// object's bytes, so only `git replace` can make a chain come back to where it
// was; the walk stops the first time an object comes round again. With
// `header_first`, an object whose header says it is neither a commit nor a tag
// (a blob, a tree) ends the walk without being inflated. A commit is read
// whole: one whose header reads but whose bytes do not is not a commit.
TagPeel peel_tags(ObjectCursor& cursor, ObjectId id, std::string& bytes, bool header_first) {
  // Chains this short are all there is in practice: only longer ones pay for the set.
  constexpr std::size_t kUnwatched = 8;
  ObjectIdSet seen;
  for (std::size_t depth = 0;; ++depth) {
    TagPeel peel;
    peel.id = id;
    peel.followed = depth > 0;
    std::uint64_t size = 0;
    const int declared = header_first ? cursor.read_header(id, size) : 0;
    if (declared != 0 && declared != GIT_OBJECT_COMMIT && declared != GIT_OBJECT_TAG) {
      peel.end = TagPeel::End::OtherKind;
      peel.type = declared;
      return peel;
    }
    peel.type = cursor.read(id, bytes);
    if (peel.type < 0) {
      peel.end = cursor.failure() == kObjectMissing ? TagPeel::End::Missing : TagPeel::End::Unreadable;
      return peel;
    }
    if (peel.type == GIT_OBJECT_COMMIT) return peel;
    const std::string_view view(bytes);
    ObjectId tagged;
    if (peel.type != GIT_OBJECT_TAG || !view.starts_with("object ") || view.size() < 47 ||
        !ObjectId::parse_hex(view.substr(7, 40), tagged)) {
      peel.end = TagPeel::End::OtherKind;
      return peel;
    }
    if (depth >= kUnwatched && !seen.insert(id).second) {
      peel.end = TagPeel::End::LoopsBack;
      return peel;
    }
    id = tagged;
  }
}

// Reads each commit of the branch walks once, however many branches reach it.
// A commit that cannot be read fails the count, as it fails git's: the commits
// only it leads to would otherwise go uncounted without a word.
class CommitGraph {
 public:
  CommitGraph(std::shared_ptr<ObjectStore> store, git_odb* odb, ObjectIdSet shallow)
      : store_(store), cursor_(std::move(store), odb), shallow_(std::move(shallow)) {}

  Result<std::int64_t> count_from(const ListedReference& ref) {
    auto start = peel_branch(ref);
    if (!start) return make_error(start.error());
    ++epoch_;
    const std::uint32_t first = node_of(*start);
    queue_.assign(1, first);
    nodes_[first].mark = epoch_;
    for (std::size_t head = 0; head < queue_.size(); ++head) {
      const std::uint32_t n = queue_[head];
      if (!load(n)) return make_error(error_);
      // By index: node_of may grow nodes_ while the parents are queued.
      for (std::size_t k = 0; k < nodes_[n].parents.size(); ++k) {
        const std::uint32_t p = nodes_[n].parents[k];
        if (nodes_[p].mark != epoch_) {
          nodes_[p].mark = epoch_;
          queue_.push_back(p);
        }
      }
    }
    return static_cast<std::int64_t>(queue_.size());
  }

  // The committer time of the commit `named` stands for, through annotated tags.
  std::optional<std::int64_t> updated_of(const ObjectId& named) {
    const TagPeel peel = peel_tags(cursor_, named, buffer_, true);
    if (peel.end != TagPeel::End::Commit) return std::nullopt;
    return time_of(peel.id);
  }

  std::optional<std::int64_t> time_of(const ObjectId& id) {
    const std::uint32_t n = node_of(id);
    if (!load(n)) return std::nullopt;
    return nodes_[n].time;
  }

 private:
  struct Node {
    ObjectId id;
    std::vector<std::uint32_t> parents;
    std::int64_t time = 0;
    std::uint64_t mark = 0;
    bool loaded = false;
  };

  // The commit a branch stands for: its target, or the commit an annotated
  // tag it points at names. Anything else is an error naming the branch.
  Result<ObjectId> peel_branch(const ListedReference& ref) {
    const std::string name = unicode::to_valid_utf8(ref.full_name);
    const TagPeel peel = peel_tags(cursor_, ref.target, buffer_, false);
    const std::string_view verb = peel.followed ? "leads to" : "points at";
    switch (peel.end) {
      case TagPeel::End::Commit: return peel.id;
      case TagPeel::End::Missing:
        if (auto refused = store_->check(); !refused) return make_error(std::move(refused.error()));
        return make_error(format_message("Branch '{}' {} {}, which is missing", name, verb, peel.id.to_hex()));
      case TagPeel::End::Unreadable:
        return make_error(format_message("Branch '{}' {} {}, which cannot be read: {}", name, verb, peel.id.to_hex(),
                                         cursor_.failure()));
      case TagPeel::End::LoopsBack:
        return make_error(format_message("Branch '{}' leads to {}, a tag whose chain of tags comes back to it", name,
                                         peel.id.to_hex()));
      case TagPeel::End::OtherKind: break;
    }
    return make_error(format_message("Branch '{}' {} {}, which is a {}, not a commit", name, verb, peel.id.to_hex(),
                                     object_kind_name(peel.type)));
  }

  std::uint32_t node_of(const ObjectId& id) {
    auto [it, inserted] = index_.try_emplace(id, static_cast<std::uint32_t>(nodes_.size()));
    if (inserted) {
      nodes_.emplace_back();
      nodes_.back().id = id;
    }
    return it->second;
  }

  // False, with error_ set, when the commit cannot be read; it is not marked
  // loaded then, so a later walk that reaches it fails the same way.
  bool load(std::uint32_t n) {
    if (nodes_[n].loaded) return true;
    auto parsed = read_commit(cursor_, nodes_[n].id, buffer_, false, error_);
    if (!parsed) {
      if (cursor_.failure() == kObjectMissing) {
        if (auto refused = store_->check(); !refused) error_ = std::move(refused.error());
      }
      return false;
    }
    std::vector<std::uint32_t> parents;
    parents.reserve(parsed->parents.size());
    if (!shallow_.contains(nodes_[n].id)) {
      for (const ObjectId& p : parsed->parents) parents.push_back(node_of(p));
    }
    nodes_[n].parents = std::move(parents);
    nodes_[n].time = parsed->committer ? signature_time(*parsed->committer) : 0;
    nodes_[n].loaded = true;
    return true;
  }

  // A pack the reader refused makes its objects look missing: its reason is
  // the one to give for an object that is not found.
  std::shared_ptr<ObjectStore> store_;
  ObjectCursor cursor_;
  ObjectIdSet shallow_;
  std::unordered_map<ObjectId, std::uint32_t, ObjectIdHash> index_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> queue_;
  std::uint64_t epoch_ = 0;
  std::string buffer_;
  std::string error_;
};

}  // namespace

std::string reference_read_error(const Repository& repo, int code, std::string_view name) {
  if (code == GIT_ENOTFOUND) return format_message("The reference '{}' did not exist", name);
  if (mentions_packed_refs()) return packed_refs_error(repo);
  return last_error_text();
}

std::string CategorizedName::debug_text() const {
  switch (category) {
    case ReferenceCategory::Tag: return "Tag";
    case ReferenceCategory::LocalBranch: return "LocalBranch";
    case ReferenceCategory::RemoteBranch: return "RemoteBranch";
    case ReferenceCategory::Note: return "Note";
    case ReferenceCategory::Bisect: return "Bisect";
    case ReferenceCategory::WorktreePrivate: return "WorktreePrivate";
    case ReferenceCategory::Rewritten: return "Rewritten";
    case ReferenceCategory::PseudoRef: return "PseudoRef";
    case ReferenceCategory::MainPseudoRef: return "MainPseudoRef";
    case ReferenceCategory::MainRef: return "MainRef";
    case ReferenceCategory::LinkedPseudoRef: return "LinkedPseudoRef { name: " + debug_string(worktree) + " }";
    case ReferenceCategory::LinkedRef: return "LinkedRef { name: " + debug_string(worktree) + " }";
  }
  return "Other";
}

std::optional<CategorizedName> categorize_reference(std::string_view name) {
  struct Prefix {
    std::string_view text;
    ReferenceCategory category;
    std::size_t cut;  // how much of the name the short name drops
  };
  static constexpr Prefix prefixes[] = {
      {"refs/tags/", ReferenceCategory::Tag, 10},
      {"refs/heads/", ReferenceCategory::LocalBranch, 11},
      {"refs/remotes/", ReferenceCategory::RemoteBranch, 13},
      {"refs/notes/", ReferenceCategory::Note, 5},
      {"refs/bisect/", ReferenceCategory::Bisect, 5},
      {"refs/worktree/", ReferenceCategory::WorktreePrivate, 5},
      {"refs/rewritten/", ReferenceCategory::Rewritten, 5},
  };
  for (const Prefix& p : prefixes) {
    if (starts_with(name, p.text)) return CategorizedName{p.category, std::string(name.substr(p.cut)), {}};
  }
  if (all_upper(name)) return CategorizedName{ReferenceCategory::PseudoRef, std::string(name), {}};
  if (starts_with(name, "main-worktree/")) {
    std::string_view rest = name.substr(14);
    if (all_upper(rest)) return CategorizedName{ReferenceCategory::MainPseudoRef, std::string(rest), {}};
    if (starts_with(rest, "refs/")) return CategorizedName{ReferenceCategory::MainRef, std::string(rest), {}};
    return std::nullopt;
  }
  if (starts_with(name, "worktrees/")) {
    std::string_view rest = name.substr(10);
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string worktree(rest.substr(0, slash));
    std::string_view tail = rest.substr(slash + 1);
    if (all_upper(tail)) return CategorizedName{ReferenceCategory::LinkedPseudoRef, std::string(tail), worktree};
    if (starts_with(tail, "refs/")) return CategorizedName{ReferenceCategory::LinkedRef, std::string(tail), worktree};
    return std::nullopt;
  }
  return std::nullopt;
}

Result<std::vector<ListedReference>> list_references(const Repository& repo, std::string_view prefix) {
  if (auto checked = check_packed_refs(repo); !checked) return make_error(checked.error());
  git_reference_iterator* raw_iter = nullptr;
  if (git_reference_iterator_new(&raw_iter, repo.handle()) != 0) return make_error(packed_refs_error(repo));
  const detail::OwnedReferenceIterator iter(raw_iter);
  std::vector<ListedReference> refs;
  git_reference* raw_ref = nullptr;
  int code;
  bool first = true;
  while ((code = git_reference_next(&raw_ref, iter.get())) == 0) {
    const detail::OwnedReference ref(raw_ref);
    first = false;
    std::string_view name = git_reference_name(ref.get());
    if (starts_with(name, prefix)) {
      ListedReference listed;
      listed.full_name = std::string(name);
      if (git_reference_type(ref.get()) == GIT_REFERENCE_SYMBOLIC) {
        listed.symbolic = true;
        listed.symbolic_target = git_reference_symbolic_target(ref.get());
      } else if (const git_oid* oid = git_reference_target(ref.get())) {
        listed.target = ObjectId::from_raw(oid->id);
      }
      refs.push_back(std::move(listed));
    }
  }
  if (code != GIT_ITEROVER && first && git_error_last() && git_error_last()->klass == GIT_ERROR_REFERENCE) {
    // The packed references are read when the first entry is asked for.
    return make_error(packed_refs_error(repo));
  }
  std::sort(refs.begin(), refs.end(),
            [](const ListedReference& a, const ListedReference& b) { return a.full_name < b.full_name; });
  return refs;
}

namespace {

// A cursor for the objects references name. A pack the store refuses would make its
// objects look missing: its own reason is what the user needs to hear.
Result<std::unique_ptr<ObjectCursor>> reference_cursor(const Repository& repo) {
  auto odb = repo.odb();
  if (!odb) return make_error(odb.error());
  const std::shared_ptr<ObjectStore> store = repo.object_store();
  if (auto usable = store->check(); !usable) return make_error(usable.error());
  return std::make_unique<ObjectCursor>(store, *odb);
}

// The object a listed reference names: its own target, or what a symbolic one
// resolves to; none for a symbolic reference that leads nowhere.
std::optional<ObjectId> named_object(const Repository& repo, const ListedReference& ref) {
  if (!ref.symbolic) return ref.target;
  ObjectId id;
  if (resolve_reference(repo, ref.full_name, id) != 0) return std::nullopt;
  return id;
}

// The commit `id` names, through annotated tags; none when they lead to another
// kind of object or to one that cannot be read.
std::optional<ObjectId> commit_named(ObjectCursor& cursor, const ObjectId& id, std::string& bytes) {
  const TagPeel peel = peel_tags(cursor, id, bytes, true);
  if (peel.end != TagPeel::End::Commit) return std::nullopt;
  return peel.id;
}

std::optional<ObjectId> commit_named(const Repository& repo, ObjectCursor& cursor, const ListedReference& ref,
                                     std::string& bytes) {
  const std::optional<ObjectId> named = named_object(repo, ref);
  return named ? commit_named(cursor, *named, bytes) : std::nullopt;
}

// The fields of the tag object `id`, when it is one that reads.
void read_annotation(ObjectCursor& cursor, const ObjectId& id, std::string& bytes, TagRecord& record) {
  if (cursor.read(id, bytes) != GIT_OBJECT_TAG) return;
  record.annotated = true;
  const std::string_view view(bytes);
  std::size_t at = 0;
  while (at < view.size()) {
    const std::size_t end = view.find('\n', at);
    if (end == std::string_view::npos) {
      at = view.size();  // headers without a message
      break;
    }
    const std::string_view line = view.substr(at, end - at);
    at = end + 1;
    if (line.empty()) break;
    if (!record.tagger && line.starts_with("tagger ")) record.tagger = decode_signature(line.substr(7));
  }
  record.message = unicode::to_valid_utf8(view.substr(at));
}

}  // namespace

Result<std::vector<RefRecord>> read_refs(const Repository& repo, bool with_commits) {
  auto refs = list_references(repo, "refs/");
  if (!refs) return make_error(refs.error());
  std::unique_ptr<ObjectCursor> cursor;
  if (with_commits) {
    auto opened = reference_cursor(repo);
    if (!opened) return make_error(opened.error());
    cursor = std::move(*opened);
  }
  std::string bytes;
  std::vector<RefRecord> records;
  records.reserve(refs->size());
  for (const ListedReference& ref : *refs) {
    RefRecord record;
    record.full_name = unicode::to_valid_utf8(ref.full_name);
    if (auto category = categorize_reference(ref.full_name)) {
      record.name = unicode::to_valid_utf8(category->short_name);
      record.type = category->debug_text();
    } else {
      record.name = record.full_name;
      record.type = "Other";
    }
    if (cursor) record.commit_id = commit_named(repo, *cursor, ref, bytes);
    records.push_back(std::move(record));
  }
  return records;
}

Result<std::vector<std::string>> read_tags(const Repository& repo) {
  auto refs = list_references(repo, "refs/tags/");
  if (!refs) return make_error(refs.error());
  std::vector<std::string> names;
  names.reserve(refs->size());
  for (const ListedReference& ref : *refs) names.push_back(unicode::to_valid_utf8(ref.full_name.substr(10)));
  return names;
}

Result<std::vector<TagRecord>> read_tag_records(const Repository& repo, const TagColumns& columns) {
  auto refs = list_references(repo, "refs/tags/");
  if (!refs) return make_error(refs.error());
  std::unique_ptr<ObjectCursor> cursor;
  if (columns.commit_id || columns.annotation) {
    auto opened = reference_cursor(repo);
    if (!opened) return make_error(opened.error());
    cursor = std::move(*opened);
  }
  std::string bytes;
  std::vector<TagRecord> records;
  records.reserve(refs->size());
  for (const ListedReference& ref : *refs) {
    TagRecord record;
    record.name = unicode::to_valid_utf8(ref.full_name.substr(10));
    if (cursor) {
      const std::optional<ObjectId> named = named_object(repo, ref);
      if (named && columns.annotation) read_annotation(*cursor, *named, bytes, record);
      if (named && columns.commit_id) record.commit_id = commit_named(*cursor, *named, bytes);
    }
    records.push_back(std::move(record));
  }
  return records;
}

Result<std::vector<BranchRecord>> read_branches(const Repository& repo, const BranchColumns& columns) {
  auto locals = list_references(repo, "refs/heads/");
  if (!locals) return make_error(locals.error());
  auto remotes = list_references(repo, "refs/remotes/");
  if (!remotes) return make_error(remotes.error());

  std::optional<std::string> head_referent;
  git_reference* raw_head = nullptr;
  if (int code = git_reference_lookup(&raw_head, repo.handle(), "HEAD"); code != 0) {
    return make_error(reference_read_error(repo, code, "HEAD"));
  }
  const detail::OwnedReference head(raw_head);
  if (git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC) {
    std::string target = git_reference_symbolic_target(head.get());
    const int code = find_reference(repo, target);
    if (code == 0) {
      head_referent = target;
    } else if (code != GIT_ENOTFOUND) {
      return make_error(reference_read_error(repo, code, target));
    }
  }

  auto odb = repo.odb();
  if (!odb) return make_error(odb.error());
  CommitGraph graph(repo.object_store(), *odb, read_shallow_commits(repo));
  std::unique_ptr<ObjectCursor> cursor;
  if (columns.commit_id || columns.wanted_commit) {
    auto opened = reference_cursor(repo);
    if (!opened) return make_error(opened.error());
    cursor = std::move(*opened);
  }
  std::string bytes;
  std::vector<BranchRecord> records;
  records.reserve(locals->size() + remotes->size());
  for (auto* list : {&*locals, &*remotes}) {
    for (const ListedReference& ref : *list) {
      BranchRecord record;
      record.name = unicode::to_valid_utf8(ref.full_name);
      record.is_remote = starts_with(ref.full_name, "refs/remotes/");
      record.is_head = head_referent && *head_referent == ref.full_name;
      if (cursor) record.commit_id = commit_named(repo, *cursor, ref, bytes);
      if (columns.wanted_commit && !columns.wanted_commit(record.commit_id)) continue;
      if (columns.commit_count && !ref.symbolic) {
        auto count = graph.count_from(ref);
        if (!count) return make_error(count.error());
        record.commit_count = *count;
      }
      if (columns.updated) {
        if (const std::optional<ObjectId> named = named_object(repo, ref)) record.updated = graph.updated_of(*named);
      }
      records.push_back(std::move(record));
    }
  }
  return records;
}

namespace {

// Peels annotated tags down to the commit they name.
Result<ObjectId> peel_to_commit(ObjectCursor& cursor, const ObjectId& id) {
  std::string bytes;
  const TagPeel peel = peel_tags(cursor, id, bytes, false);
  switch (peel.end) {
    case TagPeel::End::Commit: return peel.id;
    case TagPeel::End::Missing:
      return make_error(format_message("An object with id {} could not be found", peel.id.to_hex()));
    case TagPeel::End::Unreadable:
      return make_error(format_message("Could not read object {}: {}", peel.id.to_hex(), cursor.failure()));
    case TagPeel::End::LoopsBack:
      return make_error(format_message("Object named {} is a tag whose chain of tags comes back to it",
                                       peel.id.to_hex()));
    case TagPeel::End::OtherKind: break;
  }
  return make_error(format_message("Object named {} was supposed to be of kind commit, but was kind {}.",
                                   peel.id.to_hex(), object_kind_name(peel.type)));
}

}  // namespace

Result<ObjectId> resolve_head_commit(const Repository& repo) {
  // git refuses a damaged packed-refs file whether or not HEAD's branch is in it.
  if (auto checked = check_packed_refs(repo); !checked) return make_error(checked.error());
  git_repository* r = repo.handle();
  git_reference* raw_head = nullptr;
  if (int code = git_reference_lookup(&raw_head, r, "HEAD"); code != 0) {
    return make_error(reference_read_error(repo, code, "HEAD"));
  }
  const detail::OwnedReference head(raw_head);
  ObjectId target;
  if (git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC) {
    std::string name = git_reference_symbolic_target(head.get());
    const int code = resolve_reference(repo, name, target);
    if (code == GIT_ENOTFOUND) {
      if (name.rfind("refs/heads/", 0) == 0) {
        return make_error(format_message("Branch '{}' does not have any commits", name));
      }
      return make_error(format_message("The reference '{}' did not exist", name));
    }
    if (code != 0) return make_error(reference_read_error(repo, code, name));
  } else {
    target = ObjectId::from_raw(git_reference_target(head.get())->id);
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

}  // namespace lorvo::git
