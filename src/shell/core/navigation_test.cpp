/*
 * Runs a table of addresses through navigation_allowed, then shows where is_app_uri is narrower.
 */
#include "shell/core/navigation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Navigation, OnlyTheAppsSchemeInlineDocumentsAndBlobsMayLoad) {
  struct Case {
    std::string uri;
    bool allowed;
  } cases[] = {
      {"quillmere://localhost/index.html", true},
      {"QUILLMERE://localhost/", true},
      {"about:srcdoc", true},
      {"about:blank", true},
      {"about:blank#top", true},
      {"blob:quillmere://localhost/5f0c", true},
      {"about:config", false},
      {"file:///etc/passwd", false},
      {"https://example.com/", false},
      {"http://localhost:1420/", false},
      {"data:text/html,<script>1</script>", false},
      {"javascript:alert(1)", false},
      {"quillmerex://localhost/", false},
      {"", false},
  };
  // Printing the address tells which case of the loop failed.
  for (const Case& c : cases) EXPECT_EQ(shell::navigation_allowed(c.uri), c.allowed) << c.uri;
  EXPECT_TRUE(shell::is_app_uri("quillmere://localhost/x"));
  // A blob of the app's origin may load, yet its scheme is blob, so it does not count as an app
  // page.
  EXPECT_FALSE(shell::is_app_uri("blob:quillmere://localhost/5f0c"));
}

}  // namespace
