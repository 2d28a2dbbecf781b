#!/usr/bin/env bash
# Makes the Windows deployment folder and its NSIS installer from a cross
# build with the window:
#   scripts/windows-package.sh CMAKE_BUILD_DIR QT_PREFIX OUT_DIR SYSTEM32
# SYSTEM32: the system folder of a wine prefix, whose DLLs count as
# Windows' own.
# OUT_DIR/KT42R holds the programs, the Qt DLLs and plugins they load and
# the mingw-w64 runtime DLLs; OUT_DIR/kt42r-setup-VERSION.exe installs it.
# Every DLL any file of the folder imports is either in the folder or one
# of Windows' own (a DLL of wine's system folder): anything else fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)" qt="$2" out="$3" system32="$4"
mingw=x86_64-w64-mingw32
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"

deploy="$out/KT42R"
rm -rf "$deploy"
mkdir -p "$deploy/platforms" "$deploy/styles"

for program in kt42r kt42r-report kt42r-watermark kt42r-verify kt42r-keys kt42r-find kt42r-intake kt42r-central; do
  [[ -f $build/apps/$program.exe ]] && cp "$build/apps/$program.exe" "$deploy/"
done
for required in kt42r kt42r-report kt42r-watermark; do
  [[ -f $deploy/$required.exe ]] || { echo "package: $required.exe was not built" >&2; exit 1; }
done
cp "$qt/plugins/platforms/qwindows.dll" "$deploy/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$deploy/styles/"
# Qt looks for its plugins beside the program, never in the build's prefix.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\n' >"$deploy/qt.conf"

# Where the DLLs that are not Windows' own come from: Qt, then the
# compiler's runtime (libstdc++, libgcc, winpthread).
gcc_dir="$(dirname "$("$mingw-g++-posix" -print-libgcc-file-name)")"
search=("$qt/bin" "$gcc_dir" "/usr/$mingw/lib" "/usr/$mingw/bin")

imports() { "$mingw-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
find_dll() {
  local dir hit
  for dir in "${search[@]}"; do
    hit="$(find "$dir" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null)"
    [[ -n $hit ]] && { echo "$hit"; return; }
  done
  return 0
}
is_system_dll() {
  local lower="${1,,}"
  [[ $lower == api-ms-win-* || -n "$(find "$system32" -maxdepth 1 -iname "$lower" -print -quit)" ]]
}

# The import closure: each file's imports, until nothing new is added.
pending=("$deploy"/*.exe "$deploy"/platforms/*.dll "$deploy"/styles/*.dll)
missing=()
while ((${#pending[@]})); do
  file="${pending[0]}"
  pending=("${pending[@]:1}")
  while read -r dll; do
    dll="${dll%$'\r'}"
    [[ -n "$(find "$deploy" -maxdepth 1 -iname "$dll" -print -quit)" ]] && continue
    from="$(find_dll "$dll")"
    if [[ -n $from ]]; then
      cp "$from" "$deploy/"
      pending+=("$deploy/$(basename "$from")")
    elif ! is_system_dll "$dll"; then
      missing+=("$dll (imported by $(basename "$file"))")
    fi
  done < <(imports "$file")
done
if ((${#missing[@]})); then
  printf 'package: not in the folder and not a Windows DLL: %s\n' "${missing[@]}" >&2
  exit 1
fi
"$mingw-strip" --strip-unneeded "$deploy"/*.exe "$deploy"/*.dll "$deploy"/platforms/*.dll "$deploy"/styles/*.dll

# The uninstaller removes exactly what was installed, deepest first.
list="$out/deploy-files.nsh"
{
  (cd "$deploy" && find . -type f | sort) | while read -r f; do
    f="${f#./}"
    printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
  done
  (cd "$deploy" && find . -mindepth 1 -type d | sort -r) | while read -r d; do
    d="${d#./}"
    printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
  done
} >"$list"

size_kb=$(( $(du -sk "$deploy" | cut -f1) ))
setup="$out/kt42r-setup-$version.exe"
makensis -V2 -DVERSION="$version" -DDEPLOY="$deploy" -DDEPLOY_LIST="$list" -DOUTFILE="$setup" \
  -DSIZE_KB="$size_kb" "$root/packaging/windows/kt42r.nsi"
echo "package: $deploy ($(du -sm "$deploy" | cut -f1) MB, $(find "$deploy" -type f | wc -l) files)"
echo "package: $setup ($(stat -c %s "$setup") bytes)"
