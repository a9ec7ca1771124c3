#pragma once
// Builds small git repositories with the git command for tests: fixed names,
// e-mails and dates, and a private HOME so no user configuration leaks in.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace lorvo::testing {

inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// A file's bytes as they are on the disk.
inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces a file's bytes, also where git left it read-only (packs and indexes).
inline void overwrite_file(const std::string& path, const std::string& bytes) {
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One HOME for the whole test process, set before the git library first reads it.
inline const std::string& isolated_home() {
  struct Home {
    std::string dir;
    Home() {
      char pattern[] = "/tmp/lorvo-home-XXXXXX";
      const char* made = ::mkdtemp(pattern);
      if (!made) throw std::runtime_error("mkdtemp failed");
      dir = made;
      ::setenv("HOME", dir.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (dir + "/.config").c_str(), 1);
      ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    }
    ~Home() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  static const Home home;
  return home.dir;
}

// A folder of the test's own under /tmp, removed afterwards with all it holds, also
// where a test took its write permission away.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class GitFixture {
 public:
  GitFixture() : dir_("lorvo-git"), root_(dir_.path()) { isolated_home(); }
  GitFixture(const GitFixture&) = delete;
  GitFixture& operator=(const GitFixture&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // Runs `git <args>` inside root/dir; answers its standard output. Throws on a
  // non-zero exit unless `allow_failure`.
  std::string git(const std::string& dir, const std::string& args, bool allow_failure = false) const {
    return shell("cd " + shell_quote(path(dir)) + " && git " + args, allow_failure);
  }

  std::string shell(const std::string& command, bool allow_failure = false) const {
    std::string env = "HOME=" + shell_quote(isolated_home()) +
                      " GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME='Ada Author' GIT_AUTHOR_EMAIL=ada@example.com"
                      " GIT_COMMITTER_NAME='Cy Committer' GIT_COMMITTER_EMAIL=cy@example.com"
                      " GIT_AUTHOR_DATE=" + shell_quote(date_) + " GIT_COMMITTER_DATE=" + shell_quote(date_) + " ";
    std::string full = "export " + env + "; " + command + " 2>/dev/null";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed");
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    int status = ::pclose(pipe);
    if (!allow_failure && status != 0) throw std::runtime_error("command failed: " + command);
    return out;
  }

  std::string init(const std::string& dir, bool bare = false) const {
    std::filesystem::create_directories(path(dir));
    git(dir, std::string("-c init.defaultBranch=main init -q") + (bare ? " --bare" : ""));
    return path(dir);
  }

  void write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path p = path(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  // Stages everything in dir and commits at `seconds` (UTC); answers the new id.
  std::string commit(const std::string& dir, const std::string& message, long long seconds) {
    set_date(seconds);
    git(dir, "add -A");
    write(".msg", message);
    git(dir, "commit -q --allow-empty -F " + shell_quote(path(".msg")));
    return rev_parse(dir, "HEAD");
  }

  // The same as `commit`, by another author: "Ada Lovelace" writes as Ada@example.com.
  std::string commit_by(const std::string& dir, const std::string& author, const std::string& message,
                        long long seconds) {
    set_date(seconds);
    git(dir, "add -A");
    git(dir, "commit -q -m " + shell_quote(message) + " --author=" +
                 shell_quote(author + " <" + author.substr(0, author.find(' ')) + "@example.com>"));
    return rev_parse(dir, "HEAD");
  }

  std::string rev_parse(const std::string& dir, const std::string& rev) const {
    std::string out = git(dir, "rev-parse " + rev);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // Where the loose object `id` of the work tree `dir` is stored.
  std::string loose_object_path(const std::string& dir, const std::string& id) const {
    return path(dir + "/.git/objects/" + id.substr(0, 2) + "/" + id.substr(2));
  }

  void set_date(long long seconds, const std::string& zone = "+0000") { date_ = std::to_string(seconds) + " " + zone; }

  static std::vector<std::string> lines(const std::string& text) { return split(text, '\n'); }

  // The pieces between separators; a separator at the very end starts no piece.
  static std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find(separator, start);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }

 private:
  TempDir dir_;
  const std::string root_;
  std::string date_ = "1700000000 +0000";
};

}  // namespace lorvo::testing
