// The asset-request rule, checked on a table built here with the real Brotli encoder.
#include "shell/core/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "utils/icon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes brotli(const Bytes& in) {
  Bytes out(BrotliEncoderMaxCompressedSize(in.size()) + 16);
  // Goes in as the capacity of `out` and comes back as the number of bytes written.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(6, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, in.size(),
                                    in.data(), &size, out.data()));
  out.resize(size);
  return out;
}

// Owns the compressed streams that an AssetTable points into.
class TableMaker {
 public:
  TableMaker& add(std::string_view key, Bytes content) {
    streams_.push_back(brotli(content));
    return add_raw(key, streams_.size() - 1);
  }
  TableMaker& add_damaged(std::string_view key, Bytes content) {
    Bytes s = brotli(content);
    // Half a stream never reaches its end mark, so decoding it must fail.
    s.resize(s.size() / 2);
    streams_.push_back(std::move(s));
    return add_raw(key, streams_.size() - 1);
  }
  // The entries are copied, but they still point into this maker, which therefore has to outlive
  // every AssetSet built from the table.
  shell::AssetTable table() const { return shell::AssetTable{entries_, "sha256-test"}; }

 private:
  // The key is copied into keys_ first, so callers may pass a temporary string.
  TableMaker& add_raw(std::string_view key, std::size_t stream) {
    keys_.emplace_back(key);
    entries_.push_back({keys_.back(), streams_[stream]});
    return *this;
  }
  // Deques, because push_back leaves their existing elements in place. A growing vector would move
  // the strings, and views of short keys would dangle.
  std::deque<Bytes> streams_;
  std::deque<std::string> keys_;
  std::vector<shell::EmbeddedAsset> entries_;
};

const std::string kIndex = "<!doctype html><html><head><title>Quillmere</title></head></html>";
const std::string kScript = "console.log('page');";
const std::string kStyle = "body{margin:0}";

// Keeps the maker as a member, so the streams live as long as the test that reads them.
class AppAssets : public ::testing::Test {
 protected:
  AppAssets() {
    maker_.add("/index.html", bytes_of(kIndex))
        .add("/assets/index-EVnEIxMa.js", bytes_of(kScript))
        .add("/assets/index-1zka1OCL.css", bytes_of(kStyle))
        .add("/icon.png", utils::icon::app_icon_png());
  }
  TableMaker maker_;
};

// Each case gives the requested path, the file expected in answer and its type. "/ICON.PNG" shows
// the steps apart: no key matches in that case, so the start document is served, and as ".PNG" is
// no extension with a fixed type, its content makes it "text/html". "/%FF%FE.css" also falls back,
// but its extension decides the type first.
TEST_F(AppAssets, RequestsAnswerByTheLookupRule) {
  const std::string icon = text_of(utils::icon::app_icon_png());
  struct Case {
    std::string path;
    std::string body;
    std::string type;
  } cases[] = {
      {"/", kIndex, "text/html"},
      {"", kIndex, "text/html"},
      {"/index.html", kIndex, "text/html"},
      {"/index.html/", kIndex, "text/html"},
      {"/assets/index-EVnEIxMa.js", kScript, "text/javascript"},
      {"/assets/index-1zka1OCL.css", kStyle, "text/css"},
      {"/icon.png", icon, "image/png"},
      // one character percent-encoded, in either case of hex digit
      {"/ic%6Fn.png", icon, "image/png"},
      {"/assets/index-1zka1OCL.%63ss", kStyle, "text/css"},
      {"/assets%2Findex-EVnEIxMa.js", kScript, "text/javascript"},
      // separators: doubled, ".", backslash
      {"/assets//index-EVnEIxMa.js", kScript, "text/javascript"},
      {"/./icon.png", icon, "image/png"},
      {"/assets\\index-1zka1OCL.css", kStyle, "text/css"},
      {"/assets%5Cindex-1zka1OCL.css", kStyle, "text/css"},
      // keys are case-sensitive; the type comes from the requested path, then the content
      {"/ICON.PNG", kIndex, "text/html"},
      {"/INDEX.HTML", kIndex, "text/html"},
      // ".." stays text and matches nothing
      {"/assets/../icon.png", kIndex, "text/html"},
      {"/..", kIndex, "text/html"},
      // a plain word falls back to the start document
      {"/settings", kIndex, "text/html"},
      // a missing script is answered with the start document, typed by the requested path
      {"/assets/missing.js", kIndex, "text/javascript"},
      {"/%FF%FE.css", kIndex, "text/css"},
  };
  const shell::AssetSet set(maker_.table());
  for (const Case& c : cases) {
    const auto served = set.serve(c.path);
    ASSERT_TRUE(served.ok()) << "path: " << c.path << ": " << served.error();
    EXPECT_EQ(text_of(served->body), c.body) << "path: " << c.path;
    EXPECT_EQ(served->content_type, c.type) << "path: " << c.path;
  }
}

TEST_F(AppAssets, EveryRequestDecodesAFreshCopy) {
  const shell::AssetSet set(maker_.table());
  auto first = set.serve("/index.html");
  ASSERT_TRUE(first.ok());
  // If the set handed out shared bytes, this overwrite would show up in the second answer.
  first->body.assign(3, 'x');
  EXPECT_EQ(text_of(set.serve("/index.html")->body), kIndex);
}

// Every file holds its own key as text, so the body tells which candidate was served. The last
// case has both "/docs" and "/docs.html": the exact key comes first. "/docs/" loses its slash and
// then behaves like "/docs".
TEST(AssetFallbacks, TriedInOrderHtmlThenIndexThenStartDocument) {
  struct Case {
    std::vector<std::string> keys;
    std::string path;
    std::string served_key;
  } cases[] = {
      {{"/docs.html", "/docs/index.html", "/index.html"}, "/docs", "/docs.html"},
      {{"/docs/index.html", "/index.html"}, "/docs", "/docs/index.html"},
      {{"/docs/index.html", "/index.html"}, "/docs/", "/docs/index.html"},
      {{"/index.html"}, "/docs", "/index.html"},
      {{"/docs", "/docs.html"}, "/docs", "/docs"},
  };
  for (const Case& c : cases) {
    TableMaker maker;
    for (const std::string& k : c.keys) maker.add(k, bytes_of("<!doctype html>" + k));
    // The temporary set is gone after this statement; `served` stays valid because it owns its
    // bytes.
    const auto served = shell::AssetSet(maker.table()).serve(c.path);
    ASSERT_TRUE(served.ok()) << c.path;
    EXPECT_EQ(text_of(served->body), "<!doctype html>" + c.served_key) << c.path;
  }
}

TEST(AssetFallbacks, NothingFoundIsAFailureWithItsReason) {
  TableMaker maker;
  maker.add("/icon.png", utils::icon::app_icon_png());
  const auto served = shell::AssetSet(maker.table()).serve("/nowhere");
  ASSERT_FALSE(served.ok());
  // The reason names the path after decoding and without its leading slash.
  EXPECT_EQ(served.error(), "asset not found: nowhere");
}

TEST(AssetFallbacks, ADamagedStreamCountsAsAbsent) {
  TableMaker maker;
  maker.add("/index.html", bytes_of(kIndex)).add_damaged("/icon.png", utils::icon::app_icon_png());
  const shell::AssetSet set(maker.table());
  // The icon's key exists but cannot be decoded, so the search runs on to the start document.
  EXPECT_EQ(text_of(set.serve("/icon.png")->body), kIndex);
  EXPECT_FALSE(set.get("/icon.png").has_value());

  TableMaker only_damaged;
  only_damaged.add_damaged("/index.html", bytes_of(kIndex));
  // Here the start document itself is damaged: "/index.html" is both the first and the last
  // candidate and fails each time, and no other key exists.
  EXPECT_FALSE(shell::AssetSet(only_damaged.table()).serve("/").ok());
}

TEST(AssetFallbacks, HtmlIsServedAsUtf8WithInvalidBytesReplaced) {
  TableMaker maker;
  // E9 followed by a space is not valid UTF-8 and turns into U+FFFD (EF BF BD), while the valid
  // pair C3 A9 passes through unchanged.
  maker.add("/index.html", bytes_of("<html>caf\xE9 \xC3\xA9</html>"));
  const auto served = shell::AssetSet(maker.table()).serve("/");
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(text_of(served->body), "<html>caf\xEF\xBF\xBD \xC3\xA9</html>");
}

// "%zz%4" covers both malformed forms, digits that are not hexadecimal and an escape cut short.
// "%252F" must be decoded once only, so it stops at "%2F".
TEST(PercentDecode, DecodesEscapesAndReplacesInvalidUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a%20b", "a b"},   {"%C3%A4", "\xC3\xA4"}, {"%c3%a4", "\xC3\xA4"}, {"%FF", "\xEF\xBF\xBD"},
      {"%zz%4", "%zz%4"}, {"100%", "100%"},       {"%252F", "%2F"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::percent_decode(c.in), c.out) << c.in;
}

TEST(ContentType, ByExtensionInAnyCaseThenByContent) {
  const Bytes png = utils::icon::app_icon_png();
  // A byte order mark, blanks and capitals in front of the content must not hide that it is HTML.
  const Bytes html = bytes_of("\xEF\xBB\xBF  <!DOCTYPE HTML><p>");
  const Bytes other = bytes_of("plain");
  struct Case {
    std::string path;
    const Bytes* content;
    std::string type;
  } cases[] = {
      {"a.HTML", &other, "text/html"},
      {"a.Js", &other, "text/javascript"},
      {"a.CSS", &png, "text/css"},
      {"a.png", &png, "image/png"},
      {"a", &png, "image/png"},
      {"a.txt", &html, "text/html"},
      {"a.txt", &other, "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::content_type_for(c.path, *c.content), c.type) << c.path;
  }
}

TEST(BrotliDecode, LargeStreamsRoundTripAndBrokenOnesFail) {
  Bytes big;
  std::uint32_t x = 12345;  // a linear congruential sequence: barely compressible
  for (int i = 0; i < 300000; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run.
    x = x * 1664525u + 1013904223u;
    big.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 'a' : x >> 24));
  }
  const Bytes packed = brotli(big);
  ASSERT_GT(packed.size(), 4096u);  // spans several input buffers
  EXPECT_EQ(shell::brotli_decode(packed), big);

  // Without its last byte the stream leaves the decoder asking for input that does not exist.
  Bytes truncated(packed.begin(), packed.end() - 1);
  EXPECT_FALSE(shell::brotli_decode(truncated).has_value());
  Bytes trailing = packed;
  // The decoder succeeds before it gets to this byte; what rejects the stream is the check for
  // unused input.
  trailing.push_back(0);
  EXPECT_FALSE(shell::brotli_decode(trailing).has_value());
  EXPECT_FALSE(shell::brotli_decode(bytes_of("not brotli at all")).has_value());
  // Empty content still has a stream of its own, and decoding it gives a present but empty vector,
  // not the empty optional that means failure.
  EXPECT_EQ(shell::brotli_decode(brotli({})), Bytes{});
}

}  // namespace
