/*
 * Runs the settings store against real files and real key protection, inside temporary data and
 * configuration folders. The tests compare three views of the same settings: what save_settings
 * answers, what settings.json holds, and what a later read returns. The key is plain in the first
 * and last and protected in the file, and blank keys skip protection altogether. Failure tests
 * also check what is left on disk.
 */
#include "commands/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace {

using commands::settings::get_settings;
using commands::settings::read_settings;
using commands::settings::save_settings;
using testsupport::read_file;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

std::string settings_text(const std::string& api_key_json) {
  return R"({"language":"en","theme":"light","apiKey":)" + api_key_json +
         R"(,"model":"m","imageModel":"im","temperature":1,"maxTokens":99})";
}

// The data-folder layout of the application state (built here: the store links without it).
lib::AppState state_under(const std::filesystem::path& base) {
  // This folder is not created here, so the first save has to make it.
  const auto data = base / "quillmere";
  return lib::AppState{data / "projects", data / "settings.json", data / "builder-outputs"};
}

// All six other values differ from the store's defaults, so a default slipping into a saved or
// read record shows up in a comparison.
types::AppSettings with_key(std::string key) {
  types::AppSettings s;
  s.language = "en";
  s.theme = "light";
  s.api_key = std::move(key);
  s.model = "openai";
  s.image_model = "turbo";
  s.temperature = 0.3;
  s.max_tokens = 4000;
  return s;
}

// The key file lives in a configuration folder of the test's own, never the user's.
class SettingsStoreTest : public testing::Test {
 protected:
  // Members are built in the order of declaration: env_ takes its value from config_ and state_
  // its paths from base_, so both folders must come first.
  TempDir base_;
  TempDir config_;
  ScopedEnv env_{"XDG_CONFIG_HOME", config_.path().c_str()};
  lib::AppState state_ = state_under(base_.path());

  // Parses the file without unprotecting the key, so api_key is the stored form here, unlike in
  // get_settings. ASSERT_TRUE can't be used in a function that returns a value; a failed parse is
  // recorded and answered with an empty record.
  types::AppSettings stored() const {
    auto r = types::read_app_settings(read_file(state_.settings_path));
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : types::AppSettings{};
  }
};

TEST_F(SettingsStoreTest, DefaultsWithoutAFileWriteNothing) {
  auto s = get_settings(state_);
  ASSERT_TRUE(s.ok()) << s.error();
  const types::AppSettings expected{"de", "dark", "", "openai-fast", "flux", 0.7, 1500};
  EXPECT_EQ(*s, expected);
  // Reading creates neither the file nor its folder, and the next line shows that it creates no
  // key file either.
  EXPECT_TRUE(std::filesystem::is_empty(base_.path()));
  EXPECT_TRUE(std::filesystem::is_empty(config_.path()));
}

// Defaults are given only when nothing exists at the path. A file that exists but can't be read or
// parsed must give an error, or the next save would overwrite the user's settings with defaults.
TEST_F(SettingsStoreTest, FileFailuresAreAnsweredNotReplacedByDefaults) {
  struct Case {
    const char* what;
    std::string content;
    std::string error_prefix;
  };
  std::string no_image_model = settings_text(R"("")");
  // The erased text, from the quote before imageModel to the comma after its value, is 18
  // characters long.
  no_image_model.erase(no_image_model.find(R"("imageModel":"im",)"), 18);
  // Only the start of each error is compared, so the column of the missing field stays open. In
  // the second row \xC3 opens a two-byte UTF-8 sequence that the closing quote cuts short.
  const Case cases[] = {
      {"key missing", no_image_model, "missing field `imageModel` at line 1 column "},
      {"not UTF-8", "{\"language\":\"\xC3\"}", "stream did not contain valid UTF-8"},
      {"byte-order mark", "\xEF\xBB\xBF" + settings_text(R"("")"),
       "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(state_.settings_path, c.content);
    auto s = get_settings(state_);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().substr(0, c.error_prefix.size()), c.error_prefix) << s.error();
  }
  // A folder at the settings path does exist, so it must fail as a read instead of giving the
  // defaults. The file has to go first to free the name.
  std::filesystem::remove(state_.settings_path);
  std::filesystem::create_directory(state_.settings_path);
  auto folder = get_settings(state_);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

TEST_F(SettingsStoreTest, StoredValuesThatAreNoProtectedKey) {
  // Puts a key file in place first, so the rows below fail because of the stored value and not
  // because no key exists.
  ASSERT_TRUE(save_settings(state_, with_key("make a user key")).ok());
  // A blank value returns before any decryption and is answered unchanged. The other values reach
  // the decryption, fail there and read as an empty key, while the read itself succeeds and keeps
  // the other settings.
  const std::pair<std::string, std::string> cases[] = {
      {R"("")", ""},
      {R"("   ")", "   "},              // blank: answered as stored
      {R"("\u00a0\t")", "\xC2\xA0\t"},  // Unicode white space is blank too
      {R"("sk-typed-by-hand")", ""},    // not Base64
      {R"("c2stdHlwZWQtYnktaGFuZC1hbmQtbG9uZy1lbm91Z2g=")", ""},  // Base64, never protected
      {R"("AAAA")", ""},
  };
  for (const auto& [stored_json, answered] : cases) {
    SCOPED_TRACE(stored_json);
    write_file(state_.settings_path, settings_text(stored_json));
    auto s = read_settings(state_.settings_path);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->api_key, answered);
    EXPECT_EQ(s->language, "en");
    EXPECT_EQ(s->temperature, 1.0);
    EXPECT_EQ(s->max_tokens, 99);
  }
}

TEST_F(SettingsStoreTest, SavedKeyIsStoredProtectedAndReadsBack) {
  const auto settings = with_key("sk-geheim-123");
  auto answered = save_settings(state_, settings);
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(*answered, settings);

  const std::string file = read_file(state_.settings_path);
  EXPECT_EQ(file.find("sk-geheim-123"), std::string::npos);
  const auto first = stored();
  // Needed before the alphabet check, which an empty string would pass.
  EXPECT_FALSE(first.api_key.empty());
  EXPECT_EQ(first.api_key.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  types::AppSettings others = first;
  // With the plain key put back, one comparison of the whole record covers the other values.
  others.api_key = settings.api_key;
  EXPECT_EQ(others, settings);  // the six other values as received
  EXPECT_EQ(file, types::to_pretty(first));

  auto read = get_settings(state_);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, settings);

  // Protecting the same key twice must give different texts, so equal keys can't be recognised
  // from the file.
  ASSERT_TRUE(save_settings(state_, settings).ok());
  EXPECT_NE(stored().api_key, first.api_key);
}

// save_settings answers the record it received, so the blank is still there. Neither it nor
// read_settings trims a key that isn't blank; the blank is lost on the way through encrypt and
// decrypt.
TEST_F(SettingsStoreTest, KeyWithAnOuterBlankIsAnsweredAsSentAndReadsBackTrimmed) {
  auto answered = save_settings(state_, with_key("sk-abc "));
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(answered->api_key, "sk-abc ");
  auto read = get_settings(state_);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->api_key, "sk-abc");
}

TEST_F(SettingsStoreTest, BlankKeyIsStoredEmptyAndAnsweredAsSent) {
  auto answered = save_settings(state_, with_key("   "));
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(answered->api_key, "   ");
  EXPECT_EQ(stored().api_key, "");
  EXPECT_TRUE(std::filesystem::is_empty(config_.path()));  // nothing was protected
}

TEST_F(SettingsStoreTest, FailedProtectionWritesNothing) {
  // Leaves a valid file behind, so the test can show that the failed save did not touch it.
  ASSERT_TRUE(save_settings(state_, with_key("")).ok());
  const std::string before = read_file(state_.settings_path);

  // With both variables unset there is no folder for the key file, so encryption fails. That
  // happens before save_settings creates a folder or writes, which is why the old file stays byte
  // for byte.
  ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv no_home("HOME", nullptr);
  auto r = save_settings(state_, with_key("sk-new"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "DPAPI-Verschlüsselung fehlgeschlagen: "
            "Kein Konfigurationsordner bekannt, die Schlüsseldatei hat keinen Platz");
  EXPECT_EQ(read_file(state_.settings_path), before);

  EXPECT_TRUE(save_settings(state_, with_key(" ")).ok());  // a blank key needs no protection
}

TEST_F(SettingsStoreTest, ForeignKeyFileMakesTheStoredKeyReadAsEmpty) {
  ASSERT_TRUE(save_settings(state_, with_key("sk-1")).ok());
  // Replaces the key that protected "sk-1". The stored text no longer decrypts, and the read
  // answers an empty key without an error.
  write_file(config_.path() / "quillmere" / "secret.key", std::string(32, 'x'));
  auto read = get_settings(state_);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->api_key, "");
}

TEST_F(SettingsStoreTest, SaveFailsWithTheSystemsTextWhenTheDataFolderCannotBeMade) {
  // A regular file takes the data folder's name, so creating the folder fails. The empty key below
  // skips protection, which leaves the folder as the only cause.
  write_file(state_.settings_path.parent_path(), "a file where the data folder belongs");
  auto r = save_settings(state_, with_key(""));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File exists (os error 17)");
}

// "settings.json" has an empty parent path, so save_settings must skip creating a folder and write
// into the current one.
TEST(SettingsPath, WithoutAParentFolderTheFileIsWrittenInPlace) {
  TempDir cwd;
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  lib::AppState state{"projects", "settings.json", "outputs"};
  auto r = save_settings(state, with_key(""));
  // Restored before the assertion, since a failed ASSERT_TRUE leaves the test at once and later
  // tests would run in the temporary folder.
  std::filesystem::current_path(old_cwd);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(cwd.path() / "settings.json"));
}

}  // namespace
