#!/usr/bin/env bash
# Installs what Quillmere needs to build, run and (with --test) test: the missing Debian packages,
# as root or through sudo, and, where the machine's Node.js is too old for the page, the pinned
# one from the npm registry into .tools/ (see scripts/node.sh).
# Idempotent: when everything is present it asks no registry at all.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node.sh

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev ca-certificates nlohmann-json3-dev
  libbrotli-dev zlib1g-dev libpng-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libxtst-dev
)
if [ "${1:-}" = "--test" ]; then
  packages+=(xvfb webkit2gtk-driver binutils-mingw-w64-x86-64 xauth python3 curl
                x11-apps x11-utils fonts-noto-color-emoji clang-format)
fi

# Without a fitting Node.js of its own the machine needs Debian's node and npm, only to fetch one.
fetch_node=0
if ! qm_own_node_fits && ! qm_fetched_node >/dev/null; then
  qm_need_pinned_arch
  fetch_node=1
  [ -x /usr/bin/node ] || packages+=(nodejs)
  [ -e /usr/bin/npm ] || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
    how=""
  elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
    how=" through sudo"
  else
    echo "Quillmere needs these Debian packages: ${missing[*]}." >&2
    echo "Installing them needs root, and sudo is not installed: run this once as root, or install sudo and allow this user to use it." >&2
    exit 1
  fi
  noun="packages"
  [ ${#missing[@]} -eq 1 ] && noun="package"
  echo "Installing ${#missing[@]} Debian ${noun}${how}: ${missing[*]}…"
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update ||
     ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
         apt-get install -y --no-install-recommends "${missing[@]}"; then
    echo "Installing the Debian packages${how} failed: ${missing[*]}." >&2
    exit 1
  fi
fi

if [ "$fetch_node" = 1 ]; then
  echo "The page needs Node.js 20.19 or newer with npm; this machine's node is $(node --version 2>/dev/null || echo missing)."
  echo "Fetching Node.js $QM_NODE_VERSION and npm $QM_NPM_VERSION from the npm registry into .tools/…"
  if [ -x /usr/bin/node ] && [ -e /usr/bin/npm ]; then
    # Debian's npm runs on Debian's node, whatever else comes first on PATH
    qm_fetch_node /usr/bin/node /usr/bin/npm
  else
    qm_fetch_node npm
  fi
fi
qm_use_node
