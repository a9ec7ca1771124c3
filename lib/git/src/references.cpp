#include "lorvo/git/references.h"

#include <git2.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <unordered_map>
#include <unordered_set>

#include "lorvo/format_message.h"
#include "lorvo/git/commit.h"
#include "lorvo/git/object_cursor.h"
#include "lorvo/unicode.h"

namespace lorvo::git {

namespace {

bool all_upper(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
  return true;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

constexpr std::string_view kBadHeader = "The header could not be parsed, even though first line started with '#'";

std::string packed_refs_path(const Repository& repo) {
  return std::string(git_repository_commondir(repo.handle())) + "packed-refs";
}

// A first line that starts with '#' must be the traits header, ended by a line
// break, as git writes it ("# pack-refs with: peeled fully-peeled sorted ").
// The library skips any comment line there; git refuses the file, and so do we.
bool has_bad_header(const Repository& repo) {
  std::ifstream in(packed_refs_path(repo), std::ios::binary);
  if (!in || in.peek() != '#') return false;
  std::string first;
  std::getline(in, first);
  return in.eof() || first.rfind("# pack-refs with:", 0) != 0;
}

// libgit2 says little about why packed-refs is unusable; tell the cases apart
// by looking at the file ourselves.
std::string packed_refs_error(const Repository& repo) {
  std::ifstream in(packed_refs_path(repo), std::ios::binary);
  if (!in) return "The buffer could not be opened or read";
  std::string first;
  std::getline(in, first);
  if (!first.empty() && first[0] == '#') return std::string(kBadHeader);
  return "The packed-refs file did not have a header or wasn't sorted and could not be iterated";
}

bool mentions_packed_refs() {
  const git_error* err = git_error_last();
  return err && err->message && std::strstr(err->message, "packed") != nullptr;
}

// Reads each commit of the branch walks once, however many branches reach it.
class CommitGraph {
 public:
  CommitGraph(std::shared_ptr<ObjectStore> store, git_odb* odb, ObjectIdSet shallow)
      : cursor_(std::move(store), odb), shallow_(std::move(shallow)) {}

  std::int64_t count_from(const ObjectId& start) {
    ++epoch_;
    std::uint32_t first = node_of(start);
    load(first);
    if (!nodes_[first].ok) return 0;  // a walk cannot start from what is not a readable commit
    std::vector<std::uint32_t> queue{first};
    nodes_[first].mark = epoch_;
    std::int64_t count = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      std::uint32_t n = queue[head];
      ++count;
      load(n);
      // Copy the indices: node_of may grow nodes_ while we queue them.
      for (std::size_t k = 0; k < nodes_[n].parents.size(); ++k) {
        std::uint32_t p = nodes_[n].parents[k];
        if (nodes_[p].mark != epoch_) {
          nodes_[p].mark = epoch_;
          queue.push_back(p);
        }
      }
    }
    return count;
  }

  std::optional<std::int64_t> time_of(const ObjectId& id) {
    std::uint32_t n = node_of(id);
    load(n);
    if (!nodes_[n].ok) return std::nullopt;
    return nodes_[n].time;
  }

 private:
  struct Node {
    ObjectId id;
    std::vector<std::uint32_t> parents;
    std::int64_t time = 0;
    std::uint64_t mark = 0;
    bool loaded = false;
    bool ok = false;
  };

  std::uint32_t node_of(const ObjectId& id) {
    auto [it, inserted] = index_.try_emplace(id, static_cast<std::uint32_t>(nodes_.size()));
    if (inserted) {
      nodes_.emplace_back();
      nodes_.back().id = id;
    }
    return it->second;
  }

  void load(std::uint32_t n) {
    if (nodes_[n].loaded) return;
    nodes_[n].loaded = true;
    std::string error;
    auto parsed = read_commit(cursor_, nodes_[n].id, buffer_, false, error);
    if (!parsed) return;
    std::vector<std::uint32_t> parents;
    parents.reserve(parsed->parents.size());
    if (!shallow_.contains(nodes_[n].id)) {
      for (const ObjectId& p : parsed->parents) parents.push_back(node_of(p));
    }
    nodes_[n].parents = std::move(parents);
    nodes_[n].time = parsed->committer ? signature_time(*parsed->committer) : 0;
    nodes_[n].ok = true;
  }

  ObjectCursor cursor_;
  ObjectIdSet shallow_;
  std::unordered_map<ObjectId, std::uint32_t, ObjectIdHash> index_;
  std::vector<Node> nodes_;
  std::uint64_t epoch_ = 0;
  std::string buffer_;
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
  if (has_bad_header(repo)) return make_error(std::string(kBadHeader));
  git_reference_iterator* iter = nullptr;
  if (git_reference_iterator_new(&iter, repo.handle()) != 0) return make_error(packed_refs_error(repo));
  std::vector<ListedReference> refs;
  git_reference* ref = nullptr;
  int code;
  bool first = true;
  while ((code = git_reference_next(&ref, iter)) == 0) {
    first = false;
    std::string_view name = git_reference_name(ref);
    if (starts_with(name, prefix)) {
      ListedReference listed;
      listed.full_name = std::string(name);
      if (git_reference_type(ref) == GIT_REFERENCE_SYMBOLIC) {
        listed.symbolic = true;
        listed.symbolic_target = git_reference_symbolic_target(ref);
      } else if (const git_oid* oid = git_reference_target(ref)) {
        listed.target = ObjectId::from_raw(oid->id);
      }
      refs.push_back(std::move(listed));
    }
    git_reference_free(ref);
  }
  git_reference_iterator_free(iter);
  if (code != GIT_ITEROVER && first && git_error_last() && git_error_last()->klass == GIT_ERROR_REFERENCE) {
    // The packed references are read when the first entry is asked for.
    return make_error(packed_refs_error(repo));
  }
  std::sort(refs.begin(), refs.end(),
            [](const ListedReference& a, const ListedReference& b) { return a.full_name < b.full_name; });
  return refs;
}

Result<std::vector<RefRecord>> read_refs(const Repository& repo) {
  auto refs = list_references(repo, "refs/");
  if (!refs) return make_error(refs.error());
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

Result<std::vector<BranchRecord>> read_branches(const Repository& repo, const BranchColumns& columns) {
  auto locals = list_references(repo, "refs/heads/");
  if (!locals) return make_error(locals.error());
  auto remotes = list_references(repo, "refs/remotes/");
  if (!remotes) return make_error(remotes.error());

  std::optional<std::string> head_referent;
  git_reference* head = nullptr;
  if (int code = git_reference_lookup(&head, repo.handle(), "HEAD"); code != 0) {
    return make_error(reference_read_error(repo, code, "HEAD"));
  }
  if (git_reference_type(head) == GIT_REFERENCE_SYMBOLIC) {
    std::string target = git_reference_symbolic_target(head);
    git_reference* referent = nullptr;
    int code = git_reference_lookup(&referent, repo.handle(), target.c_str());
    if (code == 0) {
      head_referent = target;
      git_reference_free(referent);
    } else if (code != GIT_ENOTFOUND) {
      git_reference_free(head);
      return make_error(reference_read_error(repo, code, target));
    }
  }
  git_reference_free(head);

  auto odb = repo.odb();
  if (!odb) return make_error(odb.error());
  CommitGraph graph(repo.object_store(), *odb, read_shallow_commits(repo));
  std::vector<BranchRecord> records;
  records.reserve(locals->size() + remotes->size());
  for (auto* list : {&*locals, &*remotes}) {
    for (const ListedReference& ref : *list) {
      BranchRecord record;
      record.name = unicode::to_valid_utf8(ref.full_name);
      record.is_remote = starts_with(ref.full_name, "refs/remotes/");
      record.is_head = head_referent && *head_referent == ref.full_name;
      if (columns.commit_count && !ref.symbolic) record.commit_count = graph.count_from(ref.target);
      if (columns.updated) {
        git_reference* live = nullptr;
        git_object* peeled = nullptr;
        if (git_reference_lookup(&live, repo.handle(), ref.full_name.c_str()) == 0) {
          if (git_reference_peel(&peeled, live, GIT_OBJECT_COMMIT) == 0) {
            record.updated = graph.time_of(ObjectId::from_raw(git_object_id(peeled)->id));
            git_object_free(peeled);
          }
          git_reference_free(live);
        }
      }
      records.push_back(std::move(record));
    }
  }
  return records;
}

namespace {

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
                                       id.to_hex(), object_kind_name(type)));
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

}  // namespace lorvo::git
