// The program reads local repositories and never makes a network connection,
// so the git library is linked as if built without SSH, TLS and Kerberos: the
// functions below stand in for the library's own SSH transport, mbedTLS stream
// and Negotiate authentication. Linked as an object ahead of the library's
// archive, they keep the linker from taking those members from it, and with
// them libssh2, OpenSSL's libcrypto, mbedTLS's TLS and X.509 libraries and
// Kerberos (of which no static archive exists). That spares every run loading
// and relocating them, and their set-up: entropy gathering, the system's
// certificate authorities parsed, OpenSSL's tables filled and emptied again.
//
// Every stand-in fails closed: set-up succeeds doing nothing, and anything
// that would connect or authenticate fails with a reason. A library version
// whose members differ fails to link rather than linking these half-way.

#include <git2.h>
#include <git2/sys/stream.h>
#include <git2/sys/transport.h>

namespace {

constexpr char kNoSsh[] = "This program makes no network connections: SSH transports are refused";
constexpr char kNoTls[] = "This program makes no network connections: TLS streams are refused";
constexpr char kNoNegotiate[] = "This program makes no network connections: Negotiate authentication is refused";

}  // namespace

extern "C" {

// ssh:// remotes (the library's transports/ssh.c).
int git_transport_ssh_global_init() { return 0; }

int git_smart_subtransport_ssh(git_smart_subtransport** out, git_transport* /*owner*/, void* /*param*/) {
  *out = nullptr;
  git_error_set_str(GIT_ERROR_SSH, kNoSsh);
  return GIT_ERROR;
}

int git_transport_ssh_with_paths(git_transport** out, git_remote* /*owner*/, void* /*payload*/) {
  *out = nullptr;
  git_error_set_str(GIT_ERROR_SSH, kNoSsh);
  return GIT_ERROR;
}

// https:// remotes (streams/mbedtls.c): the stream is refused before any socket
// is opened, and no certificate location can be set.
int git_mbedtls_stream_global_init() { return 0; }

int git_mbedtls__set_cert_location(const char* /*file*/, const char* /*path*/) {
  git_error_set_str(GIT_ERROR_SSL, kNoTls);
  return GIT_ERROR;
}

int git_mbedtls_stream_new(git_stream** out, const char* /*host*/, const char* /*port*/) {
  *out = nullptr;
  git_error_set_str(GIT_ERROR_SSL, kNoTls);
  return GIT_ERROR;
}

int git_mbedtls_stream_wrap(git_stream** out, git_stream* /*in*/, const char* /*host*/) {
  *out = nullptr;
  git_error_set_str(GIT_ERROR_SSL, kNoTls);
  return GIT_ERROR;
}

// Negotiate (Kerberos) authentication over HTTP (transports/auth_negotiate.c):
// its context is never made.
int git_http_auth_negotiate(void** out, const void* /*url*/) {
  *out = nullptr;
  git_error_set_str(GIT_ERROR_NET, kNoNegotiate);
  return GIT_ERROR;
}

}  // extern "C"
