/*
 * Seals and opens texts with libsodium's secretbox under a 32-byte key kept in a per-user file.
 * Sealing finds the path, loads the key, creates it only when the file does not exist, then
 * encrypts and encodes. Opening runs the other way: it checks the encoded text first, then loads
 * the key, and has no branch that creates one. The key is read anew on each call and not cached,
 * so a replaced file takes effect at the next call.
 */
#include "platform/keys.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "platform/fd.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/random.h"

namespace platform {
namespace {

constexpr std::string_view kNoConfigFolder =
    "Kein Konfigurationsordner bekannt, die Schlüsseldatei hat keinen Platz";
constexpr std::string_view kNoRandomSource = "Keine Zufallsquelle verfügbar";
constexpr std::string_view kCannotRead = "Schlüsseldatei konnte nicht gelesen werden: ";
constexpr std::string_view kCannotCreate = "Schlüsseldatei konnte nicht angelegt werden: ";
constexpr std::string_view kUnusable = "Schlüsseldatei ist keine Datei von 32 Bytes: ";
constexpr std::string_view kDamaged = "Geschützter Wert ist beschädigt oder fremd";

constexpr std::size_t kKeyBytes = crypto_secretbox_KEYBYTES;
// kUnusable spells out "32 Bytes", so the build stops if the library's key size ever differs from
// that text.
static_assert(kKeyBytes == 32);

types::Failure failure(std::string_view prefix, std::string_view detail) {
  return types::fail(std::string(prefix) + std::string(detail));
}

// The key bytes, wiped when they go out of scope.
struct SecretKey {
  std::array<unsigned char, kKeyBytes> bytes{};
  SecretKey() = default;
  // Declaring the copies leaves the type without a move, so returning a key copies it and each
  // copy wipes its own bytes.
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  // sodium_memzero is not optimised away, as a plain memset on a dying object may be.
  ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// sodium_init gives 0 the first time, 1 when already done and -1 on failure, so repeated calls
// pass.
bool sodium_ready() { return sodium_init() >= 0; }

// Creates every missing folder of `dir` as private to the user; existing ones keep their mode.
types::Status make_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    // EEXIST is the normal case for the upper folders, and also covers another process making the
    // same folder meanwhile.
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return failure(kCannotCreate, os_error_text(errno));
    }
  }
  // mkdir reports EEXIST for a plain file too, so the final path must still prove to be a folder.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return failure(kCannotCreate, os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return failure(kCannotCreate, os_error_text(ENOTDIR));
  return types::ok_status();
}

// Reads the key file. A symbolic link, a folder or a file of another size is refused, so a
// planted file cannot hand us a key of someone else's choosing without notice.
// `missing` is set when the file does not exist.
types::Result<SecretKey> load_key(const std::filesystem::path& path, bool& missing) {
  missing = false;
  // O_NOFOLLOW turns a link in the last path component into ELOOP. O_NONBLOCK keeps the open from
  // hanging on a FIFO without a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    const int err = errno;
    // ENOENT also arises when a parent folder is absent. The result is still a failure; the flag
    // only tells the caller that creating is allowed.
    if (err == ENOENT) missing = true;
    if (err == ELOOP) return failure(kUnusable, path.string());
    return failure(kCannotRead, os_error_text(err));
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so the file checked is the file read.
  if (::fstat(fd.get(), &st) != 0) return failure(kCannotRead, os_error_text(errno));
  if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeyBytes)) {
    return failure(kUnusable, path.string());
  }
  SecretKey key;
  std::size_t got = 0;
  while (got < kKeyBytes) {
    const ssize_t n = ::read(fd.get(), key.bytes.data() + got, kKeyBytes - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(kCannotRead, os_error_text(errno));
    }
    // End of file before 32 bytes means the file shrank after the size check.
    if (n == 0) return failure(kUnusable, path.string());
    got += static_cast<std::size_t>(n);
  }
  return key;
}

// Makes a new key in a private temporary file and links it into place, so a key file is
// never seen half-written and a key another process made first wins.
types::Result<SecretKey> create_key(const std::filesystem::path& path) {
  if (auto made = make_private_dirs(path.parent_path()); !made) return made.failure();

  SecretKey key;
  random_bytes(key.bytes.data(), key.bytes.size());

  std::array<unsigned char, 8> rnd{};
  random_bytes(rnd.data(), rnd.size());
  std::string suffix;
  static constexpr char kHex[] = "0123456789abcdef";
  // High half first: the byte 0x3f becomes "3f", so 8 bytes give 16 digits.
  for (unsigned char b : rnd) (suffix += kHex[b >> 4]) += kHex[b & 0xF];
  // The temporary sits beside the target because a hard link cannot cross file systems.
  const std::filesystem::path tmp = path.parent_path() / (".secret.key." + suffix + ".tmp");

  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return failure(kCannotCreate, os_error_text(errno));
  // Takes the error by value, so the unlink inside cannot overwrite errno before the text is made.
  const auto fail_and_clean = [&](int err) -> types::Failure {
    ::unlink(tmp.c_str());
    return failure(kCannotCreate, os_error_text(err));
  };
  // The umask may only take bits away; make the mode exactly owner read/write.
  if (::fchmod(fd.get(), 0600) != 0) return fail_and_clean(errno);
  std::size_t put = 0;
  while (put < kKeyBytes) {
    const ssize_t n = ::write(fd.get(), key.bytes.data() + put, kKeyBytes - put);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_and_clean(errno);
    }
    put += static_cast<std::size_t>(n);
  }
  // Contents are flushed and the close checked before the real name appears, so a write error
  // found here leaves no key file.
  if (::fsync(fd.get()) != 0) return fail_and_clean(errno);
  if (fd.close_now() != 0) return fail_and_clean(errno);

  // link fails with EEXIST where rename would replace the other process's key, making values
  // sealed with it unopenable.
  const int linked = ::link(tmp.c_str(), path.c_str());
  const int link_err = errno;
  ::unlink(tmp.c_str());
  if (linked == 0) return key;
  if (link_err != EEXIST) return failure(kCannotCreate, os_error_text(link_err));
  // The loser drops its own key and adopts the winner's; the flag is ignored here, so there is no
  // second try at creating.
  bool missing = false;
  return load_key(path, missing);
}

}  // namespace

std::optional<std::filesystem::path> user_key_path() {
  const auto base = config_dir();
  if (!base) return std::nullopt;
  return *base / "quillmere" / "secret.key";
}

types::Result<std::string> seal_with_user_key(std::string_view plain) {
  if (!sodium_ready()) return types::fail(std::string(kNoRandomSource));
  const auto path = user_key_path();
  if (!path) return types::fail(std::string(kNoConfigFolder));

  bool missing = false;
  auto key = load_key(*path, missing);
  // A file that exists but is unusable is not replaced, since a new key could not open values
  // sealed earlier.
  if (!key && missing) key = create_key(*path);
  if (!key) return key.failure();

  // Layout is 24 nonce bytes, a 16-byte tag, then the ciphertext: a 10-byte text gives 50 bytes
  // and 68 Base64 characters.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                 plain.size());
  unsigned char* nonce = box.data();
  random_bytes(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key->bytes.data());

  std::string out(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the encoder's terminating NUL
  return out;
}

types::Result<std::string> open_with_user_key(std::string_view sealed_base64) {
  if (!sodium_ready()) return types::fail(std::string(kNoRandomSource));
  const auto path = user_key_path();
  if (!path) return types::fail(std::string(kNoConfigFolder));

  // Upper bound on the decoded size: 68 characters give room for 54 bytes where 50 are needed.
  std::vector<unsigned char> box(sealed_base64.size() / 4 * 3 + 3);
  std::size_t box_len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder may stop early at a foreign character and still succeed, so
  // the end is compared too. The minimum of 40 bytes keeps the subtractions below from wrapping;
  // exactly 40 is a sealed empty text.
  if (sodium_base642bin(box.data(), box.size(), sealed_base64.data(), sealed_base64.size(), nullptr,
                        &box_len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != sealed_base64.data() + sealed_base64.size() ||
      box_len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return types::fail(std::string(kDamaged));
  }

  bool missing = false;
  auto key = load_key(*path, missing);
  if (!key) return key.failure();

  const std::size_t cipher_len = box_len - crypto_secretbox_NONCEBYTES;
  std::string plain(cipher_len - crypto_secretbox_MACBYTES, '\0');
  // The tag is verified before decryption. A wrong key and altered bytes fail alike, hence one
  // message for both.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 box.data() + crypto_secretbox_NONCEBYTES, cipher_len, box.data(),
                                 key->bytes.data()) != 0) {
    return types::fail(std::string(kDamaged));
  }
  return plain;
}

}  // namespace platform
