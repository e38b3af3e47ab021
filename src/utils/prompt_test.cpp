/*
 * Pins the fixed texts by length and, for the lines that other code depends on, by exact wording,
 * then checks how compose_prompt joins its values. Any edit of the template therefore has to be
 * matched by the numbers and lines here. split_lines serves both groups of tests.
 */
#include "utils/prompt.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace utils::prompt {
namespace {

// Keeps empty lines, so n line feeds give n + 1 entries: "a\n" yields "a" and "", and an empty
// text yields one empty line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    lines.emplace_back(text.substr(start, nl == text.npos ? text.npos : nl - start));
    if (nl == text.npos) break;
    start = nl + 1;
  }
  return lines;
}

TEST(PromptTexts, SystemMessageIsOneAsciiLine) {
  EXPECT_EQ(kSystemMessage.size(), 102u);
  EXPECT_EQ(kSystemMessage.find('\n'), std::string_view::npos);
  EXPECT_EQ(kSystemMessage.back(), '.');
}

TEST(PromptTexts, TemplateLinesHaveTheirLengths) {
  EXPECT_EQ(kUserTemplate.size(), 844u);
  const auto lines = split_lines(kUserTemplate);
  ASSERT_EQ(lines.size(), 13u);
  // The lengths add up to 832; with the 12 line feeds between 13 lines that makes the 844 above.
  const std::size_t want[] = {110, 0, 55, 54, 0, 6, 167, 112, 106, 134, 77, 0, 11};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), want[i]) << "line " << i + 1 << ": " << lines[i];
  }
  // Where char is signed, a byte from 0x80 up would be negative and pass without the cast.
  for (char c : kUserTemplate) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(PromptTexts, ContractLinesAreExact) {
  const auto lines = split_lines(kUserTemplate);
  EXPECT_EQ(lines[3], R"({"files":[{"path":"dist/index.html","content":"..."}]})");
  EXPECT_EQ(
      lines[9],
      R"(- Optional Tauri commands: await window.__TAURI__.core.invoke("greet", { name: "Welt" }) and invoke("now") which returns milliseconds.)");
  EXPECT_EQ(lines[10],
            R"(- Escape the content as a valid JSON string (\n for newlines, \" for quotes).)");
  EXPECT_EQ(lines[12], "Tool type: ");
}

TEST(ComposePrompt, PutsValuesInTextOrder) {
  const std::string got = compose_prompt("Ein Timer\nmit Ton", "auto", R"({"seed":1})");
  EXPECT_EQ(got, std::string(kUserTemplate) +
                     "auto\nUser request: Ein Timer\nmit Ton\nGeneration parameters: {\"seed\":1}");
}

TEST(ComposePrompt, EmptyValuesStayEmpty) {
  const std::string got = compose_prompt("", "", "");
  EXPECT_EQ(got, std::string(kUserTemplate) + "\nUser request: \nGeneration parameters: ");
  const auto lines = split_lines(got);
  // The template's 13 lines plus one for each of the two labels, which start with a line feed.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[12], "Tool type: ");
}

TEST(ComposePrompt, KeepsValuesUntrimmedAndUnescaped) {
  const std::string got = compose_prompt("  \"x\"\\ ", " web ", "{}\n");
  EXPECT_EQ(got.substr(kUserTemplate.size()),
            " web \nUser request:   \"x\"\\ \nGeneration parameters: {}\n");
}

}  // namespace
}  // namespace utils::prompt
