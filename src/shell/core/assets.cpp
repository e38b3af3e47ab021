/*
 * Answers a request path with one of the embedded files. serve decodes the path and builds four
 * candidate keys; get looks each up in the table and unpacks its Brotli stream, and the first that
 * succeeds is served. A damaged stream counts as an absent key, so the search moves on to the next
 * candidate. The content type is then chosen from the requested path first and the bytes second.
 */
#include "shell/core/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/fs.h"

namespace shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only `text` is lowered, so `suffix` must be given in lower case. The cast matters because
// tolower is undefined for negative char values.
bool ends_with_lower(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

bool starts_with_bytes(std::span<const std::uint8_t> content, std::string_view prefix) {
  return content.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), content.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool looks_like_html(std::span<const std::uint8_t> content) {
  std::size_t i = 0;
  if (starts_with_bytes(content, "\xEF\xBB\xBF")) i = 3;
  while (i < content.size() && std::isspace(content[i])) ++i;
  std::string head;
  // 14 characters are just enough for "<!doctype html", the longer of the two prefixes.
  for (; i < content.size() && head.size() < 14; ++i) {
    head.push_back(static_cast<char>(std::tolower(content[i])));
  }
  return head.starts_with("<!doctype html") || head.starts_with("<html");
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text; a cut-off escape such as a final "%4" is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, a slash. The result is not scanned again, so "%252F"
        // becomes "%2F" and no further.
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  // UTF-8 is repaired only after all escapes are decoded, since one character may span several of
  // them, as in "%C3%A4".
  return platform::utf8_lossy(bytes);
}

std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // `<=` lets a final empty part through, which is then dropped; the last part sets start to size
  // + 1 and ends the loop. "a//./b" becomes "/a/b".
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key.push_back('/');
      key.append(part);
    }
    start = end + 1;
  }
  if (key.empty()) key = "/";
  return key;
}

std::string content_type_for(std::string_view path, std::span<const std::uint8_t> content) {
  if (ends_with_lower(path, ".html")) return "text/html";
  if (ends_with_lower(path, ".js")) return "text/javascript";
  if (ends_with_lower(path, ".css")) return "text/css";
  if (starts_with_bytes(content, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (looks_like_html(content)) return "text/html";
  return "application/octet-stream";
}

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  // One buffer that starts at the compressed size and grows, fed through 4 KiB work buffers.
  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  std::array<std::uint8_t, 4096> in_buf;
  std::array<std::uint8_t, 4096> out_buf;
  std::size_t fed = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf.data();
  // This starting value makes the first pass fill the input buffer.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    // Refilled only once the decoder has used up its input. When it stopped for lack of output
    // space, the rest of in_buf is still pending and must not be overwritten.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      if (fed == stream.size()) break;  // truncated stream
      const std::size_t n = std::min(in_buf.size(), stream.size() - fed);
      std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(fed), n, in_buf.begin());
      fed += n;
      next_in = in_buf.data();
      avail_in = n;
    }
    std::size_t avail_out = out_buf.size();
    std::uint8_t* next_out = out_buf.data();
    result =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), out_buf.begin(), out_buf.begin() + (out_buf.size() - avail_out));
    if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes after the end of the stream make it damaged as well.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0 || fed != stream.size()) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> AssetSet::get(std::string_view key) const {
  for (const EmbeddedAsset& asset : table_.assets) {
    if (asset.key == key) return brotli_decode(asset.brotli);
  }
  return std::nullopt;
}

types::Result<ServedAsset> AssetSet::serve(std::string_view request_path) const {
  // "/docs/" is thus looked up like "/docs", and "/" becomes empty, which selects index.html
  // below.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // "docs" is tried as "/docs", "/docs.html", "/docs/index.html" and finally "/index.html", the
  // start document for any path without a file.
  const std::string candidates[] = {asset_key(path), asset_key(path + ".html"),
                                    asset_key(path + "/index.html"), asset_key("index.html")};
  for (const std::string& key : candidates) {
    std::optional<std::vector<std::uint8_t>> body = get(key);
    if (!body) continue;
    // The key that was found decides here, not the requested path, so a start document served as a
    // fallback is repaired too while other files keep their exact bytes.
    if (key.ends_with(".html")) {
      const std::string text = platform::utf8_lossy(
          std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
      body->assign(text.begin(), text.end());
    }
    // Typed by the requested path: a missing "x.js" answered with the start document is still
    // "text/javascript".
    std::string type = content_type_for(path, *body);
    return ServedAsset{std::move(*body), std::move(type)};
  }
  return types::fail("asset not found: " + path);
}

}  // namespace shell
