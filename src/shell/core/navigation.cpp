/*
 * Decides by scheme, and for about: also by what follows it, whether an address may load; both
 * public checks share one lower-casing parser.
 */
#include "shell/core/navigation.h"

#include <cctype>
#include <string>

namespace shell {
namespace {

// The scheme of `uri` in lower case, without the ":"; empty when there is none.
std::string scheme_of(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (char c : uri.substr(0, colon)) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
    scheme.push_back(static_cast<char>(std::tolower(u)));
  }
  return scheme;
}

}  // namespace

bool is_app_uri(std::string_view uri) { return scheme_of(uri) == kAppScheme; }

bool navigation_allowed(std::string_view uri) {
  const std::string scheme = scheme_of(uri);
  if (scheme == kAppScheme || scheme == "blob") return true;
  if (scheme != "about") return false;
  // The matched scheme guarantees the six characters of "about:". Cutting at ? or # turns
  // about:blank#top into blank; with neither, npos keeps the whole rest.
  std::string_view rest = uri.substr(6);
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest == "srcdoc" || rest == "blank";
}

}  // namespace shell
