/*
 * Checks the file helpers against the real file system. The tests that touch the disk work in a
 * TempDir of their own, set up files there, call the platform functions and compare content, error
 * text and often the number of entries left behind, which gives away a forgotten temporary. The
 * expected error texts are spelled out with Linux errno numbers, so message and code are pinned
 * together. The tests of atomic writing also kill child processes in mid-write, lower the
 * file-size limit and race writers against a reader. Process-wide settings changed on the way are
 * changed in a child or put back before the first assertion on the result.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// Counts direct entries, hidden ones included, so a temporary shows up whatever its name is. A
// folder counts as one entry however much it holds.
std::size_t entry_count(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Both overloads must give the same form: a bare errno value and an error_code, here one of the
// generic category.
TEST(OsErrorText, SystemMessageThenCode) {
  EXPECT_EQ(platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::os_error_text(std::make_error_code(std::errc::is_a_directory)),
            "Is a directory (os error 21)");
}

TEST(ReadTextFile, FailuresCarryTheOsText) {
  TempDir tmp;
  auto missing = platform::read_text_file(tmp.path() / "nope.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // On Linux a folder can be opened for reading and read() is what reports EISDIR, so an error
  // after a successful open must reach the caller too.
  auto folder = platform::read_text_file(tmp.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

TEST(ReadTextFile, RefusesBytesThatAreNotUtf8) {
  TempDir tmp;
  // C3 opens a two-byte sequence that needs a byte in 80..BF next; "(" is 28, so the text turns
  // invalid after a good start.
  write_file(tmp.path() / "bad", "ok so far \xC3(");
  auto r = platform::read_text_file(tmp.path() / "bad");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "stream did not contain valid UTF-8");
}

TEST(ReadTextFile, ReturnsEveryByteOfLargeFiles) {
  TempDir tmp;
  // Larger than one read chunk, with multi-byte characters across the chunk borders.
  std::string big;
  while (big.size() < 300 * 1024) big += "Grüße, 𝄞 und mehr;";
  // The phrase takes 23 bytes, so the loop stops after 13357 copies, at 307211 bytes. As 23 is
  // odd, the borders of chunks sized by a power of two fall at shifting places in the phrase and
  // cut its characters at different bytes.
  write_file(tmp.path() / "big", big);
  auto r = platform::read_text_file(tmp.path() / "big");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, big);
}

// One input with both expectations. For valid input the lossy form must equal the bytes
// themselves.
struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string lossy;  // U+FFFD spelled as "?" for readability
};

// Swaps each three-byte U+FFFD for one "?". The search restarts at the front and ends because "?"
// brings no new match. A real "?" in the input would look like a replacement, so the table uses
// none.
std::string show_replacements(std::string s) {
  for (std::size_t at; (at = s.find("\xEF\xBF\xBD")) != std::string::npos;) s.replace(at, 3, "?");
  return s;
}

// A malformed stretch gets one U+FFFD per longest prefix that could still have begun a valid
// character. F1 80 80 is such a prefix and yields one; in E0 80 80 the first 80 can't follow E0,
// so E0 and both stray 80s yield one each, three in total.
TEST(Utf8, ValidityAndMaximalSubpartReplacement) {
  // Two literals are split because a hex escape swallows the hex digits after it: without the
  // break, the "b" after FF and the "A" after 80 would become part of the escape.
  const Utf8Case cases[] = {
      {"", true, ""},
      {"plain ascii text, longer than eight bytes", true,
       "plain ascii text, longer than eight bytes"},
      {"\xC3\xA9", true, "\xC3\xA9"},                  // é
      {"\xF0\x9D\x84\x9E", true, "\xF0\x9D\x84\x9E"},  // U+1D11E
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\xEF\xBB\xBFx", true, "\xEF\xBB\xBFx"},        // a BOM is valid UTF-8
      {"a\xFF"
       "b",
       false, "a?b"},
      {"\x80", false, "?"},
      {"\xC0\x80", false, "??"},  // overlong NUL
      {"\xC1\xBF", false, "??"},
      {"\xE0\x80\x80", false, "???"},       // overlong, E0 needs A0..BF
      {"\xED\xA0\x80", false, "???"},       // surrogate D800
      {"\xF4\x90\x80\x80", false, "????"},  // above U+10FFFF
      {"\xF5\x80", false, "??"},
      {"\xF1\x80\x80"
       "A",
       false, "?A"},                         // cut-off 4-byte sequence: one U+FFFD
      {"\xE2\x82", false, "?"},              // cut off at the end
      {"12345678\xC3", false, "12345678?"},  // after the ASCII fast path
      {"\xE2\x82\xAC\xE2\x28\xA1", false, "\xE2\x82\xAC?(?"},  // € then a broken sequence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(platform::is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(show_replacements(platform::utf8_lossy(c.bytes)), c.lossy);
  }
}

// The second content is shorter on purpose: written over the first without cutting it, "second"
// would read back as "second and longer". Empty content must empty the file, not leave it alone.
TEST(WriteFileAtomic, CreatesAndReplacesWithoutLeavingTemporaries) {
  TempDir tmp;
  const auto target = tmp.path() / "p.json";
  ASSERT_TRUE(platform::write_file_atomic(target, "first, and longer").ok());
  EXPECT_EQ(read_file(target), "first, and longer");
  ASSERT_TRUE(platform::write_file_atomic(target, "second").ok());
  EXPECT_EQ(read_file(target), "second");
  ASSERT_TRUE(platform::write_file_atomic(target, "").ok());
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(entry_count(tmp.path()), 1u);
}

// The temporary must fit wherever the target's name does, even at the file-name limit.
TEST(WriteFileAtomic, TargetNameAtTheLengthLimit) {
  TempDir tmp;
  // With ".json" the name is exactly NAME_MAX bytes, so a temporary named by adding a suffix to it
  // would be refused as too long.
  const auto target = tmp.path() / (std::string(NAME_MAX - 5, 'a') + ".json");
  auto r = platform::write_file_atomic(target, "x");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(target), "x");
  EXPECT_EQ(entry_count(tmp.path()), 1u);

  write_file(tmp.path() / "program", "BIN");
  // 0700 has the owner's execute bit, which a newly created file doesn't normally get, so finding
  // it on the copy shows that the bits came from the source.
  std::filesystem::permissions(tmp.path() / "program", std::filesystem::perms::owner_all);
  const auto copy = tmp.path() / std::string(NAME_MAX, 'c');
  r = platform::copy_file_atomic(tmp.path() / "program", copy);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(copy), "BIN");
  EXPECT_EQ(std::filesystem::status(copy).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(entry_count(tmp.path()), 3u);
}

// A process that dies in the middle of a save (here: killed by the file-size limit) leaves its
// temporary behind; the saves after it must not add one each.
void die_while_writing(const std::filesystem::path& target) {
  // The child must not get back into the test runner: it ends by the signal or, should the write
  // return, by _exit.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The content is 64 KiB, sixteen times this limit, so the kernel sends SIGXFSZ during the
    // write; its default action ends the process before any clean-up can run.
    struct rlimit small = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    // That default action also dumps core; a limit of zero keeps core files from piling up.
    struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(SIGXFSZ, SIG_DFL);
    (void)platform::write_file_atomic(target, std::string(64 * 1024, 'n'));
    ::_exit(0);
  }
  int status = 0;
  // A normal exit means the write returned instead of dying, and then the leftovers the caller
  // wants to examine wouldn't come from a crash.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
}

TEST(WriteFileAtomic, SavesAfterACrashLeaveAtMostOneTemporaryPerFile) {
  TempDir tmp;
  const auto a = tmp.path() / "a.json";
  const auto b = tmp.path() / "b.json";
  // Only a.json exists beforehand, so the crashes hit both a replacement and a first save.
  write_file(a, "old a");
  for (int i = 0; i < 5; ++i) {
    die_while_writing(a);
    die_while_writing(b);
  }
  EXPECT_EQ(read_file(a), "old a");
  EXPECT_FALSE(std::filesystem::exists(b));
  // Ten writes have died by now. One new temporary for each would make eleven entries with a.json;
  // reuse by name keeps it to three.
  EXPECT_LE(entry_count(tmp.path()), 3u) << "one file and two temporaries at most";

  // The next save of each file takes its leftover over, longer content and all.
  ASSERT_TRUE(platform::write_file_atomic(a, "new a").ok());
  ASSERT_TRUE(platform::write_file_atomic(b, "new b").ok());
  // A leftover can hold up to 4096 bytes of "n", so these five-byte contents read back right only
  // if the old bytes are gone.
  EXPECT_EQ(read_file(a), "new a");
  EXPECT_EQ(read_file(b), "new b");
  EXPECT_EQ(entry_count(tmp.path()), 2u);
}

// Saves of one file at once wait for each other: every content read is one save's, whole.
TEST(WriteFileAtomic, SavesOfOneFileAtOnceNeverMix) {
  TempDir tmp;
  const auto target = tmp.path() / "p.json";
  ASSERT_TRUE(platform::write_file_atomic(target, std::string(100000, '0')).ok());
  // The length is tied to the digit: a save of "3" is 103000 bytes, all "3". A mix of two saves
  // fails on a foreign digit or on the length. An empty read fails as well: s[0] is then the NUL
  // terminator, the sum wraps round to 52000, and the size is 0.
  const auto whole = [](const std::string& s) {
    return s.size() == 100000 + static_cast<std::size_t>(s[0] - '0') * 1000 &&
           s.find_first_not_of(s[0]) == std::string::npos;
  };
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (char c = '1'; c <= '4'; ++c) {
    // The digit is captured by value because the loop changes its variable while the threads
    // already run.
    writers.emplace_back([&, c] {
      const std::string content(100000 + static_cast<std::size_t>(c - '0') * 1000, c);
      for (int i = 0; i < 40; ++i)
        if (!platform::write_file_atomic(target, content).ok()) ++failures;
    });
  }
  std::thread reader([&] {
    while (!done) {
      const std::string seen = read_file(target);
      if (!whole(seen)) ++failures;
    }
  });
  for (auto& w : writers) w.join();
  // The flag may be set only after the writers are joined, so that the reader watches for the
  // whole race; joining the reader before setting it would never return.
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(whole(read_file(target)));
  EXPECT_EQ(entry_count(tmp.path()), 1u);
}

// Writing doesn't create the parent folder; callers have to do that first, with create_dirs.
TEST(WriteFileAtomic, MissingFolderFailsWithTheOsText) {
  TempDir tmp;
  auto r = platform::write_file_atomic(tmp.path() / "none" / "p.json", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

// Here the content can be written and it is the last step, the rename, that fails. The one entry
// left is the folder itself, so the temporary is gone.
TEST(WriteFileAtomic, RenameOntoAFolderFailsAndCleansUp) {
  TempDir tmp;
  const auto target = tmp.path() / "x.json";
  std::filesystem::create_directory(target);
  write_file(target / "inside", "kept");
  auto r = platform::write_file_atomic(target, "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(read_file(target / "inside"), "kept");
  EXPECT_EQ(entry_count(tmp.path()), 1u);
}

// A write that stops half-way (here: the file-size limit) keeps the old content whole.
TEST(WriteFileAtomic, OldContentSurvivesAWriteThatCannotComplete) {
  TempDir tmp;
  const auto target = tmp.path() / "p.json";
  write_file(target, "old content");

  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Ignoring the signal makes the write fail with EFBIG (27) instead of ending the test process,
  // so the error path with its clean-up runs, unlike in die_while_writing. It has to be in place
  // before the limit is lowered.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered: an unprivileged process couldn't raise a lowered hard limit
  // again.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = platform::write_file_atomic(target, std::string(64 * 1024, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  // Limit and handler are restored by now, because a failing ASSERT leaves the test at once and
  // later tests would inherit them.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(target), "old content");
  EXPECT_EQ(entry_count(tmp.path()), 1u);
}

TEST(CreateDirs, CreatesParentsAndAcceptsExisting) {
  TempDir tmp;
  const auto deep = tmp.path() / "a" / "b" / "c";
  ASSERT_TRUE(platform::create_dirs(deep).ok());
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(platform::create_dirs(deep).ok());
}

TEST(CreateDirs, AFileInTheWayFailsWithTheSystemsText) {
  TempDir tmp;
  write_file(tmp.path() / "file", "x");
  auto through = platform::create_dirs(tmp.path() / "file" / "sub" / "deeper");
  ASSERT_FALSE(through.ok());
  EXPECT_EQ(through.error(), "Not a directory (os error 20)");
  // mkdir reports EEXIST for a file as it does for a folder, so "already there" counts as success
  // only when it's a folder.
  auto onto = platform::create_dirs(tmp.path() / "file");
  ASSERT_FALSE(onto.ok());
  EXPECT_EQ(onto.error(), "File exists (os error 17)");
}

TEST(CreateDirs, RelativePathsWithTrailingSeparator) {
  TempDir tmp;
  // The working directory belongs to the whole process, so it is put back before the first ASSERT
  // can leave the test.
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  auto r = platform::create_dirs("rel/a/b/");
  std::filesystem::current_path(old_cwd);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "rel" / "a" / "b"));
}

TEST(ListFolder, NamesEveryEntryButTheDotsAndFailsWithTheSystemsText) {
  TempDir tmp;
  write_file(tmp.path() / "a.json", "{}");
  write_file(tmp.path() / ".hidden", "");
  std::filesystem::create_directory(tmp.path() / "sub");
  std::filesystem::create_symlink("missing", tmp.path() / "dangling");
  auto names = platform::list_folder(tmp.path());
  ASSERT_TRUE(names.ok()) << names.error();
  // The listing order is up to the system, so the names are sorted before comparing. The dangling
  // link belongs in the list: listing doesn't follow links.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a.json", "dangling", "sub"}));

  auto empty = platform::list_folder(tmp.path() / "sub");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());

  const struct {
    std::filesystem::path path;
    std::string error;
  } failures[] = {
      {tmp.path() / "nope", "No such file or directory (os error 2)"},
      {tmp.path() / "a.json", "Not a directory (os error 20)"},
  };
  for (const auto& f : failures) {
    auto listed = platform::list_folder(f.path);
    ASSERT_FALSE(listed.ok()) << f.path;
    EXPECT_EQ(listed.error(), f.error);
  }
}

// Both follow links: a link to a folder is a folder, a dangling link is nothing.
TEST(PathExists, FollowsLinks) {
  TempDir tmp;
  write_file(tmp.path() / "file", "x");
  std::filesystem::create_directory(tmp.path() / "dir");
  // A relative link target is resolved from the folder that holds the link, so "dir" is found
  // whatever the working directory is.
  std::filesystem::create_directory_symlink("dir", tmp.path() / "to-dir");
  std::filesystem::create_symlink("missing", tmp.path() / "dangling");
  // "file/below" fails with ENOTDIR rather than ENOENT, since a plain file stands in the path; the
  // answer is false for either.
  const struct {
    const char* name;
    bool exists, folder;
  } cases[] = {
      {"file", true, false},      {"dir", true, true},    {"to-dir", true, true},
      {"dangling", false, false}, {"none", false, false}, {"file/below", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::path_exists(tmp.path() / c.name), c.exists) << c.name;
    EXPECT_EQ(platform::is_folder(tmp.path() / c.name), c.folder) << c.name;
  }
}

// This is the behaviour of unlink, not of std::filesystem::remove, which reports no error for a
// missing file and deletes an empty folder.
TEST(RemoveFile, RemovesAFileAndFailsWithTheSystemsText) {
  TempDir tmp;
  write_file(tmp.path() / "p.json", "{}");
  ASSERT_TRUE(platform::remove_file(tmp.path() / "p.json").ok());
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "p.json"));
  auto again = platform::remove_file(tmp.path() / "p.json");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "No such file or directory (os error 2)");
  std::filesystem::create_directory(tmp.path() / "dir");
  auto folder = platform::remove_file(tmp.path() / "dir");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

}  // namespace
