// File-system helpers over POSIX calls, so every failure carries the errno it came from.
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/fd.h"

namespace platform {
namespace {

types::Failure os_failure(int err) { return types::fail(os_error_text(err)); }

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

namespace {

// Writes all of `bytes` to `fd`; 0 or the errno of the failed write.
int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The temporary that replaces `path`: in the same folder, named after the target, so the next
// replacement of that file takes over one that a crash left behind. It ends in ".tmp" so a
// leftover is never taken for a ".json" record, and its name is short and fixed in length:
// any name the target may have, it may have too. Two targets whose names hash alike share
// it, which only makes their replacements wait for each other.
std::filesystem::path temporary_for(const std::filesystem::path& path) {
  std::uint64_t h = 0xcbf29ce484222325ULL;  // 64-bit FNV-1a
  const std::string target = path.filename().native();
  for (const char c : target) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".0000000000000000.tmp";
  for (std::size_t k = 0; k < 16; ++k) name[1 + k] = kHex[(h >> (60 - 4 * k)) & 0xF];
  return path.parent_path() / name;
}

// Opens the temporary, creating it when missing, and locks it for this replacement alone.
// Another holder renames or removes it before letting go, so once locked it must still be the
// file at that name; if not, the next one is taken. A crashed holder's lock ends with it.
types::Result<int> lock_temporary(const std::filesystem::path& tmp) {
  for (;;) {
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) return os_failure(errno);
    int rc;
    while ((rc = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) return os_failure(errno);
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) != 0) return os_failure(errno);
    if (::lstat(tmp.c_str(), &named) != 0) {
      if (errno == ENOENT) continue;  // its holder renamed it before letting go
      return os_failure(errno);
    }
    if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) return fd.release();
  }
}

// The one-step replacement of `path`: `fill` writes the new content into the open temporary
// and answers 0 or an errno. Replacements of one file wait for each other on the temporary's
// lock, so their contents never mix.
types::Status replace_file(const std::filesystem::path& path, const std::function<int(int)>& fill) {
  const std::filesystem::path tmp = temporary_for(path);
  auto locked = lock_temporary(tmp);
  if (!locked) return locked.failure();
  Fd fd(*locked);

  // Removed while still locked, so no one else is writing it meanwhile.
  const auto fail_and_clean = [&](int e) -> types::Status {
    ::unlink(tmp.c_str());
    return os_failure(e);
  };

  // A leftover of a crashed replacement may hold more than the new content.
  if (::ftruncate(fd.get(), 0) != 0) return fail_and_clean(errno);
  if (const int e = fill(fd.get()); e != 0) return fail_and_clean(e);
  if (::fsync(fd.get()) != 0) return fail_and_clean(errno);
  // Renamed before the lock goes with the close: a waiting replacement would otherwise empty
  // the temporary under us. The flush has already reported any write failure.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail_and_clean(errno);
  (void)fd.close_now();

  // Make the rename itself durable; a failure here does not undo the completed replacement.
  const std::filesystem::path dir = path.parent_path();
  const std::string dir_name = dir.empty() ? std::string(".") : dir.string();
  Fd dir_fd(::open(dir_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return types::ok_status();
}

}  // namespace

types::Status write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  return replace_file(path, [content](int fd) { return write_all(fd, content); });
}

types::Status copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd src(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (src.get() < 0) return os_failure(errno);
  struct stat st {};
  if (::fstat(src.get(), &st) != 0) return os_failure(errno);
  return replace_file(to, [&](int fd) {
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(src.get(), chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;  // a folder fails here with EISDIR
      }
      if (n == 0) break;
      if (const int err = write_all(fd, {chunk, static_cast<std::size_t>(n)}); err != 0) return err;
    }
    return ::fchmod(fd, st.st_mode & 0777) == 0 ? 0 : errno;
  });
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

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

types::Result<std::vector<std::string>> list_folder(const std::filesystem::path& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
  if (!listing) return os_failure(errno);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return os_failure(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  return names;
}

types::Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return os_failure(errno);
  return types::ok_status();
}

}  // namespace platform
