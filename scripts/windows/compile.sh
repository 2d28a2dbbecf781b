#!/usr/bin/env bash
# Stage 2 of the Windows build: HEAD (or KT42R_WIN_SOURCE) configured and
# built with mingw-w64 against the cached libraries, the tests' wine runner
# and prefix made ready.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"

if [[ $src == "$build/source" ]]; then
  # Through a private index, so that only files that changed since the
  # last run are rewritten (and recompiled).
  mkdir -p "$src"
  GIT_INDEX_FILE="$build/source.index" git -C "$root" --work-tree="$src" read-tree --reset -u HEAD
  echo "source: HEAD $(git -C "$root" rev-parse --short HEAD)"
fi

# nlohmann-json's headers (header only) from Debian's package, in a folder
# of their own so that no other Linux header reaches the cross build.
mkdir -p "$build/json-include"
ln -sfn /usr/include/nlohmann "$build/json-include/nlohmann"

if [[ -n $qt ]]; then
  ui_options=(-DKT42R_UI=ON -DKT42R_WIN_PREFIXES="$qt" -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr
              -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
else
  ui_options=(-DKT42R_UI=OFF)
fi
if [[ -f $libpq/.kt42r-build ]]; then
  central_options=(-DKT42R_CENTRAL=ON -DPostgreSQL_INCLUDE_DIR="$libpq/include"
                   -DPostgreSQL_LIBRARY="$libpq/lib/libpq.a")
else
  central_options=(-DKT42R_CENTRAL=OFF)
fi
certificate_options=(
  -DHPDF_INCLUDE_DIR="$libs/libharu/include" -DHPDF_LIBRARY="$libs/libharu/lib/libhpdfs.a"
  -DQRENCODE_INCLUDE_DIR="$libs/qrencode/include" -DQRENCODE_LIBRARY="$libs/qrencode/lib/libqrencode.a"
  -DPNG_PNG_INCLUDE_DIR="$libs/libpng/include" -DPNG_LIBRARY="$libs/libpng/lib/libpng16.a"
  -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
)

# The Qt DLLs and the compiler's runtime DLLs they need are found on
# WINEPATH (the tests are not deployed).
winepath=""
if [[ -n $qt ]]; then
  dos() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }
  gcc_dir="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
  winepath="$(dos "$qt/bin");$(dos "$gcc_dir");$(dos /usr/x86_64-w64-mingw32/lib)"
fi
# Under load the wine loader now and then dies as a program ends ("Inconsistency
# detected by ld.so: dl-fini.c", exit 127, seen once after a test list had
# been printed whole). A failed test gets a second run from ctest, but a
# test list that fails while ctest reads it stops the whole run: a listing
# is made again on 127 (never a program's own code here), and only the last
# listing is passed on. The same holds for a listing that fails having printed
# nothing at all (exit 1 with empty output, seen once in CI as ctest read the
# lists): a test program asked for its list always prints one, so that is
# wine failing to start it, not the program. Everything else runs as wine
# itself (exec), so that a test that kills a program kills it.
# Windows' own fonts are not in a wine prefix: the certificates take
# Debian's (a Windows station has Arial in its Fonts folder).
cat >"$runner" <<RUNNER
#!/bin/sh
. "$root/scripts/wine-env.sh"
wine_env "$WINEPREFIX"
export WINEPATH="$winepath"
export KT42R_FONT_DIR='Z:\\usr\\share\\fonts\\truetype\\dejavu'
case " \$* " in
*" --gtest_list_tests "*) ;;
*) exec "\$wine" "\$@" ;;
esac
out=\$(mktemp) err=\$(mktemp)
for attempt in 1 2 3; do
  "\$wine" "\$@" >"\$out" 2>"\$err" </dev/null
  rc=\$?
  [ \$rc -eq 127 ] && continue
  [ \$rc -ne 0 ] && [ ! -s "\$out" ] || break
done
cat "\$out"; cat "\$err" >&2
rm -f "\$out" "\$err"
exit \$rc
RUNNER
chmod +x "$runner"
# wine with its own prefix in the build folder; the null graphics driver
# lets the tests make windows without a display.
"$root/scripts/wine-prefix.sh" "$WINEPREFIX" null

cmake -S "$src" -B "$cmake_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE="${KT42R_BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$runner" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  -DKT42R_SODIUM_ROOT="$sodium" -DKT42R_JSON_INCLUDE_DIR="$build/json-include" \
  -DSQLite3_INCLUDE_DIR="$sqlite/include" -DSQLite3_LIBRARY="$sqlite/lib/libsqlite3.a" \
  "${ui_options[@]}" -DKT42R_HID_LINUX=OFF "${central_options[@]}" "${certificate_options[@]}" >/dev/null
cmake --build "$cmake_dir" -j "$jobs"

# There is no Qt built for Windows on Debian: the window's sources and the
# monitor's window entry are at least compiled by mingw-w64 against
# Debian's Qt headers (syntax only, nothing is linked; the headers' export
# attributes differ, hence -Wno-attributes). The Windows session that the
# window takes its hooks from has no Qt and is built above.
qt_headers=/usr/include/x86_64-linux-gnu/qt6
if [[ -z $qt && -d $qt_headers/QtWidgets ]]; then
  echo "Qt sources for Windows (syntax only):"
  for f in "$src"/ui/*.cpp "$src/apps/kt42r_window_qt.cpp"; do
    x86_64-w64-mingw32-g++-posix -fsyntax-only -std=c++20 -Wall -Wextra -Werror -Wno-attributes \
      -DQT_NO_KEYWORDS -DWIN32_LEAN_AND_MEAN -DNOMINMAX \
      -I"$src" -I"$qt_headers" -I"$qt_headers/QtCore" -I"$qt_headers/QtGui" -I"$qt_headers/QtWidgets" "$f"
  done
  echo "Qt sources for Windows: compiled"
fi
