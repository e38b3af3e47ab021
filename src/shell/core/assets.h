// The page's files, carried inside the executable as Brotli streams, and the rule by which a
// request of the web view is answered with one of them. GTK-free.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types/result.h"

namespace shell {

// One embedded file: its key ("/" + path, "/" as separator) and its Brotli stream.
struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

// The four files and a precomputed script digest for a content-security policy (which is not
// configured, so nothing reads it). Cheap to copy: the bytes live in static storage.
struct AssetTable {
  std::vector<EmbeddedAsset> assets;
  std::string script_digest;
};

// The table that tools/embed_assets generated from the page's build output.
AssetTable embedded_asset_table();

// What answers one request.
struct ServedAsset {
  std::vector<std::uint8_t> body;
  std::string content_type;
};

// The read-only asset set. Every lookup decodes its asset anew; nothing decoded is kept, so
// any number of threads may serve from it at once.
class AssetSet {
 public:
  explicit AssetSet(AssetTable table) : table_(std::move(table)) {}

  // The decoded bytes under exactly `key`; empty when absent or when its stream is damaged.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  // Answers a request for `request_path` (the URI's path, still percent-encoded): the asset
  // and its content type, or the reason for a status-500 answer.
  types::Result<ServedAsset> serve(std::string_view request_path) const;

  const std::string& script_digest() const { return table_.script_digest; }

 private:
  AssetTable table_;
};

// Steps of the request rule, exposed for tests.

// RFC 3986 percent-decoding; a malformed escape stays as it is, invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view text);

// "/" + the parts of `path` split at "/" and "\", without empty and "." parts; ".." is kept as
// text, so it matches no key.
std::string asset_key(std::string_view path);

// "text/html", "text/javascript" or "text/css" by the extension of `path` (any case); other
// files by their content: "image/png" for a PNG, "text/html" for an HTML document, else
// "application/octet-stream".
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> content);

// Decodes one Brotli stream whole; empty when it is damaged or incomplete.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace shell
