#!/usr/bin/env bash
# Cross-builds the core, the Win32 backend, the monitor kt42r, kt42r-report
# (with erasure certificates: scripts/windows-certificate-libs.sh),
# kt42r-watermark, kt42r-keys, kt42r-verify, kt42r-find (SQLite from
# scripts/windows-sqlite.sh), kt42r-central (libpq with TLS from
# scripts/windows-libpq.sh) and the unit tests for 64-bit Windows with
# mingw-w64, then runs the tests under wine (headless: no display, wine's
# null graphics driver) and the report tools', certificates' and signing
# tools' checks on the Windows programs. Each library build prints its
# time, or that it was in its cache.
#
# With Qt for Windows in its cache (scripts/windows-qt.sh) kt42r.exe has
# its window and the widget tests run under wine too; then the deployment
# folder and the installer are made (scripts/windows-package.sh) and
# checked under wine in Xvfb (scripts/windows-desktop-check.sh).
#
# It builds the committed tree (HEAD), checked out into the build folder, so
# that uncommitted work in the working tree cannot break it.
#   KT42R_WIN_BUILD_DIR  build folder (default: build-windows)
#   KT42R_WIN_SOURCE     build this source folder instead of HEAD
#   KT42R_JOBS           parallel compile jobs (default: 2)
#   KT42R_WIN_QT         Qt for Windows (default: /opt/kt42r-win/qt6)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KT42R_WIN_BUILD_DIR:-$root/build-windows}"
jobs="${KT42R_JOBS:-2}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"

"$root/scripts/windows-deps.sh"
# libsodium for the signatures, cross-built from Debian's source into a cache;
# nlohmann-json's headers (header only) from Debian's package, in a folder
# of their own so that no other Linux header reaches the cross build.
"$root/scripts/windows-libsodium.sh"
sodium="${KT42R_WIN_SODIUM:-/opt/kt42r-win/libsodium}"
mkdir -p "$build/json-include"
ln -sfn /usr/include/nlohmann "$build/json-include/nlohmann"

qt="${KT42R_WIN_QT:-/opt/kt42r-win/qt6}"
if [[ -f $qt/.kt42r-qt-build ]]; then
  echo "Qt for Windows: $qt"
  ui_options=(-DKT42R_UI=ON -DKT42R_WIN_PREFIXES="$qt" -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr
              -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
else
  echo "Qt for Windows is not built: kt42r.exe without its window (build it: scripts/windows-qt.sh)"
  qt=""
  ui_options=(-DKT42R_UI=OFF)
fi

# libpq for central collection (scripts/windows-libpq.sh, built once into
# its cache); without it the programs say that central collection is not
# in this build.
libpq="${KT42R_WIN_LIBPQ:-/opt/kt42r-win/libpq}"
if "$root/scripts/windows-libpq.sh"; then
  central_options=(-DKT42R_CENTRAL=ON -DPostgreSQL_INCLUDE_DIR="$libpq/include"
                   -DPostgreSQL_LIBRARY="$libpq/lib/libpq.a")
else
  echo "libpq for Windows could not be built: no central collection in this build"
  central_options=(-DKT42R_CENTRAL=OFF)
fi

# SQLite for the search index, built from Debian's source into a cache.
"$root/scripts/windows-sqlite.sh"
sqlite="${KT42R_WIN_SQLITE:-/opt/kt42r-win/sqlite}"

# libharu, libqrencode and libpng for the erasure certificates, built from
# Debian's original tarballs into their caches; zlib is Debian's own.
"$root/scripts/windows-certificate-libs.sh"
libs="${KT42R_WIN_LIBS:-/opt/kt42r-win}"
certificate_options=(
  -DHPDF_INCLUDE_DIR="$libs/libharu/include" -DHPDF_LIBRARY="$libs/libharu/lib/libhpdfs.a"
  -DQRENCODE_INCLUDE_DIR="$libs/qrencode/include" -DQRENCODE_LIBRARY="$libs/qrencode/lib/libqrencode.a"
  -DPNG_PNG_INCLUDE_DIR="$libs/libpng/include" -DPNG_LIBRARY="$libs/libpng/lib/libpng16.a"
  -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
)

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
# listing is passed on. Everything else runs as wine itself (exec), so
# that a test that kills a program kills it.
# Windows' own fonts are not in a wine prefix: the certificates take
# Debian's (a Windows station has Arial in its Fonts folder).
cat >"$runner" <<RUNNER
#!/bin/sh
export WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPATH="$winepath"
export KT42R_FONT_DIR='Z:\\usr\\share\\fonts\\truetype\\dejavu'
case " \$* " in
*" --gtest_list_tests "*) ;;
*) exec $wine "\$@" ;;
esac
out=\$(mktemp) err=\$(mktemp)
for attempt in 1 2 3; do
  $wine "\$@" >"\$out" 2>"\$err" </dev/null
  rc=\$?
  [ \$rc -ne 127 ] && break
done
cat "\$out"; cat "\$err" >&2
rm -f "\$out" "\$err"
exit \$rc
RUNNER
chmod +x "$runner"
"$root/scripts/wine-prefix.sh" "$WINEPREFIX" null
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
  -DKT42R_SODIUM_ROOT="$sodium" -DKT42R_JSON_INCLUDE_DIR="$build/json-include" \
  -DSQLite3_INCLUDE_DIR="$sqlite/include" -DSQLite3_LIBRARY="$sqlite/lib/libsqlite3.a" \
  "${ui_options[@]}" -DKT42R_HID_LINUX=OFF "${central_options[@]}" "${certificate_options[@]}" >/dev/null
cmake --build "$build/cmake" -j "$jobs"

# There is no Qt built for Windows on Debian: the window's sources and the
# monitor's window entry are at least compiled by mingw-w64 against
# Debian's Qt headers (syntax only, nothing is linked; the headers' export
# attributes differ, hence -Wno-attributes). The Windows session that the
# window takes its hooks from (apps/kt42r_win32.cpp) has no Qt and is built
# above.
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

# The report tools' check starts the programs itself: it gets wrappers that
# run the Windows programs under wine. Their console output is text mode
# (CR LF); the check compares it as Linux text, so the CRs are dropped.
cd "$build/cmake"
# Under load, wine now and then fails to start a test program: it ends at
# once with no output at all (seen 3 times in about 12 runs, each time a
# different test that then passed alone). Such a test gets one more run; a
# test that fails twice fails the build.
rm -f tests/ui/*.log
if ! ctest --output-on-failure -j 2 -E '^(report_tools|report_signing|key_faults|certificate_tools)$' --repeat until-pass:2; then
  # The widget tests' own logs (their standard output is lost under wine).
  for log in tests/ui/*.log; do
    [[ -f $log ]] && grep -q '^FAIL' "$log" && { echo "== $log"; grep -B2 -A4 '^FAIL' "$log"; }
  done
  exit 1
fi

tools="$build/wine-tools"
mkdir -p "$tools"
for exe in apps/kt42r-report.exe apps/kt42r-watermark.exe apps/kt42r-verify.exe apps/kt42r-keys.exe \
           tests/reports/make_report_workdir.exe; do
  name="$(basename "$exe" .exe)"
  printf '#!/usr/bin/env bash\nset -o pipefail\n"%s" "%s" "$@" | tr -d "\\r"\n' \
    "$runner" "$build/cmake/$exe" >"$tools/$name"
  chmod +x "$tools/$name"
done
echo "report tools under wine:"
bash "$src/tests/reports/check_report_tools.sh" "$tools/kt42r-report" "$tools/kt42r-watermark" \
  "$tools/make_report_workdir" "$src/tests/data/reports" "$build/report_tools" \
  "$src/docs/kt42r-records.schema.json"
# Erasure certificates made by the Windows kt42r-report, read back by the
# same checks as on Linux (qpdf, pdftotext, zbarimg, minisign).
echo "certificates under wine:"
python3 "$src/tests/reports/check_certificates.py" "$tools/kt42r-report" "$tools/make_report_workdir" \
  "$build/certificate_tools" "$tools/kt42r-verify"
# Signatures made under wine checked by Linux's minisign, and minisign's
# checked by the Windows kt42r-verify. Windows keeps no POSIX file modes.
echo "signing tools under wine:"
KT42R_NO_FILE_MODES=1 bash "$src/tests/reports/check_signing.sh" "$tools/kt42r-report" "$tools/kt42r-verify" \
  "$tools/kt42r-keys" "$tools/make_report_workdir" "$build/report_signing"
KT42R_NO_FILE_MODES=1 python3 "$src/tests/reports/check_key_faults.py" "$tools/kt42r-report" \
  "$tools/kt42r-verify" "$tools/kt42r-keys" "$tools/make_report_workdir" "$build/key_faults" ON

if [[ -n $qt ]]; then
  "$root/scripts/windows-package.sh" "$build/cmake" "$qt" "$build/package" "$WINEPREFIX/drive_c/windows/system32"
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$root/scripts/windows-desktop-check.sh" "$build/package" "$build/desktop"
fi
