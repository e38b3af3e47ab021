// File-system helpers over POSIX calls, so every failure carries the errno it came from.
#include "platform/fs.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/fd.h"

namespace platform {
namespace {

types::Failure os_failure(int err) { return types::fail(os_error_text(err)); }

// Length of the valid UTF-8 sequence starting at s[i], or 0 when none starts there. When 0,
// `consumed` is the length of the maximal subpart (a valid prefix that was cut off), at least 1.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& consumed) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  consumed = 1;
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) return 0;
    const std::uint8_t b = byte(i + k);
    const std::uint8_t min = k == 1 ? lo : 0x80;
    const std::uint8_t max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    consumed = k + 1;
  }
  return need;
}

}  // namespace

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in `buf`.
  const char* msg = ::strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

std::string os_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }

types::Result<std::string> read_text_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_failure(errno);
  std::string data;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(static_cast<std::size_t>(st.st_size));
  }
  // Read until EOF rather than trusting the size: the file may change while we read it.
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);  // a folder fails here with EISDIR
    }
    if (n == 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(data)) return types::fail("stream did not contain valid UTF-8");
  return data;
}

types::Status write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path dir = path.parent_path();
  // The temporary ends in ".tmp" so a leftover one is never taken for a ".json" record. Its
  // name is short and fixed in length: any name the target may have, it may have too.
  std::string suffix(16, '0');
  {
    unsigned char rnd[8];
    if (sodium_init() < 0) {
      // only fails without any random source; randombytes_buf then aborts by itself
    }
    randombytes_buf(rnd, sizeof rnd);
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t k = 0; k < sizeof rnd; ++k) {
      suffix[2 * k] = kHex[rnd[k] >> 4];
      suffix[2 * k + 1] = kHex[rnd[k] & 0xF];
    }
  }
  const std::filesystem::path tmp = dir / ("." + suffix + ".tmp");

  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return os_failure(errno);

  const auto fail_and_clean = [&](int err) -> types::Status {
    ::unlink(tmp.c_str());
    return os_failure(err);
  };

  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_and_clean(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail_and_clean(errno);
  if (fd.close_now() != 0) return fail_and_clean(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail_and_clean(errno);

  // Make the rename itself durable; a failure here does not undo the completed replacement.
  const std::string dir_name = dir.empty() ? std::string(".") : dir.string();
  Fd dir_fd(::open(dir_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return types::ok_status();
}

// mkdir itself, parents first when they are missing, so the failure is the system's own
// (an existing file in the way gives EEXIST, not a synthesized code).
types::Status create_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return types::ok_status();
  if (::mkdir(dir.c_str(), 0777) == 0) return types::ok_status();
  int err = errno;
  if (err == ENOENT) {
    const auto parent = dir.parent_path();
    if (parent != dir && !parent.empty()) {
      if (auto made = create_dirs(parent); !made) return made;
      if (::mkdir(dir.c_str(), 0777) == 0) return types::ok_status();
      err = errno;
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return types::ok_status();
  return os_failure(err);
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // Fast path over runs of ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed;
    const std::size_t len = utf8_sequence(bytes, i, consumed);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed;
    const std::size_t len = utf8_sequence(bytes, i, consumed);
    if (len == 0) {
      out.append(kReplacement);
      i += consumed;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace platform
