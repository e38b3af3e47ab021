// What the web view may navigate to. GTK-free.
#pragma once

#include <string_view>

namespace shell {

// The page's own origin, served from memory by the shell.
inline constexpr std::string_view kAppScheme = "quillmere";
inline constexpr std::string_view kAppOrigin = "quillmere://localhost";

// A page of the app's own scheme (any case of the scheme name).
bool is_app_uri(std::string_view uri);

// Navigations of any frame: the app's scheme, the inline documents "about:srcdoc" and
// "about:blank" (the preview), and "blob:" (downloads made in the page). Everything else,
// "file:" and the web included, is refused.
bool navigation_allowed(std::string_view uri);

}  // namespace shell
