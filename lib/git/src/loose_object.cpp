#include "loose_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "fill_exactly.h"
#include "lorvo/format_message.h"
#include "pack_file.h"

namespace lorvo::git::detail {

namespace {

// The header is the type word, a space, at most twenty digits and a NUL.
constexpr std::size_t kMaxHeader = 32;

int type_code(std::string_view word) {
  if (word == "commit") return kPackCommit;
  if (word == "tree") return kPackTree;
  if (word == "blob") return kPackBlob;
  if (word == "tag") return kPackTag;
  return 0;
}

// "<type> <size>": a known type word and a decimal size without leading zeros.
bool parse_header(std::string_view header, int& type, std::uint64_t& size) {
  const std::size_t space = header.find(' ');
  if (space == std::string_view::npos) return false;
  type = type_code(header.substr(0, space));
  std::string_view digits = header.substr(space + 1);
  if (!type || digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
  size = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || size > (UINT64_MAX - 9) / 10) return false;
    size = size * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

bool read_file(int fd, std::string& file) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  file.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < file.size()) {
    const ssize_t got = ::read(fd, file.data() + done, file.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  file.resize(done);  // a file that shrank beside us reads as cut short
  return true;
}

struct Inflater {
  z_stream stream{};
  Inflater() {
    if (inflateInit(&stream) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&stream); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // One call: with the whole file as input it runs until the output is full,
  // the input is used up or the stream ends, so no loop can spin on it.
  int run(unsigned char* out, std::size_t room) {
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(room);
    const int code = inflate(&stream, Z_FINISH);
    if (code == Z_MEM_ERROR) throw std::bad_alloc();
    return code;
  }
  std::string broken(int code) const {
    if (code == Z_DATA_ERROR || code == Z_NEED_DICT || code == Z_STREAM_ERROR) {
      return format_message("inflate error: {}", stream.msg ? stream.msg : "corrupt zlib stream");
    }
    return "the zlib stream ends early (short read)";
  }
};

}  // namespace

LooseOutcome read_loose_object(const std::string& path, std::string& file, std::string& out, int& type,
                               std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return LooseOutcome::Absent;
    why = format_message("could not open {}: {}", path, std::strerror(errno));
    return LooseOutcome::Damaged;
  }
  const bool read = read_file(fd, file);
  const int error = errno;
  ::close(fd);
  if (!read) {
    why = format_message("could not read {}: {}", path, std::strerror(error));
    return LooseOutcome::Damaged;
  }
  auto damaged = [&](std::string reason) {
    why = std::move(reason);
    return LooseOutcome::Damaged;
  };
  // zlib counts in 32 bits; no loose object git writes comes near that.
  if (file.size() > UINT32_MAX) return damaged("the loose object file is too large");

  Inflater z;
  z.stream.next_in = reinterpret_cast<unsigned char*>(file.data());
  z.stream.avail_in = static_cast<uInt>(file.size());
  unsigned char head[kMaxHeader];
  int code = z.run(head, sizeof head);
  const std::size_t produced = sizeof head - z.stream.avail_out;
  const auto* nul = static_cast<const unsigned char*>(std::memchr(head, 0, produced));
  if (!nul) {
    if (produced == sizeof head) return damaged("the loose object's header is malformed");
    return damaged(z.broken(code));
  }
  std::uint64_t size = 0;
  const std::size_t header_size = static_cast<std::size_t>(nul - head);
  if (!parse_header(std::string_view(reinterpret_cast<const char*>(head), header_size), type, size)) {
    return damaged("the loose object's header is malformed");
  }
  // A size no stream of this length could inflate to is refused before it is allocated.
  if (!plausible_inflated_size(size, file.size())) {
    return damaged(format_message("the header states {} bytes, more than the stream holds", size));
  }
  const std::size_t early = produced - header_size - 1;  // body bytes inflated with the header
  if (early > size) return damaged(format_message("the stream holds more bytes than the header's {}", size));

  std::string reason;
  const bool whole = fill_exactly(out, size, [&](char* buffer) {
    std::memcpy(buffer, nul + 1, early);
    std::size_t filled = early;
    if (code != Z_STREAM_END && size > early) {
      code = z.run(reinterpret_cast<unsigned char*>(buffer) + early, static_cast<std::size_t>(size - early));
      filled = static_cast<std::size_t>(size) - z.stream.avail_out;
    }
    if (code != Z_STREAM_END && filled == size) {
      // Exactly full: only the stream's end may follow.
      unsigned char extra;
      code = z.run(&extra, 1);
      if (z.stream.avail_out == 0) {
        reason = format_message("the stream holds more bytes than the header's {}", size);
        return false;
      }
    }
    if (code != Z_STREAM_END) {
      reason = z.broken(code);
      return false;
    }
    if (filled != size) {
      reason = format_message("the stream holds {} bytes, fewer than the header's {}", filled, size);
      return false;
    }
    if (z.stream.avail_in != 0) {
      reason = "bytes follow the end of the zlib stream";
      return false;
    }
    return true;
  });
  if (!whole) return damaged(reason.empty() ? format_message("an object of {} bytes cannot be held", size) : reason);
  return LooseOutcome::Read;
}

}  // namespace lorvo::git::detail
