#include "lorvo/git/repository.h"

#include <git2.h>
#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "lorvo/format_message.h"
#include "lorvo/git/cpu_count.h"
#include "lorvo/git/object_cursor.h"
#include "lorvo/git/object_store.h"
#include "lorvo/git/commit_graph.h"
#include "library_handles.h"
#include "replace_refs.h"

namespace lorvo::git {

namespace {

std::string last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A name such as ".git" or "project.git" is taken as a git directory by itself.
bool looks_like_git_dir(std::string_view path) {
  std::string name = last_component(path);
  if (name == ".git") return true;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.substr(dot + 1) == "git";
}

std::string join_dot_git(const std::string& path) {
  if (path.empty()) return ".git";
  if (path.back() == '/') return path + ".git";
  return path + "/.git";
}

enum class OpenOutcome { Opened, NotRepository, Failed };

std::shared_ptr<git_repository> own(git_repository* repo) {
  return std::shared_ptr<git_repository>(repo, git_repository_free);
}

struct Attempt {
  OpenOutcome outcome = OpenOutcome::Failed;
  std::shared_ptr<git_repository> repo;
  std::string error;
};

std::string map_open_error(int code, const std::string& tried, int saved_errno) {
  const git_error* err = git_error_last();
  std::string message = err && err->message ? err->message : "";
  int klass = err ? err->klass : GIT_ERROR_NONE;
  if (code == GIT_EOWNER) {
    return format_message("The git directory at '{}' is considered unsafe as it's not owned by the current user.",
                          tried);
  }
  if (klass == GIT_ERROR_CONFIG) return "Failed to load the git configuration";
  if (klass == GIT_ERROR_OS) {
    if (saved_errno == EACCES || saved_errno == EPERM || message.find("ermission denied") != std::string::npos) {
      return format_message("Not allowed to handle resource {}: permission denied", debug_string(tried));
    }
    if (saved_errno != 0) {
      return format_message("{} (os error {})", std::strerror(saved_errno), saved_errno);
    }
  }
  return message.empty() ? std::string("Unknown git error") : message;
}

Attempt try_open(const std::string& dir) {
  Attempt attempt;
  git_error_clear();
  errno = 0;
  // The caller decides which directory to try; the library must neither add
  // ".git" nor look upwards.
  git_repository* raw_repo = nullptr;
  int code = git_repository_open_ext(&raw_repo, dir.c_str(),
                                     GIT_REPOSITORY_OPEN_NO_SEARCH | GIT_REPOSITORY_OPEN_NO_DOTGIT, nullptr);
  int saved_errno = errno;
  if (raw_repo) attempt.repo = own(raw_repo);
  if (code == 0) {
    attempt.outcome = OpenOutcome::Opened;
    return attempt;
  }
  const git_error* err = git_error_last();
  if (code == GIT_ENOTFOUND && err && err->klass == GIT_ERROR_CONFIG && err->message &&
      std::strstr(err->message, "safe.directory")) {
    // This libgit2 refuses an unowned git directory with the failed
    // safe.directory lookup's "not found" instead of its ownership error.
    code = GIT_EOWNER;
  } else if (code == GIT_ENOTFOUND) {
    attempt.outcome = OpenOutcome::NotRepository;
    return attempt;
  } else if (err && err->klass == GIT_ERROR_REPOSITORY && err->message &&
             std::strstr(err->message, "` file at '") && std::strstr(err->message, "' is malformed")) {
    // A ".git" file without a "gitdir:" line names no git directory: not a repository.
    attempt.outcome = OpenOutcome::NotRepository;
    return attempt;
  }
  attempt.outcome = OpenOutcome::Failed;
  attempt.error = map_open_error(code, dir, saved_errno);
  return attempt;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Our default cache of delta bases: what the diff walk's workers leave. Each
// worker holds a few MiB of its own, so where the walk runs on fewer CPUs the
// same memory keeps more bases: 32 MiB on eight CPUs or more, 46 MiB on one.
std::size_t default_delta_base_cache() {
  constexpr unsigned kFullWidth = 8;
  const unsigned cpus = std::min(usable_cpu_count(), kFullWidth);
  return kDefaultDeltaBaseCache + (kFullWidth - cpus) * (std::size_t{2} << 20);
}

struct StoreSettings {
  std::size_t cache_budget = 0;
  bool use_replace_refs = true;
  bool use_commit_graph = true;
};

// core.deltaBaseCacheLimit, with our default when unset or unreadable, and
// core.useReplaceRefs (on unless set to false).
StoreSettings read_store_settings(git_repository* repo) {
  StoreSettings settings;
  settings.cache_budget = default_delta_base_cache();
  git_config* raw_config = nullptr;
  if (git_repository_config_snapshot(&raw_config, repo) != 0) return settings;
  const detail::OwnedConfig config(raw_config);
  std::int64_t limit = 0;
  if (git_config_get_int64(&limit, config.get(), "core.deltaBaseCacheLimit") == 0 && limit >= 0) {
    settings.cache_budget = static_cast<std::size_t>(limit);
  }
  int use = 1;
  if (git_config_get_bool(&use, config.get(), "core.useReplaceRefs") == 0) settings.use_replace_refs = use != 0;
  use = 1;
  if (git_config_get_bool(&use, config.get(), "core.commitGraph") == 0) settings.use_commit_graph = use != 0;
  return settings;
}

}  // namespace

// The library's network code is left out at link time (lib/git/link/network_stand_ins.cpp).
void ensure_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    git_libgit2_init();
    // Objects are read once per query and kept by the reader that needs them;
    // the library's own cache and the re-hashing of every object read only
    // cost time here (git itself does not re-hash on read either).
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
    git_libgit2_opts(GIT_OPT_ENABLE_CACHING, 0);
  });
}

// The store of one git directory, made when first wanted and dropped on
// release; shared by every handle `reopen` makes.
struct Repository::StoreSlot {
  std::mutex mutex;
  std::shared_ptr<ObjectStore> store;
  std::string common_dir;
  std::string objects_dir;
  std::size_t cache_budget = kDefaultDeltaBaseCache;
  bool use_replace_refs = true;
  bool use_commit_graph = true;
  bool replaced = false;  // the store reads some objects in place of others
  bool graph_opened = false;
  std::shared_ptr<const CommitGraphs> graph;

  std::shared_ptr<ObjectStore> get() {
    std::lock_guard lock(mutex);
    return get_locked();
  }

  std::shared_ptr<ObjectStore> get_locked() {
    if (!store) {
      auto made = std::make_shared<ObjectStore>(objects_dir, cache_budget);
      // Read afresh with each store, as git reads them with each command;
      // GIT_NO_REPLACE_OBJECTS turns them off whatever its value.
      replaced = false;
      if (use_replace_refs && !std::getenv("GIT_NO_REPLACE_OBJECTS")) {
        auto replacements = detail::read_replace_refs(common_dir);
        replaced = !replacements.empty();
        made->set_replacements(std::move(replacements));
      }
      store = std::move(made);
      graph_opened = false;
      graph.reset();
    }
    return store;
  }

  std::shared_ptr<const CommitGraphs> commit_graph() {
    std::lock_guard lock(mutex);
    get_locked();
    if (!graph_opened) {
      graph_opened = true;
      // Where git itself leaves the graph aside, so do we: its parents would
      // not be the ones the objects say once replaced or grafted, and a shallow
      // clone's edge commits have parents it never fetched.
      if (use_commit_graph && !replaced && !has_grafts() && !is_shallow()) {
        graph = CommitGraphs::open(objects_dir);
      }
    }
    return graph;
  }

  bool has_grafts() const {
    const char* named = std::getenv("GIT_GRAFT_FILE");
    const std::string path = named && *named ? std::string(named) : common_dir + "info/grafts";
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  bool is_shallow() const {
    struct stat st;
    return ::stat((common_dir + "shallow").c_str(), &st) == 0 && st.st_size > 0;
  }
};

namespace {

// What the library reads on its own (peeling a reference, for one) comes from
// our packs too: the library's own pack reading has fewer checks, and must not
// reach a pack our reader refused.
struct StoreBackend {
  git_odb_backend parent;  // first: the library hands back a pointer to it
  std::function<std::shared_ptr<ObjectStore>()> store;
  std::mutex mutex;

  static StoreBackend* of(git_odb_backend* backend) { return reinterpret_cast<StoreBackend*>(backend); }

  // Answers the type, or GIT_ENOTFOUND when there is no copy at all, or
  // GIT_ERROR with the reason set when every copy is damaged.
  static int read_bytes(git_odb_backend* backend, const git_oid* oid, std::string& bytes) {
    StoreBackend* self = of(backend);
    std::lock_guard lock(self->mutex);
    ObjectCursor cursor(self->store(), nullptr);
    const ObjectId id = ObjectId::from_raw(oid->id);
    const int type = cursor.read(id, bytes);
    if (type > 0) return type;
    if (cursor.failure() == kObjectMissing) return GIT_ENOTFOUND;
    const std::string why = format_message("Could not read object {}: {}", id.to_hex(), cursor.failure());
    git_error_set_str(GIT_ERROR_ODB, why.c_str());
    return GIT_ERROR;
  }
  static int read(void** data, std::size_t* size, git_object_t* type, git_odb_backend* backend, const git_oid* oid) {
    std::string bytes;
    const int found = read_bytes(backend, oid, bytes);
    if (found <= 0) return found;
    void* buffer = git_odb_backend_data_alloc(backend, bytes.size());
    if (!buffer) return -1;
    std::memcpy(buffer, bytes.data(), bytes.size());
    *data = buffer;
    *size = bytes.size();
    *type = static_cast<git_object_t>(found);
    return 0;
  }
  static int exists(git_odb_backend* backend, const git_oid* oid) {
    std::string bytes;
    return read_bytes(backend, oid, bytes) != GIT_ENOTFOUND ? 1 : 0;
  }
  static void free(git_odb_backend* backend) { delete of(backend); }
};

}  // namespace

// Gives the library a database of the packs left to it and our reader for
// the rest, loose objects included, in place of its own.
void Repository::replace_library_odb() const {
  auto store = object_store();
  auto fallback = store->open_fallback();
  if (!fallback) return;
  const detail::OwnedOdb odb(*fallback);  // the repository takes its own reference
  auto* backend = new StoreBackend();
  git_odb_init_backend(&backend->parent, GIT_ODB_BACKEND_VERSION);
  backend->parent.read = &StoreBackend::read;
  backend->parent.exists = &StoreBackend::exists;
  backend->parent.free = &StoreBackend::free;
  std::weak_ptr<StoreSlot> slot = store_;
  backend->store = [slot] {
    auto live = slot.lock();
    return live ? live->get() : nullptr;
  };
  // Above the packs left to the library: most objects are ours to read.
  if (git_odb_add_backend(odb.get(), &backend->parent, 1000) != 0) {
    delete backend;
    return;
  }
  git_repository_set_odb(handle_.get(), odb.get());
}

Repository::Repository(std::shared_ptr<git_repository> handle, std::string path_text)
    : Repository(std::move(handle), std::move(path_text), std::make_shared<StoreSlot>()) {}

// The fallback odb belongs to one library handle: copies of a Repository share
// it, a reopened handle (another thread's) makes its own.
struct Repository::FallbackSlot {
  std::mutex mutex;
  detail::OwnedOdb odb;
};

Repository::Repository(std::shared_ptr<git_repository> handle, std::string path_text, std::shared_ptr<StoreSlot> slot)
    : handle_(std::move(handle)),
      path_text_(std::move(path_text)),
      store_(std::move(slot)),
      fallback_(std::make_shared<FallbackSlot>()) {
  {
    std::lock_guard lock(store_->mutex);
    if (store_->objects_dir.empty()) {
      const char* common = git_repository_commondir(handle_.get());
      store_->common_dir = common ? common : "";
      store_->objects_dir = store_->common_dir + "objects";
      const StoreSettings settings = read_store_settings(handle_.get());
      store_->cache_budget = settings.cache_budget;
      store_->use_replace_refs = settings.use_replace_refs;
      store_->use_commit_graph = settings.use_commit_graph;
    }
  }
  replace_library_odb();
}

std::shared_ptr<ObjectStore> Repository::object_store() const { return store_->get(); }

void Repository::release_object_store() const {
  std::lock_guard lock(store_->mutex);
  store_->store.reset();
  store_->graph.reset();
  store_->graph_opened = false;
}

std::shared_ptr<const CommitGraphs> Repository::commit_graph() const { return store_->commit_graph(); }

Result<Repository> Repository::reopen() const {
  ensure_library();
  const char* dir = git_repository_path(handle_.get());
  git_repository* repo = nullptr;
  if (!dir || git_repository_open_ext(&repo, dir, GIT_REPOSITORY_OPEN_NO_SEARCH | GIT_REPOSITORY_OPEN_NO_DOTGIT,
                                      nullptr) != 0) {
    return make_error(last_error_text("Could not reopen the repository"));
  }
  return Repository(own(repo), path_text_, store_);
}

Result<git_odb*> Repository::odb() const {
  std::shared_ptr<ObjectStore> store = object_store();
  std::lock_guard lock(fallback_->mutex);
  if (!fallback_->odb) {
    // Not the library's own database of this repository: that one reads every
    // pack, the ones our reader refused included.
    auto made = store->open_fallback();
    if (!made) return make_error(made.error());
    fallback_->odb.reset(*made);
  }
  return fallback_->odb.get();
}

Result<Repository> open_repository(const std::string& path) {
  ensure_library();
  auto not_repository = [&] { return format_message("\"{}\" does not appear to be a git repository", path); };
  if (looks_like_git_dir(path)) {
    Attempt a = try_open(path);
    if (a.outcome == OpenOutcome::Opened) return Repository(std::move(a.repo), path);
    if (a.outcome == OpenOutcome::NotRepository) return make_error(not_repository());
    return make_error(a.error);
  }
  std::string dot_git = join_dot_git(path);
  if (exists(dot_git)) {
    Attempt a = try_open(dot_git);
    if (a.outcome == OpenOutcome::Opened) {
      // A ".git" file names the git directory elsewhere; show the one the library read.
      struct stat st;
      if (::stat(dot_git.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::string dir = git_repository_path(a.repo.get());
        if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return Repository(std::move(a.repo), dir);
      }
      return Repository(std::move(a.repo), dot_git);
    }
    if (a.outcome == OpenOutcome::Failed) return make_error(a.error);
  }
  // The empty path names the current directory, which may itself be a bare repository.
  Attempt b = try_open(path.empty() ? std::string(".") : path);
  if (b.outcome == OpenOutcome::Opened) return Repository(std::move(b.repo), path);
  if (b.outcome == OpenOutcome::NotRepository) return make_error(not_repository());
  return make_error(b.error);
}

Result<std::vector<Repository>> open_repositories(const std::vector<std::string>& paths) {
  std::vector<Repository> opened;
  opened.reserve(paths.size());
  for (const std::string& path : paths) {
    auto repo = open_repository(std::string(path));
    if (!repo) return make_error(std::move(repo.error()));  // `opened` releases its handles here
    opened.push_back(std::move(*repo));
  }
  return opened;
}

std::unique_ptr<ObjectCursor> make_cursor(const Repository& repo) {
  auto fallback = repo.odb();
  auto cursor = std::make_unique<ObjectCursor>(repo.object_store(), fallback ? *fallback : nullptr);
  if (!fallback) cursor->set_fallback_error(fallback.error());
  return cursor;
}

}  // namespace lorvo::git
