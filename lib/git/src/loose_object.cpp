#include "loose_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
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

// The compressed bytes are read a piece at a time: a loose object is never
// held whole in both its forms, and its file's size is only ever compared.
constexpr std::size_t kReadPiece = std::size_t{256} << 10;
// zlib counts what it is handed in 32 bits: larger objects go through in steps.
constexpr std::uint64_t kMaxInflateStep = std::numeric_limits<uInt>::max();

// The file's bytes, handed to zlib a piece at a time.
struct Input {
  int fd;
  std::string& piece;
  bool ended = false;
  int error = 0;           // errno of a failed read
  std::uint64_t taken = 0;  // bytes read so far

  // Gives the stream more input when it has none left; false once the file is used up.
  bool refill(z_stream& stream) {
    if (stream.avail_in != 0) return true;
    while (!ended) {
      const ssize_t got = ::read(fd, piece.data(), piece.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error = errno;
      if (got <= 0) {
        ended = true;  // a file that shrank beside us reads as cut short
        break;
      }
      taken += static_cast<std::uint64_t>(got);
      stream.next_in = reinterpret_cast<unsigned char*>(piece.data());
      stream.avail_in = static_cast<uInt>(got);
      return true;
    }
    return false;
  }
};

// zlib's code for "no more input", which ends a stream cut short.
constexpr int kInputUsedUp = Z_BUF_ERROR;

struct Inflater {
  z_stream stream{};
  Inflater() {
    if (inflateInit(&stream) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&stream); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates into `out` from `written` on until `room` bytes are there, the
  // stream ends or it cannot go on (damaged, or the file used up); answers
  // zlib's last code. Every turn either takes input or gives output, so no
  // stream can make it spin.
  int fill(unsigned char* out, std::uint64_t room, std::uint64_t& written, Input& input) {
    int code = Z_OK;
    while (written < room) {
      if (!input.refill(stream)) return kInputUsedUp;
      stream.next_out = out + written;
      const uInt step = static_cast<uInt>(std::min(room - written, kMaxInflateStep));
      stream.avail_out = step;
      code = inflate(&stream, Z_NO_FLUSH);
      written += step - stream.avail_out;
      if (code == Z_MEM_ERROR) throw std::bad_alloc();
      if (code == Z_STREAM_END) return code;
      if (code == Z_BUF_ERROR && stream.avail_in == 0) continue;  // wants the next piece
      if (code != Z_OK) return code;
    }
    return code;
  }
  std::string broken(int code, const Input& input) const {
    if (input.error != 0) return format_message("the file could not be read: {}", std::strerror(input.error));
    if (code == Z_DATA_ERROR || code == Z_NEED_DICT || code == Z_STREAM_ERROR) {
      return format_message("inflate error: {}", stream.msg ? stream.msg : "corrupt zlib stream");
    }
    return "the zlib stream ends early (short read)";
  }
};

}  // namespace

namespace {

// The open file of a loose object, closed when done with.
struct LooseFile {
  int fd = -1;
  std::uint64_t size = 0;
  ~LooseFile() {
    if (fd >= 0) ::close(fd);
  }
};

LooseOutcome open_loose(const std::string& path, LooseFile& file, std::string& why) {
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return LooseOutcome::Absent;
    why = format_message("could not open {}: {}", path, std::strerror(errno));
    return LooseOutcome::Damaged;
  }
  struct stat st;
  if (::fstat(file.fd, &st) != 0) {
    why = format_message("could not read {}: {}", path, std::strerror(errno));
    return LooseOutcome::Damaged;
  }
  if (!S_ISREG(st.st_mode)) {
    why = format_message("{} is not a regular file", path);
    return LooseOutcome::Damaged;
  }
  file.size = static_cast<std::uint64_t>(st.st_size);
  return LooseOutcome::Read;
}

// Inflates the header and parses it; `head` then holds what was inflated,
// `produced` bytes of it, and `nul` the header's end within it.
LooseOutcome read_header(Inflater& z, Input& input, std::uint64_t file_size, unsigned char (&head)[kMaxHeader],
                         std::uint64_t& produced, const unsigned char*& nul, int& code, int& type,
                         std::uint64_t& size, std::string& why) {
  auto damaged = [&](std::string reason) {
    why = std::move(reason);
    return LooseOutcome::Damaged;
  };
  produced = 0;
  code = z.fill(head, sizeof head, produced, input);
  nul = static_cast<const unsigned char*>(std::memchr(head, 0, static_cast<std::size_t>(produced)));
  if (!nul) {
    if (produced == sizeof head) return damaged("the loose object's header is malformed");
    return damaged(z.broken(code, input));
  }
  const std::size_t header_size = static_cast<std::size_t>(nul - head);
  if (!parse_header(std::string_view(reinterpret_cast<const char*>(head), header_size), type, size)) {
    return damaged("the loose object's header is malformed");
  }
  // A size no stream of this length could inflate to is refused before it is allocated.
  if (!plausible_inflated_size(size, file_size)) {
    return damaged(format_message("the header states {} bytes, more than the stream holds", size));
  }
  const std::uint64_t early = produced - header_size - 1;  // body bytes inflated with the header
  if (early > size) return damaged(format_message("the stream holds more bytes than the header's {}", size));
  return LooseOutcome::Read;
}

// Enough of the file for its header: the header is a few dozen bytes inflated.
constexpr std::size_t kHeaderPiece = 512;

}  // namespace

LooseOutcome read_loose_header(const std::string& path, int& type, std::uint64_t& size, std::string& why) {
  LooseFile file;
  if (const LooseOutcome opened = open_loose(path, file, why); opened != LooseOutcome::Read) return opened;
  std::string piece(static_cast<std::size_t>(std::clamp<std::uint64_t>(file.size, 1, kHeaderPiece)), '\0');
  Input input{file.fd, piece};
  Inflater z;
  unsigned char head[kMaxHeader];
  std::uint64_t produced = 0;
  const unsigned char* nul = nullptr;
  int code = Z_OK;
  return read_header(z, input, file.size, head, produced, nul, code, type, size, why);
}

LooseOutcome read_loose_object(const std::string& path, std::string& file, std::string& out, int& type,
                               std::string& why) {
  LooseFile opened;
  if (const LooseOutcome outcome = open_loose(path, opened, why); outcome != LooseOutcome::Read) return outcome;
  const std::uint64_t file_size = opened.size;
  // Sized by the piece, not by the file: the file's size is no promise.
  file.resize(static_cast<std::size_t>(std::clamp<std::uint64_t>(file_size, 1, kReadPiece)));
  Input input{opened.fd, file};

  Inflater z;
  unsigned char head[kMaxHeader];
  std::uint64_t produced = 0;
  const unsigned char* nul = nullptr;
  int code = Z_OK;
  std::uint64_t size = 0;
  if (const LooseOutcome header = read_header(z, input, file_size, head, produced, nul, code, type, size, why);
      header != LooseOutcome::Read) {
    return header;
  }
  const std::uint64_t early = produced - static_cast<std::uint64_t>(nul - head) - 1;
  auto damaged = [&](std::string reason) {
    why = std::move(reason);
    return LooseOutcome::Damaged;
  };

  std::string reason;
  const bool whole = fill_exactly(out, size, [&](char* buffer) {
    auto* bytes = reinterpret_cast<unsigned char*>(buffer);
    std::memcpy(bytes, nul + 1, static_cast<std::size_t>(early));
    std::uint64_t filled = early;
    if (code != Z_STREAM_END) code = z.fill(bytes, size, filled, input);
    if (code != Z_STREAM_END && filled == size) {
      // Exactly full: only the stream's end may follow.
      unsigned char extra;
      std::uint64_t more = 0;
      code = z.fill(&extra, 1, more, input);
      if (more != 0) {
        reason = format_message("the stream holds more bytes than the header's {}", size);
        return false;
      }
    }
    if (code != Z_STREAM_END) {
      reason = z.broken(code, input);
      return false;
    }
    if (filled != size) {
      reason = format_message("the stream holds {} bytes, fewer than the header's {}", filled, size);
      return false;
    }
    // Past the stream's end the file must be used up: a read more is needed
    // only when its size says it is not.
    if (z.stream.avail_in != 0 || (input.taken < file_size && input.refill(z.stream))) {
      reason = "bytes follow the end of the zlib stream";
      return false;
    }
    if (input.error != 0) {
      reason = z.broken(code, input);
      return false;
    }
    return true;
  });
  if (!whole) return damaged(reason.empty() ? format_message("an object of {} bytes cannot be held", size) : reason);
  return LooseOutcome::Read;
}

}  // namespace lorvo::git::detail
