#!/usr/bin/env bash
# Packs the two Windows builds (build-win32 and build-win64, made by the
# windows-i686 and windows-x64 presets) into one ZIP for download:
#   lorimet-VERSION-windows/32-bit/lorimet.exe
#   lorimet-VERSION-windows/64-bit/lorimet.exe
#   lorimet-VERSION-windows/README.txt
#   lorimet-VERSION-windows/LICENSE.txt
# Each copy is portable: it saves into the folder img beside itself, or,
# where that cannot be written, into Pictures\lorimet. Prints the ZIP's path.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -nE 's/^project\(lorimet VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
name=lorimet-$version-windows
out=build-package
for exe in build-win32/lorimet.exe build-win64/lorimet.exe; do
  [[ -f $exe ]] || { echo "windows-zip: $exe is missing; build the Windows presets first" >&2; exit 1; }
done
rm -rf "${out:?}/$name" "$out/$name.zip"
mkdir -p "$out/$name/32-bit" "$out/$name/64-bit"
cp build-win32/lorimet.exe "$out/$name/32-bit/"
cp build-win64/lorimet.exe "$out/$name/64-bit/"
# Windows' own editor wants CRLF line ends.
sed 's/$/\r/' packaging/windows-readme.txt >"$out/$name/README.txt"
sed 's/$/\r/' LICENSE >"$out/$name/LICENSE.txt"
(cd "$out" && cmake -E tar cf "$name.zip" --format=zip "$name")
rm -rf "${out:?}/$name"
echo "$out/$name.zip"
