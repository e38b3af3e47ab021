# What scripts/format.sh and scripts/lint.sh share: the C++ they cover and the tools they run.
source "$(dirname "${BASH_SOURCE[0]}")/node.sh"

# The C++ sources, NUL-separated and sorted: every .cpp and .h in src/, tests/, tools/, bench/.
qm_cpp_sources() {
  (cd "$qm_root" && find src tests tools bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
    sort -z)
}

# Sets QM_CLANG_FORMAT (CLANG_FORMAT, else clang-format) and installs the page's npm packages
# and its lint tools where they are missing. .clang-format is tuned for clang-format 14, Debian
# 12's: another version lays some lines out differently, so it is named when it is used.
qm_style_tools() {
  QM_CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
  if ! command -v "$QM_CLANG_FORMAT" >/dev/null 2>&1; then
    echo "$QM_CLANG_FORMAT is missing: bash scripts/install-deps.sh --test installs it." >&2
    return 1
  fi
  local version
  version="$("$QM_CLANG_FORMAT" --version)"
  [[ "$version" == *" version 14."* ]] ||
    echo "Note: .clang-format is tuned for clang-format 14; this is $version." >&2
  qm_use_node
  qm_npm_packages ui "the page's npm packages"
  qm_npm_packages ui/lint "the page's lint tools"
}
