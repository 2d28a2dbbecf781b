# Sourced by the stages of the Windows build (scripts/windows-build.sh):
# where things are, shared by every stage.
#   KT42R_WIN_BUILD_DIR  build folder (default: build-windows)
#   KT42R_WIN_SOURCE     build this source folder instead of HEAD
#   KT42R_JOBS           parallel compile jobs (default: 2)
#   KT42R_WIN_QT         Qt for Windows (default: /opt/kt42r-win/qt6)
#   KT42R_WIN_LIBS       the other libraries' parent folder (default: /opt/kt42r-win)
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KT42R_WIN_BUILD_DIR:-$root/build-windows}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
jobs="${KT42R_JOBS:-2}"
libs="${KT42R_WIN_LIBS:-/opt/kt42r-win}"
sodium="${KT42R_WIN_SODIUM:-$libs/libsodium}"
sqlite="${KT42R_WIN_SQLITE:-$libs/sqlite}"
libpq="${KT42R_WIN_LIBPQ:-$libs/libpq}"
# Qt is optional: without its cache kt42r.exe is built without its window.
qt="${KT42R_WIN_QT:-$libs/qt6}"
[[ -f $qt/.kt42r-build ]] || qt=""
# The source built: HEAD checked out into the build folder (the compile
# stage does it), so that uncommitted work cannot break the build.
if [[ -n ${KT42R_WIN_SOURCE:-} ]]; then
  src="$(cd "$KT42R_WIN_SOURCE" && pwd)"
elif git -C "$root" rev-parse --verify -q HEAD >/dev/null; then
  src="$build/source"
else
  src="$root"
fi
cmake_dir="$build/cmake"
# Runs a Windows program under wine with the build's prefix (written by
# the compile stage).
runner="$build/wine-run"
. "$root/scripts/wine-env.sh"
wine_env "$build/wineprefix"
unset DISPLAY WAYLAND_DISPLAY

# One wine server for the whole stage instead of one per program. Its
# background processes start with the first program and keep the output
# files of that program open: start them here, on /dev/null, or a check
# that reads a program's output through a pipe waits for them.
wine_session() {
  "$wineserver" -p 2>/dev/null || true  # already running for this prefix: fine
  trap '"$wineserver" -k 2>/dev/null || true' EXIT
  "$wine" cmd /c exit 0 >/dev/null 2>&1 </dev/null
}
