#!/usr/bin/env bash
# The resources of a Windows program, read back from its file: nothing but
# its version resource and its application manifest, the manifest byte for
# byte as written, with the settings the program relies on.
#
#   bash windows_resources.sh PROGRAM.exe MANIFEST NAME DESCRIPTION VERSION
set -euo pipefail

exe=$1 manifest=$2 name=$3 description=$4 version=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/resources.XXXXXX")
trap 'rm -rf "$work"' EXIT
embedded=$work/embedded.manifest

perl "$(dirname "$0")/exe_resources.pl" "$exe" "$embedded" >"$work/actual"
strings=StringFileInfo/040904B0
cat >"$work/expected" <<EOF_EXPECTED
resource RT_VERSION 1 1033
resource RT_MANIFEST 1 1033
version file $version.0, product $version.0, flags 0, os 0x40004, type 1
version $strings/CompanyName: Dornavik
version $strings/FileDescription: $description
version $strings/FileVersion: $version
version $strings/InternalName: $name
version $strings/LegalCopyright: Copyright (c) Dornavik. All rights reserved.
version $strings/OriginalFilename: $name.exe
version $strings/ProductName: opgrab-wordflip
version $strings/ProductVersion: $version
version VarFileInfo/Translation: 0x0409 0x04b0
EOF_EXPECTED

failures=0
if ! cmp -s "$work/expected" "$work/actual"; then
  echo "FAIL: resources differ"
  diff "$work/expected" "$work/actual" || true
  failures=$((failures + 1))
fi
if ! cmp -s "$manifest" "$embedded"; then
  echo "FAIL: the embedded manifest is not $manifest"
  failures=$((failures + 1))
fi

# Long paths where Windows allows them; Windows 7, 8, 8.1 and 10/11; no
# elevation; and the code page left to the system.
settings=(
  '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'
  '<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>'
  '<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>'
  '<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>'
  '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>'
  '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'
)
for setting in "${settings[@]}"; do
  grep -qF "$setting" "$embedded" || { echo "FAIL: manifest lacks $setting"; failures=$((failures + 1)); }
done
if grep -q activeCodePage "$embedded"; then
  echo "FAIL: the manifest sets a code page"
  failures=$((failures + 1))
fi

((failures == 0)) || exit 1
echo "ok: $name.exe"
