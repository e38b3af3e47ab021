/*
 * Drives the public sealing and opening functions against real key files in a temporary
 * configuration folder. The first seal in a test creates the key file, and later steps inspect,
 * replace or race on that file. Exact German error texts are compared, so changing a message means
 * changing it here as well.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

using testsupport::read_file;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

// Every test works on its own configuration folder, never the real user's key.
class UserKeyTest : public testing::Test {
 protected:
  // Must stay declared before env_, whose initialiser reads its path; members are also destroyed
  // in reverse, so env_ goes first.
  TempDir config_;
  ScopedEnv env_{"XDG_CONFIG_HOME", config_.path().c_str()};
  std::filesystem::path key_path() const { return config_.path() / "quillmere" / "secret.key"; }
};

// Checks only length and alphabet: '=' passes at any position, and empty text fails.
bool is_padded_base64(const std::string& s) {
  if (s.empty() || s.size() % 4 != 0) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') {
      return false;
    }
  }
  return true;
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type. After a failed
  // stat the zeroed struct yields 0.
  return st.st_mode & 07777;
}

TEST_F(UserKeyTest, SealsIntoFreshBase64AndOpensBack) {
  const std::string secret = "sk-test Grüße 🔑";
  // This call creates the key and the next one loads it, so opening both values shows that the
  // stored key is the one used.
  auto a = platform::seal_with_user_key(secret);
  auto b = platform::seal_with_user_key(secret);
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_TRUE(is_padded_base64(*a)) << *a;
  EXPECT_NE(*a, *b);  // random nonce per seal
  EXPECT_EQ(platform::user_key_path(), key_path());

  for (const auto* v : {&*a, &*b}) {
    auto opened = platform::open_with_user_key(*v);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(*opened, secret);
  }
}

TEST_F(UserKeyTest, KeyFileIsPrivateAndHoldsOnlyTheKey) {
  ASSERT_TRUE(platform::seal_with_user_key("x").ok());
  EXPECT_EQ(mode_of(key_path()), 0600u);
  EXPECT_EQ(mode_of(key_path().parent_path()), 0700u);
  EXPECT_EQ(std::filesystem::file_size(key_path()), 32u);
  // Only the key file is left behind, no temporary.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(key_path().parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(UserKeyTest, KeyFileIsPrivateEvenUnderAPermissiveUmask) {
  // The umask belongs to the whole process, so it is put back before the assertion, which could
  // leave the test early.
  const mode_t old = ::umask(0);
  auto r = platform::seal_with_user_key("x");
  ::umask(old);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(mode_of(key_path()), 0600u);
}

TEST_F(UserKeyTest, OpeningNeverCreatesAKey) {
  auto r = platform::open_with_user_key("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  ASSERT_FALSE(r.ok());
  // Looks at the folder rather than the file, so even a stray "quillmere" folder would fail the
  // test.
  EXPECT_FALSE(std::filesystem::exists(key_path().parent_path()));
}

TEST_F(UserKeyTest, DamagedOrForeignValuesFail) {
  auto sealed = platform::seal_with_user_key("secret-key");
  ASSERT_TRUE(sealed.ok());
  std::string flipped = *sealed;
  // Choosing between two letters guarantees a change. Character 10 falls within bytes 6 to 8,
  // inside the nonce, so the text still decodes and it is the tag check that refuses it.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  // The 10-byte secret seals to 68 characters ending in one '='. Cutting four leaves 48 decodable
  // bytes, above the minimum of 40, so that case reaches the tag check, while the last one stops
  // at the length check with 5 bytes.
  const std::string cases[] = {
      "",
      flipped,
      sealed->substr(0, sealed->size() - 4),                   // cut off
      sealed->substr(0, sealed->size() - 1),                   // padding missing
      std::string(sealed->begin(), sealed->end() - 2) + "*=",  // not Base64
      "c2hvcnQ=",                                              // decodes, but far too short
  };
  for (const auto& v : cases) {
    SCOPED_TRACE(v);
    auto r = platform::open_with_user_key(v);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Geschützter Wert ist beschädigt oder fremd");
  }

  // Another user's key (here: a replaced key file) cannot open the value.
  write_file(key_path(), std::string(32, 'k'));
  // The replacement has the right size, so the key loads and only the tag check can fail.
  auto foreign = platform::open_with_user_key(*sealed);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(), "Geschützter Wert ist beschädigt oder fremd");
}

TEST_F(UserKeyTest, RefusesKeyFilesThatAreNotA32ByteRegularFile) {
  const std::string unusable =
      "Schlüsseldatei ist keine Datei von 32 Bytes: " + key_path().string();
  write_file(key_path(), std::string(31, 'k'));
  auto short_key = platform::seal_with_user_key("x");
  ASSERT_FALSE(short_key.ok());
  EXPECT_EQ(short_key.error(), unusable);
  EXPECT_EQ(read_file(key_path()), std::string(31, 'k'));  // left as it was

  std::filesystem::remove(key_path());
  // A folder can be opened read-only, so it is the file type check that refuses it.
  std::filesystem::create_directory(key_path());
  auto folder = platform::seal_with_user_key("x");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), unusable);

  std::filesystem::remove(key_path());
  // The target is a valid 32-byte file, which leaves the link itself as the only reason to refuse.
  write_file(config_.path() / "elsewhere", std::string(32, 'k'));
  std::filesystem::create_symlink(config_.path() / "elsewhere", key_path());
  auto link = platform::seal_with_user_key("x");
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error(), unusable);
}

TEST_F(UserKeyTest, ConcurrentFirstUsesAgreeOnOneKey) {
  // Sized up front, so the references held by the threads stay valid and each thread writes its
  // own element without a lock.
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (auto& s : sealed) {
    threads.emplace_back([&s] {
      auto r = platform::seal_with_user_key("same secret");
      // A failure is stored as text; opening it later fails, and the assertion then prints it.
      s = r.ok() ? *r : "failed: " + r.error();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : sealed) {
    // Opening uses the key file on disk, so a thread that had sealed with a key that lost the race
    // would show up here.
    auto opened = platform::open_with_user_key(s);
    ASSERT_TRUE(opened.ok()) << s;
    EXPECT_EQ(*opened, "same secret");
  }
}

// Uses no fixture, because that would set XDG_CONFIG_HOME again.
TEST(UserKey, WithoutAConfigFolderSealingFails) {
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  EXPECT_FALSE(platform::user_key_path().has_value());
  auto r = platform::seal_with_user_key("x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Kein Konfigurationsordner bekannt, die Schlüsseldatei hat keinen Platz");
}

}  // namespace
