#!/usr/bin/env bash
# Cross-builds the core, the Win32 backend, the headless monitor kt42r,
# kt42r-report, kt42r-watermark, kt42r-find (SQLite from
# scripts/windows-sqlite.sh) and the unit tests for 64-bit Windows with
# mingw-w64, then runs the tests under wine (headless: no display, wine's
# null graphics driver) and the report tools' check on the Windows programs.
#
# It builds the committed tree (HEAD), checked out into the build folder, so
# that uncommitted work in the working tree cannot break it.
#   KT42R_WIN_BUILD_DIR  build folder (default: build-windows)
#   KT42R_WIN_SOURCE     build this source folder instead of HEAD
#   KT42R_JOBS           parallel compile jobs (default: 2)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KT42R_WIN_BUILD_DIR:-$root/build-windows}"
jobs="${KT42R_JOBS:-2}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"

"$root/scripts/windows-deps.sh"
# SQLite for the search index, built from Debian's source into a cache.
"$root/scripts/windows-sqlite.sh"
sqlite="${KT42R_WIN_SQLITE:-/opt/kt42r-win/sqlite}"

# Source: HEAD through a private index, so that only files that changed
# since the last run are rewritten (and recompiled).
if [[ -n ${KT42R_WIN_SOURCE:-} ]]; then
  src="$(cd "$KT42R_WIN_SOURCE" && pwd)"
elif git -C "$root" rev-parse --verify -q HEAD >/dev/null; then
  src="$build/source"
  mkdir -p "$src"
  GIT_INDEX_FILE="$build/source.index" git -C "$root" --work-tree="$src" read-tree --reset -u HEAD
  echo "source: HEAD $(git -C "$root" rev-parse --short HEAD)"
else
  src="$root"
fi

# wine with its own prefix in the build folder; the null graphics driver
# lets the tests make windows without a display.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
runner="$build/wine-run"
cat >"$runner" <<RUNNER
#!/bin/sh
WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" exec $wine "\$@"
RUNNER
chmod +x "$runner"
if [[ ! -f "$WINEPREFIX/.kt42r-ready" ]]; then
  "$wine" wineboot -i >/dev/null 2>&1 || true
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  /usr/lib/wine/wineserver -w
  touch "$WINEPREFIX/.kt42r-ready"
fi
# One wine server for the whole run instead of one per test program. Its
# background processes start with the first program and keep the output
# files of that program open: start them here, on /dev/null, or a test run
# that reads a program's output through a pipe waits for them.
/usr/lib/wine/wineserver -p 2>/dev/null || true  # already running for this prefix: fine
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
"$wine" cmd /c exit 0 >/dev/null 2>&1 </dev/null

cmake -S "$src" -B "$build/cmake" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE="${KT42R_BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$runner" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  -DSQLite3_INCLUDE_DIR="$sqlite/include" -DSQLite3_LIBRARY="$sqlite/lib/libsqlite3.a" \
  -DKT42R_UI=OFF -DKT42R_HID_LINUX=OFF >/dev/null
cmake --build "$build/cmake" -j "$jobs"

# There is no Qt built for Windows on Debian: the window's sources and the
# monitor's window entry are at least compiled by mingw-w64 against
# Debian's Qt headers (syntax only, nothing is linked; the headers' export
# attributes differ, hence -Wno-attributes). The Windows session that the
# window takes its hooks from (apps/kt42r_win32.cpp) has no Qt and is built
# above.
qt=/usr/include/x86_64-linux-gnu/qt6
if [[ -d $qt/QtWidgets ]]; then
  echo "Qt sources for Windows (syntax only):"
  for f in "$src"/ui/*.cpp "$src/apps/kt42r_window_qt.cpp"; do
    x86_64-w64-mingw32-g++-posix -fsyntax-only -std=c++20 -Wall -Wextra -Werror -Wno-attributes \
      -DQT_NO_KEYWORDS -DWIN32_LEAN_AND_MEAN -DNOMINMAX \
      -I"$src" -I"$qt" -I"$qt/QtCore" -I"$qt/QtGui" -I"$qt/QtWidgets" "$f"
  done
  echo "Qt sources for Windows: compiled"
fi

# The report tools' check starts the programs itself: it gets wrappers that
# run the Windows programs under wine. Their console output is text mode
# (CR LF); the check compares it as Linux text, so the CRs are dropped.
cd "$build/cmake"
# Under load, wine now and then fails to start a test program: it ends at
# once with no output at all (seen 3 times in about 12 runs, each time a
# different test that then passed alone). Such a test gets one more run; a
# test that fails twice fails the build.
ctest --output-on-failure -j 2 -E '^report_tools$' --repeat until-pass:2

tools="$build/wine-tools"
mkdir -p "$tools"
for exe in apps/kt42r-report.exe apps/kt42r-watermark.exe tests/reports/make_report_workdir.exe; do
  name="$(basename "$exe" .exe)"
  printf '#!/usr/bin/env bash\nset -o pipefail\n"%s" "%s" "$@" | tr -d "\\r"\n' \
    "$runner" "$build/cmake/$exe" >"$tools/$name"
  chmod +x "$tools/$name"
done
echo "report tools under wine:"
bash "$src/tests/reports/check_report_tools.sh" "$tools/kt42r-report" "$tools/kt42r-watermark" \
  "$tools/make_report_workdir" "$src/tests/data/reports" "$build/report_tools"
