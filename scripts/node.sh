# Which Node.js the page's steps run on; sourced by the set-up, build and test scripts.
#
# The page's tool chain (Vite 8, Vitest 4) needs Node.js 20.19 or newer. A machine whose `node`
# is that new, with an `npm` beside it, keeps using its own. Elsewhere (Debian 12's own nodejs
# is 18) scripts/install-deps.sh fetches a pinned Node.js and the npm it ships with from the npm
# registry into .tools/ of this checkout, checks both tarballs against the digests below before
# anything in them runs, and `qm_use_node` puts that one first on PATH.

qm_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

QM_NODE_VERSION=22.24.0
QM_NPM_VERSION=10.9.9
# The sha512 of each registry tarball, as the registry publishes it (its dist.integrity).
declare -gA QM_NODE_INTEGRITY=(
  [x64]=sha512-vZYPlB3Ivt4JXaj4/JyQy3FOgL8BrEwEoNMhjDA5NgzfkuuoYq3alI41jqdAMjOXbTp1Uc4mLtkU4YJFeVkKIw==
  [arm64]=sha512-+QnrFxw9BR1/ucZqYz0vDhgTJ3twG6NC0w3zzOVRdeJvSGgE09t+FWRzTz2IRL2eNUkYx22WFoA28DKqe9mLHg==
)
QM_NPM_INTEGRITY=sha512-1g+6jLQvaIuB4zwvHL7yrXuXcWZwDsCtBX8bbWDqbvJSSr9nPiDDWTHNgwXR27iIcTTW7v3A57hDW9RYv2W4Yg==

# The registry's name for this machine's processor; fails where no build is pinned for it.
qm_node_arch() {
  case "$(uname -m)" in
    x86_64 | amd64) echo x64 ;;
    aarch64 | arm64) echo arm64 ;;
    *) return 1 ;;
  esac
}

# Fails, saying so, where no Node.js build is pinned for this machine's processor.
qm_need_pinned_arch() {
  qm_node_arch >/dev/null && return 0
  echo "No Node.js build is pinned for this processor ($(uname -m)); install Node.js 20.19 or newer with npm yourself." >&2
  return 1
}

# Where the fetched Node.js of ARCH lives: bin/node, bin/npm, lib/node_modules/npm.
qm_node_home() { echo "$qm_root/.tools/node-$QM_NODE_VERSION-linux-$1"; }

# True when NODE (default: the `node` on PATH) runs and is 20.19 or newer.
qm_node_fits() {
  local v
  v="$("${1:-node}" --version 2>/dev/null)" || return 1
  [[ "$v" =~ ^v([0-9]+)\.([0-9]+)\. ]] || return 1
  local major="${BASH_REMATCH[1]}" minor="${BASH_REMATCH[2]}"
  [ "$major" -gt 20 ] || { [ "$major" -eq 20 ] && [ "$minor" -ge 19 ]; }
}

# True when the machine's own Node.js serves the page.
qm_own_node_fits() { qm_node_fits node && command -v npm >/dev/null 2>&1; }

# The fetched Node.js's home when it is there; fails otherwise.
qm_fetched_node() {
  local arch home
  arch="$(qm_node_arch)" || return 1
  home="$(qm_node_home "$arch")"
  [ -x "$home/bin/node" ] && echo "$home"
}

# Puts the Node.js for the page first on PATH: the machine's own when it fits, else the fetched one.
qm_use_node() {
  qm_own_node_fits && return 0
  local home
  if home="$(qm_fetched_node)"; then
    PATH="$home/bin:$PATH"
    export PATH
    return 0
  fi
  echo "The page needs Node.js 20.19 or newer with npm (found: $(node --version 2>/dev/null || echo none)); bash scripts/install-deps.sh fetches one." >&2
  return 1
}

# Installs the npm packages of DIR (ui, ui/lint) from its lock where they are missing or older
# than the lock, saying "Installing WHAT…".
qm_npm_packages() {
  if [ ! -d "$1/node_modules" ] || [ "$1/package-lock.json" -nt "$1/node_modules/.package-lock.json" ]; then
    echo "Installing $2…"
    (cd "$1" && npm ci --no-audit --no-fund)
  fi
}

# True when FILE's sha512 is the one INTEGRITY ("sha512-" and the digest in base64) names.
qm_check_integrity() {
  local want got
  want="$(printf '%s' "${2#sha512-}" | base64 -d 2>/dev/null | od -An -v -tx1 | tr -d ' \n')" || true
  got="$(sha512sum "$1" | cut -d' ' -f1)"
  [ "${#want}" -eq 128 ] && [ "$got" = "$want" ]
}

# Fetches NAME@VERSION with npm pack into DIR and checks it against INTEGRITY.
# NPM is the command that runs npm (the machine's, for this one fetch).
qm_pack() {
  local name="$1" version="$2" integrity="$3" dir="$4"
  shift 4
  (cd "$dir" && "$@" pack "$name@$version" --loglevel=warn >/dev/null)
  if ! qm_check_integrity "$dir/$name-$version.tgz" "$integrity"; then
    echo "The tarball of $name@$version from the npm registry is not the one pinned in scripts/node.sh; nothing of it was run." >&2
    return 1
  fi
}

# Fetches, checks and unpacks the pinned Node.js and its npm into .tools/, running the fetch
# with the npm command given (e.g. /usr/bin/node /usr/bin/npm). The home appears only complete.
qm_fetch_node() (
  set -euo pipefail
  qm_need_pinned_arch
  arch="$(qm_node_arch)"
  home="$(qm_node_home "$arch")"
  mkdir -p "$qm_root/.tools"
  tmp="$(mktemp -d "$qm_root/.tools/fetch.XXXXXX")"
  trap 'rm -rf "$tmp"' EXIT
  qm_pack "node-linux-$arch" "$QM_NODE_VERSION" "${QM_NODE_INTEGRITY[$arch]}" "$tmp" "$@"
  qm_pack npm "$QM_NPM_VERSION" "$QM_NPM_INTEGRITY" "$tmp" "$@"

  mkdir -p "$tmp/home/bin" "$tmp/home/lib/node_modules" "$tmp/npm"
  tar -xzf "$tmp/node-linux-$arch-$QM_NODE_VERSION.tgz" -C "$tmp" --no-same-owner package/bin/node
  mv "$tmp/package/bin/node" "$tmp/home/bin/node"
  tar -xzf "$tmp/npm-$QM_NPM_VERSION.tgz" -C "$tmp/npm" --no-same-owner
  mv "$tmp/npm/package" "$tmp/home/lib/node_modules/npm"
  # the layout of a Node.js release, so npm finds itself and `npm`/`npx` run on this node
  ln -s ../lib/node_modules/npm/bin/npm-cli.js "$tmp/home/bin/npm"
  ln -s ../lib/node_modules/npm/bin/npx-cli.js "$tmp/home/bin/npx"
  # the machine's npm settings (registry, proxy, certificates) hold for this npm as well
  globalconfig="$("$@" config get globalconfig 2>/dev/null)" || globalconfig=""
  if [ -n "$globalconfig" ]; then
    printf 'globalconfig=%s\n' "$globalconfig" >"$tmp/home/lib/node_modules/npm/npmrc"
  fi

  [ "$("$tmp/home/bin/node" --version)" = "v$QM_NODE_VERSION" ]
  [ "$(PATH="$tmp/home/bin:$PATH" npm --version)" = "$QM_NPM_VERSION" ]
  rm -rf "$home"
  mv "$tmp/home" "$home"
)
