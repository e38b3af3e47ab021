#!/usr/bin/env bash
# Compiles the Windows resources with windres and checks what the compiled file declares.
#   check-resources.sh WINDRES RC_FILE ICON_DIR WORK_DIR
set -euo pipefail
windres=$1 rc=$2 icon_dir=$3 work=$4
mkdir -p "$work"
"$windres" --preprocessor=cpp -I "$icon_dir" -I "$(dirname "$rc")" -O res -o "$work/quillmere.res" "$rc"
"$windres" -i "$work/quillmere.res" -O rc > "$work/decompiled.rc"

fail=0
expect() {  # expect <description> <fixed text>
  if ! grep -qF -- "$2" "$work/decompiled.rc"; then
    echo "missing: $1 ($2)" >&2
    fail=1
  fi
}
expect "icon group 32512" '32512 14 /* RT_GROUP_ICON */'
expect "six images in the group" 'Has 6 elements'
for size in '\020\020' '\040\040' '\060\060' '\100\100' '\200\200' '\000\000'; do
  expect "a $size image of 32 bits" "\"$size\\000\\000\", 1, 32,"
done
expect "the manifest" '1 24 /* RT_MANIFEST */'
expect "file version" 'FILEVERSION 0, 1, 0, 0'
expect "product version" 'PRODUCTVERSION 0, 1, 0, 0'
expect "32-bit Windows NT" 'FILEOS 0x40004'
expect "an application" 'FILETYPE 0x1'
expect "neutral language, Unicode" 'BLOCK "000004b0"'
expect "description" 'VALUE "FileDescription", "Quillmere"'
expect "product name" 'VALUE "ProductName", "Quillmere"'
expect "file version text" 'VALUE "FileVersion", "0.1.0"'
expect "product version text" 'VALUE "ProductVersion", "0.1.0"'
expect "company" 'VALUE "CompanyName",'
expect "legal notice" 'VALUE "LegalCopyright",'
expect "translation" 'VALUE "Translation", 0x0, 1200'
if grep -q 'FILEFLAGS 0x[1-9]' "$work/decompiled.rc"; then
  echo "unexpected file flags" >&2
  fail=1
fi
if [ "$(grep -c 'RT_ICON \*/' "$work/decompiled.rc")" -ne 6 ]; then
  echo "not six icon images" >&2
  fail=1
fi

# The manifest: well-formed, and what it must say.
manifest="$(dirname "$rc")/quillmere.manifest"
python3 - "$manifest" <<'PY' || fail=1
import sys
import xml.etree.ElementTree as ET
ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
      "ws2": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
root = ET.parse(sys.argv[1]).getroot()
ident = root.find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
want = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
        "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}
problems = []
if ident is None or {k: ident.get(k) for k in want} != want:
    problems.append("common controls 6 dependency")
lpa = root.find("v3:application/v3:windowsSettings/ws2:longPathAware", ns)
if lpa is None or lpa.text != "true":
    problems.append("longPathAware true")
level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
if level is None or level.get("level") != "asInvoker" or level.get("uiAccess") != "false":
    problems.append("asInvoker without UI access")
for p in problems:
    print("manifest lacks:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
exit $fail
