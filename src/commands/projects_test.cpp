/*
 * Runs the four store functions against real files in a temporary folder and checks their results,
 * their error texts and the bytes left on disk. Most inputs are hand-written JSON, so a fault
 * shared by the store's reader and writer cannot hide itself; the save and duplicate tests start
 * from a fully filled record instead. Expected errors are spelled out with the system's own text
 * and number, which ties them to Linux. Tests about order read the folder a second time with
 * readdir and derive the expected list from that.
 */
#include "commands/projects.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <regex>
#include <string>

#include "platform/clock.h"
#include "temp_dir.h"

namespace {

using commands::projects::delete_project;
using commands::projects::duplicate_project;
using commands::projects::list_projects;
using commands::projects::save_project;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// A project file's text, built here so the tests do not lean on the writer under test.
std::string project_text(const std::string& id, std::int64_t updated_at,
                         const std::string& generations = "[]") {
  return R"({"id":")" + id + R"(","name":"N )" + id +
         R"(","description":"","appName":"App","version":"1.0","icon":"🧰","createdAt":1,)"
         R"("updatedAt":)" +
         std::to_string(updated_at) + R"(,"history":[],"currentGenerationId":null,"generations":)" +
         generations + "}";
}

// The data-folder layout of the application state (built here: the store links without it).
lib::AppState state_under(const std::filesystem::path& base) {
  // Only paths are put together here and nothing is created, so a test can start without a
  // projects folder.
  const auto data = base / "quillmere";
  return lib::AppState{data / "projects", data / "settings.json", data / "builder-outputs"};
}

types::GeneratedFile file(std::string path, std::string content) {
  return types::GeneratedFile{std::move(path), std::move(content)};
}

// A record with its fields filled by values that are hard to carry through JSON: quotes and a
// newline in the description, an emoji, a negative time, and both a finished and a failed
// generation. A field lost or altered on the way to disk and back then breaks the equality checks.
types::Project sample_project(const std::string& id) {
  types::Project p;
  p.id = id;
  p.name = "Rechner";
  p.description = "Ein \"kleiner\" Rechner\n";
  p.app_name = "calc";
  p.version = "0.2.0";
  p.icon = "🧮";
  p.created_at = -5;
  p.updated_at = 1700000000123;
  // The history must not be empty, or the duplicate test could not see that the copy's history was
  // cleared.
  for (int i = 0; i < 3; ++i) {
    types::ProjectSnapshot s;
    s.id = "gen_" + std::to_string(i);
    s.name = "Rechner";
    s.saved_at = 100 + i;
    s.prompt = "p" + std::to_string(i);
    s.files = {file("dist/index.html", "<p>" + std::to_string(i) + "</p>")};
    s.app_name = "calc";
    s.version = "0.1." + std::to_string(i);
    p.history.push_back(s);
  }
  for (int i = 0; i < 2; ++i) {
    types::Generation g;
    g.id = "gen_old_" + std::to_string(i);
    g.prompt = "Baue einen Rechner";
    g.prompt_type = "auto";
    // The last value differs per generation, 42 and 43, so two swapped entries would not compare
    // equal.
    g.params = types::GenerationParams{"openai-fast", 0.7, 1500, 42u + i};
    g.files = {file("dist/index.html", "<html>" + std::to_string(i) + "</html>"),
               file("README.md", "# x")};
    g.created_at = 10 + i;
    g.status = i == 0 ? "success" : "failed";
    // Only the second generation gets an error text, so the record covers the field both set and
    // left at its default.
    if (i == 1) g.error = "Fehler";
    p.generations.push_back(g);
  }
  p.current_generation_id = "gen_old_1";
  return p;
}

// Every path below `root` with the content of each file, to prove that nothing changed.
std::map<std::string, std::string> tree(const std::filesystem::path& root) {
  // The map sorts by path, so two snapshots compare equal whatever order the folder is enumerated
  // in. Entries that are not regular files are recorded by name only.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    out[e.path().string()] = e.is_regular_file() ? read_file(e.path()) : "<dir>";
  }
  return out;
}

// The names of `dir` in the order the system enumerates them.
std::vector<std::string> enumeration_order(const std::filesystem::path& dir) {
  // The names stay unsorted on purpose. Tests compare them with what list_projects saw, so the
  // folder must not change between the two reads.
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

// Keeps order and repeated ids, since the tests check both.
std::vector<std::string> ids_of(const std::vector<types::Project>& projects) {
  std::vector<std::string> ids;
  for (const auto& p : projects) ids.push_back(p.id);
  return ids;
}

// Gives each test its own temporary folder and a state that points into it. base_ must stay
// declared before state_, because members are initialized in that order and state_ is built from
// base_.path(). The projects folder itself is not made here; a test gets it by writing a file or
// saving a project.
class ProjectStoreTest : public testing::Test {
 protected:
  TempDir base_;
  lib::AppState state_ = state_under(base_.path());
  const std::filesystem::path& dir() const { return state_.projects_dir; }
};

// With no folder, listing gives an empty list, deleting succeeds and only duplicating fails, as it
// needs a source. The last check proves that none of the three made the folder on the way; only a
// save may do that.
TEST_F(ProjectStoreTest, WithoutAFolderNothingIsCreated) {
  auto listed = list_projects(state_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_TRUE(listed->empty());
  EXPECT_TRUE(delete_project(state_, "proj_1").ok());
  auto dup = duplicate_project(state_, "proj_1");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "Projekt nicht gefunden");
  EXPECT_TRUE(std::filesystem::is_empty(base_.path()));
}

// The skipped files hold text that is no project, so one of them being read would fail the whole
// listing. ".json" is skipped because its only dot comes first, "x.json.bak" because only the part
// after the last dot counts, and "A.JSON" because case matters.
TEST_F(ProjectStoreTest, ListsOnlyNamesWithTheExactExtensionJson) {
  write_file(dir() / "p.json", project_text("proj_p", 1));
  for (const char* skipped : {"readme.txt", "A.JSON", "Notes.Json", ".json", "x.json.bak", "json",
                              "p.json.tmp", ".p.json.0123.tmp"}) {
    write_file(dir() / skipped, "not a project");
  }
  auto listed = list_projects(state_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(ids_of(*listed), std::vector<std::string>{"proj_p"});
}

// A valid project lies beside each bad entry, yet the answer is an error and not a shortened list.
// The folder case shows that entries are chosen by name alone and fail when they are read.
TEST_F(ProjectStoreTest, OneBadEntryFailsTheWholeListing) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    std::string error_prefix;
  };
  // Some expected texts stop before the column number, which depends on the length of the
  // generated text, so only the prefix is compared.
  const Case cases[] = {
      {"folder named x.json",
       [](const auto& d) { std::filesystem::create_directories(d / "x.json"); },
       "Is a directory (os error 21)"},
      {"byte-order mark",
       [](const auto& d) { write_file(d / "b.json", "\xEF\xBB\xBF" + project_text("b", 1)); },
       "expected value at line 1 column 1"},
      {"no icon key",
       [](const auto& d) {
         // Cuts the whole key, value and trailing comma, so the rest is still valid JSON and the
         // missing field is the only error.
         std::string t = project_text("c", 1);
         t.erase(t.find(R"("icon":"🧰",)"), std::string(R"("icon":"🧰",)").size());
         write_file(d / "c.json", t);
       },
       "missing field `icon` at line 1 column "},
      {"not UTF-8", [](const auto& d) { write_file(d / "d.json", "{\"id\":\"\xFF\"}"); },
       "stream did not contain valid UTF-8"},
      {"trailing text",
       [](const auto& d) { write_file(d / "e.json", project_text("e", 1) + "\n,"); },
       "trailing characters at line 2 column "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new folder; otherwise the bad file of an earlier case could answer for a
    // later one.
    TempDir base;
    const auto state = state_under(base.path());
    write_file(state.projects_dir / "good.json", project_text("proj_good", 1));
    c.make(state.projects_dir);
    auto listed = list_projects(state);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().substr(0, c.error_prefix.size()), c.error_prefix) << listed.error();
  }
}

// A file from another version may carry keys of its own, with values no known text may hold.
TEST_F(ProjectStoreTest, ForeignKeysWithLoneSurrogatesAreListed) {
  std::string foreign = project_text("proj_foreign", 2);
  // Position 1 is just behind the opening brace. The inserted escapes are each half of a surrogate
  // pair, valid in JSON's grammar but not expressible as UTF-8, so the reader has to skip such
  // values without converting them.
  foreign.insert(1, R"("note":"\ud800","more":{"x":["\udc00"]},)");
  write_file(dir() / "foreign.json", foreign);
  write_file(dir() / "plain.json", project_text("proj_plain", 1));
  auto listed = list_projects(state_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(ids_of(*listed), (std::vector<std::string>{"proj_foreign", "proj_plain"}));
}

TEST_F(ProjectStoreTest, ProjectsFolderThatIsAFileFailsWithTheSystemsText) {
  // A plain file takes the folder's place. The path exists, so the early return for a missing
  // folder does not apply and the error comes from listing it.
  write_file(dir(), "a file");
  auto listed = list_projects(state_);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "Not a directory (os error 20)");
}

TEST_F(ProjectStoreTest, NewestFirstAsSigned64BitValues) {
  // The extremes catch a comparison by subtraction, which would overflow for LLONG_MAX and
  // LLONG_MIN. The -3 catches an unsigned comparison, which would put it ahead of 7 instead of
  // behind 0.
  const std::pair<const char*, std::int64_t> files[] = {
      {"c", -3}, {"b", 5}, {"a", 7}, {"z", 0}, {"min", LLONG_MIN}, {"max", LLONG_MAX}};
  for (const auto& [id, t] : files)
    write_file(dir() / (std::string(id) + ".json"), project_text(id, t));
  auto listed = list_projects(state_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(ids_of(*listed), (std::vector<std::string>{"max", "a", "b", "z", "c", "min"}));
}

// Files are read side by side; of several bad ones, the first the system enumerates answers.
TEST_F(ProjectStoreTest, TheFirstBadEntryInEnumerationOrderAnswers) {
  // Forty valid files surround the bad ones, so reads running side by side can finish in a
  // different order than the one they were listed in.
  for (int i = 0; i < 40; ++i) {
    const std::string id = "g" + std::to_string(i);
    write_file(dir() / (id + ".json"), project_text(id, i));
  }
  // The three files are broken in different ways, so the error text tells which of them answered.
  write_file(dir() / "bad_utf8.json", "{\"id\":\"\xFF\"}");
  write_file(dir() / "bad_tail.json", project_text("t", 1) + "\n,");
  write_file(dir() / "bad_empty.json", "");
  std::string first_bad;
  for (const auto& name : enumeration_order(dir())) {
    if (name.starts_with("bad_")) {
      first_bad = name;
      break;
    }
  }
  // Lists a folder that holds only a copy of the named file, which yields exactly the error that
  // file causes. This avoids spelling out the three texts here.
  auto alone = [&](const std::string& name) {
    TempDir base;
    const auto state = state_under(base.path());
    std::filesystem::create_directories(state.projects_dir);
    std::filesystem::copy_file(dir() / name, state.projects_dir / name);
    return list_projects(state).error();
  };
  auto listed = list_projects(state_);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), alone(first_bad)) << first_bad;
}

// Even numbers get time 50 and odd ones 60. The expected list is all odd ids and then all even
// ids, each group in enumeration order, which holds only while the sort is stable.
TEST_F(ProjectStoreTest, EqualTimesKeepTheEnumerationOrder) {
  for (int i = 0; i < 12; ++i) {
    const std::string id = "t" + std::to_string(i);
    write_file(dir() / (id + ".json"), project_text(id, i % 2 == 0 ? 50 : 60));
  }
  std::vector<std::string> sixty, fifty;
  for (const auto& name : enumeration_order(dir())) {
    // Drops the five characters of ".json": "t11.json" becomes "t11", and the number 11 behind the
    // "t" is odd, so the id goes to the sixties.
    const std::string id = name.substr(0, name.size() - 5);
    (std::stoi(id.substr(1)) % 2 == 0 ? fifty : sixty).push_back(id);
  }
  std::vector<std::string> expected = sixty;
  expected.insert(expected.end(), fifty.begin(), fifty.end());
  auto listed = list_projects(state_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(ids_of(*listed), expected);
}

TEST_F(ProjectStoreTest, SaveAnswersTheRecordAndWritesItsPrettyForm) {
  const auto project = sample_project("proj_1");
  auto saved = save_project(state_, project);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, project);
  const auto path = dir() / "proj_1.json";
  const std::string first = read_file(path);
  EXPECT_EQ(first, types::to_pretty(project));

  // Saving again must replace the file with the same bytes. The folder may then hold just that one
  // name, so no temporary file of the write is left behind.
  ASSERT_TRUE(save_project(state_, project).ok());
  EXPECT_EQ(read_file(path), first);
  EXPECT_EQ(enumeration_order(dir()), std::vector<std::string>{"proj_1.json"});

  auto listed = list_projects(state_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front(), project);
}

TEST_F(ProjectStoreTest, SaveFailsWithTheSystemsTextWhenTheFolderCannotBeMade) {
  // The folder's path is taken by a file, so the save fails while making the folder and never gets
  // to writing the project.
  write_file(dir(), "a file where the folder belongs");
  auto saved = save_project(state_, sample_project("proj_1"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "File exists (os error 17)");
}

// Listing takes the id from the file's content, while saving derives the file name from the id.
// Saving the project read from old.json therefore writes proj_x.json beside it, and the next
// listing shows both files under the same id without merging them.
TEST_F(ProjectStoreTest, FileNameAndIdAreIndependent) {
  write_file(dir() / "old.json", project_text("proj_x", 3));
  auto listed = list_projects(state_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(ids_of(*listed), std::vector<std::string>{"proj_x"});

  ASSERT_TRUE(save_project(state_, listed->front()).ok());
  EXPECT_TRUE(std::filesystem::exists(dir() / "old.json"));
  EXPECT_TRUE(std::filesystem::exists(dir() / "proj_x.json"));
  auto again = list_projects(state_);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(ids_of(*again), (std::vector<std::string>{"proj_x", "proj_x"}));
}

TEST_F(ProjectStoreTest, RefusedIdsTouchNothing) {
  // Files that each refused id would reach if it were taken as a path.
  write_file(dir() / "a" / "b.json", project_text("inner", 1));
  // The store appends ".json" to an id, so "." would reach "..json", ".." would reach "...json"
  // and the empty id would reach ".json". Likewise "../b" would reach b.json one folder above the
  // projects folder.
  write_file(dir() / "..json", project_text("dot", 1));
  write_file(dir() / "...json", project_text("dotdot", 1));
  write_file(dir() / "c:x.json", project_text("colon", 1));
  write_file(dir() / ".json", project_text("empty", 1));
  write_file(base_.path() / "quillmere" / "b.json", project_text("outside", 1));
  const auto before = tree(base_.path());

  TempDir fresh;  // a store whose folder does not exist yet must stay without one
  const lib::AppState fresh_state = state_under(fresh.path());

  // The last id needs its explicit length of 3: built from the bare literal, the string would end
  // at the NUL and be the valid id "p".
  const std::string ids[] = {"", ".", "..", "a/b", "a\\b", "c:x", "../b", std::string("p\0x", 3)};
  for (const auto& id : ids) {
    // PrintToString keeps the empty id and the one with a NUL readable in a failure message.
    SCOPED_TRACE(testing::PrintToString(id));
    const std::string refused = "Ungültige Projekt-ID: " + id;
    // Each id is tried on a filled store and on one without a folder. The second shows that the id
    // is checked before a save makes the folder.
    for (const lib::AppState* state :
         std::initializer_list<const lib::AppState*>{&state_, &fresh_state}) {
      auto saved = save_project(*state, sample_project(id));
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), refused);
      auto deleted = delete_project(*state, id);
      ASSERT_FALSE(deleted.ok());
      EXPECT_EQ(deleted.error(), refused);
      auto dup = duplicate_project(*state, id);
      ASSERT_FALSE(dup.ok());
      EXPECT_EQ(dup.error(), refused);
    }
  }
  EXPECT_EQ(tree(base_.path()), before);
  EXPECT_TRUE(std::filesystem::is_empty(fresh.path()));
}

TEST_F(ProjectStoreTest, DeleteRemovesTheFileAndAcceptsAMissingOne) {
  write_file(dir() / "proj_1.json", project_text("proj_1", 1));
  write_file(dir() / "proj_2.json", project_text("proj_2", 1));
  ASSERT_TRUE(delete_project(state_, "proj_1").ok());
  EXPECT_EQ(enumeration_order(dir()), std::vector<std::string>{"proj_2.json"});
  // Deleting the same id again succeeds, because a missing file already is the wanted result.
  EXPECT_TRUE(delete_project(state_, "proj_1").ok());
}

// The folder has the name that the id leads to. It is empty, so a removal that also accepted empty
// folders would succeed and be caught here.
TEST_F(ProjectStoreTest, DeletingAFolderFailsWithTheSystemsText) {
  std::filesystem::create_directories(dir() / "proj_1.json");
  auto r = delete_project(state_, "proj_1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::is_directory(dir() / "proj_1.json"));
}

TEST_F(ProjectStoreTest, DuplicateMakesAFreshCopyBesideTheSource) {
  const auto source = sample_project("proj_src");
  ASSERT_TRUE(save_project(state_, source).ok());
  const std::string source_bytes = read_file(dir() / "proj_src.json");

  // The clock is read before and after the call, so the copy's time can be checked as a range
  // without a fake clock.
  const std::int64_t before = platform::now_ms();
  auto copy = duplicate_project(state_, "proj_src");
  const std::int64_t after = platform::now_ms();
  ASSERT_TRUE(copy.ok()) << copy.error();

  // Matches a random UUID in lower case: the third group starts with the version digit 4, the
  // fourth with 8, 9, a or b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // rfind with position 0 can match only at the start, so this is a prefix test. The five
  // characters of "proj_" are then cut off and the rest must be a whole UUID.
  ASSERT_EQ(copy->id.rfind("proj_", 0), 0u);
  EXPECT_TRUE(std::regex_match(copy->id.substr(5), uuid)) << copy->id;
  EXPECT_EQ(copy->name, "Rechner (Copy)");
  EXPECT_EQ(copy->created_at, copy->updated_at);
  EXPECT_GE(copy->created_at, before);
  EXPECT_LE(copy->created_at, after);
  EXPECT_TRUE(copy->history.empty());
  EXPECT_EQ(copy->current_generation_id, source.current_generation_id);
  EXPECT_EQ(copy->description, source.description);
  EXPECT_EQ(copy->app_name, source.app_name);
  EXPECT_EQ(copy->version, source.version);
  EXPECT_EQ(copy->icon, source.icon);

  // This has to be an ASSERT: the lines below index both generations and must not run on a shorter
  // list.
  ASSERT_EQ(copy->generations.size(), 2u);
  EXPECT_NE(copy->generations[0].id, copy->generations[1].id);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto& g = copy->generations[i];
    ASSERT_EQ(g.id.rfind("gen_", 0), 0u);
    EXPECT_TRUE(std::regex_match(g.id.substr(4), uuid)) << g.id;
    // Puts the source's id into a copy of the generation, so a single comparison shows that the
    // rest of it was carried over unchanged.
    types::Generation same_but_id = g;
    same_but_id.id = source.generations[i].id;
    EXPECT_EQ(same_but_id, source.generations[i]);
  }

  // The source file must keep its exact bytes, and the returned record must be what was written
  // under the new id.
  EXPECT_EQ(read_file(dir() / "proj_src.json"), source_bytes);
  EXPECT_EQ(read_file(dir() / (copy->id + ".json")), types::to_pretty(*copy));
}

// The id is a number where a string belongs. The reader's message comes through unchanged with its
// position, and the folder still holds one file, because a failed read ends the call before a copy
// is written.
TEST_F(ProjectStoreTest, DuplicatePassesOnTheReadersText) {
  write_file(dir() / "proj_bad.json", "{\"id\": 5}");
  auto r = duplicate_project(state_, "proj_bad");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("invalid type: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
  EXPECT_EQ(enumeration_order(dir()), std::vector<std::string>{"proj_bad.json"});
}

}  // namespace
