/*
 * Checks the PowerShell runner, the script builders, the trim and the key round trip without
 * needing a real PowerShell. The runner tests place a small shell script named powershell in a
 * temporary directory and point PATH at it, so that the arguments, standard input and exit code
 * can be seen from outside. The key tests point XDG_CONFIG_HOME at a temporary directory of their
 * own. In both setups the directory and the variable are held by objects that have to outlive the
 * calls under test.
 */
#include "utils/dpapi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

// A stand-in "powershell" first on the search path, running the given shell body.
class FakePowerShell {
 public:
  // The system directories stay on the path behind the temporary one, because the script bodies
  // call tools such as readlink.
  explicit FakePowerShell(const std::string& body)
      : path_("PATH", (bin_.path().string() + ":/usr/bin:/bin").c_str()) {
    const auto exe = bin_.path() / "powershell";
    write_file(exe, "#!/bin/sh\n" + body + "\n");
    ::chmod(exe.c_str(), 0755);
  }

 private:
  // Has to be declared before path_: members are initialised in this order, and the initialiser of
  // path_ reads this directory's name.
  TempDir bin_;
  ScopedEnv path_;
};

TEST(RunPowerShell, PassesExactlyFourArgumentsWithTheScriptWhole) {
  // Each argument is printed in brackets on its own line, so a split or joined argument would
  // show. The last newline is trimmed by the runner and is therefore absent from the expected
  // text.
  FakePowerShell ps(R"(for a in "$@"; do printf '[%s]\n' "$a"; done)");
  const std::string script = "$b='it''s \"quoted\"'; Write-Output $b `n; & {x}";
  auto r = utils::dpapi::run_powershell(script);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "[-NoProfile]\n[-NonInteractive]\n[-Command]\n[" + script + "]");
}

TEST(RunPowerShell, StandardInputIsTheNullDevice) {
  FakePowerShell ps("readlink /proc/$$/fd/0");
  auto r = utils::dpapi::run_powershell("x");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "/dev/null");
}

TEST(RunPowerShell, SuccessIsTrimmedAndDecodedLossily) {
  // \377 is the byte 0xFF in octal, which is never valid in UTF-8 and so becomes U+FFFD, the bytes
  // EF BF BD.
  FakePowerShell ps(R"(printf ' \r\n\tAQID\377BA==  \r\n')");
  auto r = utils::dpapi::run_powershell("x");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r,
            "AQID\xEF\xBF\xBD"
            "BA==");
}

TEST(RunPowerShell, NonZeroExitFailsWithStandardErrorUntrimmed) {
  FakePowerShell ps(R"(printf 'ignored output'; printf '  Ausnahme: Schlüssel\n' >&2; exit 1)");
  auto r = utils::dpapi::run_powershell("x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "  Ausnahme: Schlüssel\n");
}

TEST(RunPowerShell, MissingProgramFailsWithTheStartText) {
  TempDir empty;
  // With only an empty directory on the path, the program cannot be found and starting it fails.
  ScopedEnv path("PATH", empty.path().c_str());
  auto r = utils::dpapi::run_powershell("x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "PowerShell konnte nicht gestartet werden: No such file or directory (os error 2)");
}

TEST(Scripts, ValueStandsBetweenTheFixedBeginningAndEnd) {
  EXPECT_EQ(utils::dpapi::protect_script("a2V5"),
            "$b=[System.Convert]::FromBase64String('a2V5');"
            "$p=[System.Security.Cryptography.ProtectedData]::Protect($b,$null,$null);"
            "$o=[Convert]::ToBase64String($p);Write-Output $o");
  EXPECT_EQ(utils::dpapi::unprotect_script("AQ=="),
            "$b=[System.Convert]::FromBase64String('AQ==');"
            "$p=[System.Security.Cryptography.ProtectedData]::Unprotect($b,$null,$null);"
            "$o=[Text.Encoding]::UTF8.GetString($p);Write-Output $o");
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n key \n", "key"},
      {"\xC2\xA0\xE3\x80\x80key\xE2\x80\xA8\xC2\x85", "key"},  // NBSP, ideographic, U+2028, NEL
      {"a b", "a b"},
      {"\xE2\x80\x8Bkey", "\xE2\x80\x8Bkey"},  // zero-width space is no white space
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(testing::PrintToString(in));
    EXPECT_EQ(utils::dpapi::trim_white_space(in), out);
  }
}

class KeyProtectionTest : public testing::Test {
 protected:
  // Declared before env_, whose initialiser uses its path.
  TempDir config_;
  ScopedEnv env_{"XDG_CONFIG_HOME", config_.path().c_str()};
};

TEST_F(KeyProtectionTest, RoundTripGivesTheKeyTrimmed) {
  auto a = utils::dpapi::encrypt("sk-abc ");
  auto b = utils::dpapi::encrypt("sk-abc ");
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  // The same key is protected twice, and the two results must differ.
  EXPECT_NE(*a, *b);
  auto plain = utils::dpapi::decrypt(*a);
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(*plain, "sk-abc");
}

TEST_F(KeyProtectionTest, ValueOutsideTheBase64AlphabetIsRefusedBeforeAnythingElse) {
  // Each value has one character outside the alphabet: a hyphen, a space, a newline and a percent
  // sign.
  for (const char* v : {"sk-abc", "AQ ID", "AQ\nID", "AQ%3D"}) {
    SCOPED_TRACE(v);
    auto r = utils::dpapi::decrypt(v);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Gespeicherter Schlüssel ist kein Base64-Text");
  }
  // No directory was created, so the refusal came before any key was set up.
  EXPECT_FALSE(std::filesystem::exists(config_.path() / "quillmere"));
}

TEST_F(KeyProtectionTest, Base64ThatWasNeverProtectedFails) {
  ASSERT_TRUE(utils::dpapi::encrypt("make the key").ok());
  // The value passes the alphabet check, so the failure has to come from the later step that opens
  // it.
  EXPECT_FALSE(
      utils::dpapi::decrypt("c2stcGxhaW4ta2V5LXR5cGVkLWJ5LWhhbmQtaW50by10aGUtZmlsZQ==").ok());
}

}  // namespace
