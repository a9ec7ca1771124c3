#include <arpa/inet.h>
#include <git2.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cerrno>
#include <cstdint>
#include <string>

#include "git_fixture.h"
#include "lorvo/git/repository.h"

using lorvo::git::open_repository;
using lorvo::testing::GitFixture;

namespace {

// A listening socket on the loopback address, on a port the system picks.
struct Listener {
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port = ntohs(address.sin_port);
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  // Whether anything connected since the socket began to listen.
  bool was_reached() const {
    const int client = ::accept(fd, nullptr, nullptr);
    if (client < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    ::close(client);
    return true;
  }
  int fd = -1;
  int port = 0;
};

// Allocations made while one of these lives are not reported as leaks.
struct LeaksIgnored {
#if defined(__SANITIZE_ADDRESS__)
  LeaksIgnored() { __lsan_disable(); }
  ~LeaksIgnored() { __lsan_enable(); }
#endif
};

}  // namespace

// The library is linked without its network code: an https:// or ssh:// remote
// fails with the refusal before any connection is made, where the library's
// own code would have connected (and, for TLS, reached code never set up).
TEST(NetworkRefused, RemotesFailBeforeConnecting) {
  // Opening a repository sets the library up.
  GitFixture fx;
  fx.init("repo");
  ASSERT_TRUE(open_repository(fx.path("repo")));

  Listener listener;
  ASSERT_NE(listener.port, 0) << "no loopback socket";
  const std::string port = std::to_string(listener.port);
  struct Case {
    std::string url;
    std::string refusal;
  } cases[] = {
      {"https://127.0.0.1:" + port + "/none.git", "TLS streams are refused"},
      {"ssh://git@127.0.0.1:" + port + "/none.git", "SSH transports are refused"},
      {"git@127.0.0.1:none.git", "SSH transports are refused"},
  };
  for (const Case& c : cases) {
    // Detached: no configuration is read (the library leaks while looking for
    // url.*.insteadOf entries that do not match).
    git_remote* remote = nullptr;
    ASSERT_EQ(git_remote_create_detached(&remote, c.url.c_str()), 0) << c.url;
    int connected = 0;
    {
      // The library leaks the smart transport's lists when its SSH part cannot be
      // made; that path is the library's, and only ours to take here.
      const LeaksIgnored ignored;
      connected = git_remote_connect(remote, GIT_DIRECTION_FETCH, nullptr, nullptr, nullptr);
    }
    const git_error* error = git_error_last();
    const std::string text = error && error->message ? error->message : "";
    git_remote_free(remote);
    EXPECT_LT(connected, 0) << c.url;
    EXPECT_NE(text.find(c.refusal), std::string::npos) << c.url << ": " << text;
    EXPECT_FALSE(listener.was_reached()) << c.url;
  }

  // The listener does see a connection when one is made.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(listener.port));
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(listener.was_reached());
  ::close(client);
}
