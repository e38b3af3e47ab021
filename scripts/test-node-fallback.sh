#!/usr/bin/env bash
# The set-up on a machine whose Node.js is too old for the page. A stand-in `node` that reports
# Debian 12's v18.20.4 comes first on PATH; it records every call and can do nothing but tell its
# version. The set-up must then fetch the pinned Node.js, and the page's packages, the page and
# the app must be built, and the page's tests and an end-to-end file run, on that one.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node.sh

fail() {
  echo "node fall-back: $*" >&2
  exit 1
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== node fall-back: the digest check"
printf 'quillmere\n' >"$work/sample"
good=sha512-MjPfw1uLcD1R/sthXsfy2mBf1PZ1zGSCZIglfIP4Xzhy+z9k7xx6o9+8R2sTOq1q7f3pYbBX8GNb2ZlOQwP1FQ==
qm_check_integrity "$work/sample" "$good" || fail "a tarball with the pinned digest is refused"
printf 'quillmerf\n' >"$work/changed"
for bad in "$work/changed:$good" "$work/sample:sha512-" "$work/sample:"; do
  ! qm_check_integrity "${bad%%:*}" "${bad#*:}" || fail "accepted $bad"
done

mkdir "$work/bin"
cat >"$work/bin/node" <<EOF
#!/bin/sh
echo "\$*" >>"$work/calls"
[ "\$1" = --version ] && { echo v18.20.4; exit 0; }
echo "the stand-in node was asked to run: \$*" >&2
exit 1
EOF
chmod +x "$work/bin/node"
export PATH="$work/bin:$PATH"

echo "== node fall-back: the set-up fetches Node.js $QM_NODE_VERSION"
home="$(qm_node_home "$(qm_node_arch)")"
# everything made by a node comes anew, from the fetched one
rm -rf "$home" ui/node_modules ui/dist
bash scripts/install-deps.sh
[ "$(qm_fetched_node)" = "$home" ] || fail "no Node.js was fetched into $home"
(
  qm_use_node
  [ "$(command -v node)" = "$home/bin/node" ] || fail "node on PATH is $(command -v node)"
  [ "$(command -v npm)" = "$home/bin/npm" ] || fail "npm on PATH is $(command -v npm)"
  [ "$(npm --version)" = "$QM_NPM_VERSION" ] || fail "npm is $(npm --version)"
  if [ -x /usr/bin/node ] && [ -e /usr/bin/npm ]; then
    own="$(/usr/bin/node /usr/bin/npm config get globalconfig)"
    [ "$(npm config get globalconfig)" = "$own" ] || fail "npm does not read the machine's settings in $own"
  fi
)

echo "== node fall-back: the page and the app are built on it"
bash scripts/build.sh quillmere
[ -f ui/dist/index.html ] || fail "the page was not built"
# ninja run by hand, without the scripts' PATH, builds the page on the fetched one too
rm ui/dist/index.html
ninja -C build page >/dev/null
[ -f ui/dist/index.html ] || fail "ninja did not build the page"

echo "== node fall-back: the page's tests and an end-to-end file run on it"
(qm_use_node && cd ui && npx vitest run)
tests/e2e/run.sh tests/e2e/page.test.mjs

if grep -qvx -- --version "$work/calls"; then
  fail "the stand-in node ran: $(grep -vx -- --version "$work/calls" | head -3)"
fi
echo "== node fall-back: every step ran on the fetched Node.js"
