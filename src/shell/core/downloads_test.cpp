/*
 * Checks the two steps between a suggested download name and its path on disk: cleaning the name
 * as plain text, then picking a free one against real files in a temporary folder.
 */
#include "shell/core/downloads.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

using testsupport::TempDir;
using testsupport::write_file;

TEST(SafeFileName, KeepsOrdinaryNamesAndNeutralisesTheRest) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Mein Projekt.json", "Mein Projekt.json"},
      {"Ä ö – 😀.json", "Ä ö – 😀.json"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a\nb\tc.json", "a_b_c.json"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::safe_file_name(c.in), c.out) << c.in;
}

TEST(FreeDestination, NumbersTheNameBeforeItsExtensionUntilItIsFree) {
  TempDir dir;
  struct Case {
    std::vector<std::string> existing;
    std::string name, chosen;
  } cases[] = {
      {{}, "p.json", "p.json"},
      {{"p.json"}, "p.json", "p (1).json"},
      {{"p.json", "p (1).json", "p (2).json"}, "p.json", "p (3).json"},
      {{"README"}, "README", "README (1)"},
      {{".config"}, ".config", ".config (1)"},
      {{"a.tar.gz"}, "a.tar.gz", "a.tar (1).gz"},
      {{"other.json"}, "p.json", "p.json"},
  };
  for (const Case& c : cases) {
    // The case's index names its own subfolder, so files from one case cannot make a name look
    // taken in the next.
    const auto sub = dir.path() / std::to_string(&c - cases);
    std::filesystem::create_directories(sub);
    for (const auto& e : c.existing) write_file(sub / e, "old");
    EXPECT_EQ(shell::free_destination(sub, c.name), sub / c.chosen) << c.name;
    // Choosing a name must leave the files already there untouched.
    for (const auto& e : c.existing) EXPECT_EQ(testsupport::read_file(sub / e), "old");
  }
}

TEST(FreeDestination, ADanglingLinkOrAFolderCountsAsTaken) {
  TempDir dir;
  // The link's target is missing, so a check that follows links would call p.json free; the folder
  // takes number 1, which leaves p (2).json.
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "p.json");
  std::filesystem::create_directory(dir.path() / "p (1).json");
  EXPECT_EQ(shell::free_destination(dir.path(), "p.json"), dir.path() / "p (2).json");
}

}  // namespace
