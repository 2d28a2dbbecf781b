#!/usr/bin/env bash
# The Windows installation as a user gets it, under wine on an X display
# (run it inside xvfb-run):
#   scripts/windows-desktop-check.sh PACKAGE_DIR WORK_DIR
# In a wine prefix of its own that cannot see the build machine's files
# (no Z: drive), it installs PACKAGE_DIR's installer silently, checks the
# files, the Start-menu entry and the installed-programs entry, starts the
# installed monitor with its window over virtual machines in the user's
# Documents\KT42R (as the Start-menu entry does), takes a screenshot
# (WORK_DIR/windows-main-window.png), checks that a second start is refused
# with exit 1, then uninstalls silently: no program file is left, the
# user's data stays.
set -euo pipefail
package="$(cd "$1" && pwd)"
mkdir -p "$2"
work="$(cd "$2" && pwd)"
[[ -n ${DISPLAY:-} ]] || { echo "desktop check: needs an X display (xvfb-run)" >&2; exit 2; }

. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
wine_env "$work/wineprefix"
# wine's user folders follow HOME: keep them inside the work folder.
export HOME="$work/home"
mkdir -p "$HOME"
"$wineserver" -k 2>/dev/null || true
"$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$WINEPREFIX" x11
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# No Z: drive: the installed program can reach nothing of the build.
rm -f "$WINEPREFIX/dosdevices/z:"
drive_c="$WINEPREFIX/drive_c"
program_dir="$drive_c/Program Files/KT42R Monitor"
rm -rf "$program_dir" "$drive_c"/users/*/Documents/KT42R
fail() { echo "desktop check: FAILED: $*" >&2; exit 1; }
pass() { echo "desktop check: $*"; }

setup="$(ls "$package"/kt42r-setup-*.exe)"
version="$(basename "$setup" .exe)"
version="${version#kt42r-setup-}"
cp "$setup" "$drive_c/kt42r-setup.exe"
cd "$drive_c"
start=$SECONDS
"$wine" 'C:\kt42r-setup.exe' /S
"$wineserver" -w
pass "silent install in $((SECONDS - start)) s"

# Every deployed file is installed.
(cd "$package/KT42R" && find . -type f) | while read -r f; do
  [[ -f "$program_dir/$f" ]] || fail "not installed: $f"
done
[[ -f "$program_dir/uninstall.exe" ]] || fail "no uninstaller"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/KT42R Monitor.lnk"
[[ -f $shortcut ]] || fail "no Start-menu entry"
strings -el "$shortcut" | grep -qx -- "--documents" || fail "the Start-menu entry does not start the monitor in Documents\\KT42R"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KT42R Monitor'
entry="$("$wine" reg query "$key" 2>/dev/null | tr -d '\r')"
grep -q "DisplayVersion.*$version" <<<"$entry" || fail "installed-programs entry without version $version"
grep -q "Publisher.*REG_SZ" <<<"$entry" || fail "installed-programs entry without publisher"
grep -q "UninstallString.*uninstall.exe" <<<"$entry" || fail "installed-programs entry without uninstaller"
pass "installed: $(find "$program_dir" -type f | wc -l) files, Start-menu entry, installed-programs entry $version"

# The installed monitor with its window, as the Start-menu entry starts it:
# its first start makes Documents\KT42R.
exe='C:\Program Files\KT42R Monitor\kt42r.exe'
documents="$(find "$drive_c/users" -maxdepth 2 -name Documents | head -n 1)"
[[ ! -e $documents/KT42R ]] || fail "Documents\\KT42R is there before the first start"
"$wine" "$exe" --documents --run-for 10 --simulate eraser,id=WE01,ports=4,log=6 >"$work/first.out" 2>&1 ||
  fail "the first start ended with $?: $(cat "$work/first.out")"
size=$(stat -c %s "$documents/KT42R/DATABASE/WE01.KT42R.LOGDATA" 2>/dev/null || echo 0)
((size == 512 + 6 * 256)) || fail "the first start left $size bytes of WE01's log in Documents\\KT42R"
pass "the first start made Documents\\KT42R and stored WE01's 6 records there"

# Erasure certificates from the installed report tool, with nothing but
# what the installer put in place (this prefix has no Arial: the fonts of
# a Windows PC are stood in for by DejaVu Sans in a folder of its own).
mkdir -p "$drive_c/fonts"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
  "$drive_c/fonts/"
workdir_win="C:${documents#"$drive_c"}/KT42R"
KT42R_FONT_DIR='C:\fonts' "$wine" 'C:\Program Files\KT42R Monitor\kt42r-report.exe' \
  --workdir "${workdir_win//\//\\}" --machine WE01 --from 2000-01-01 --to 2099-12-31 \
  --format certificate --output 'C:\certificates.pdf' >"$work/certificate.out" 2>&1 ||
  fail "the installed kt42r-report.exe made no certificates: $(cat "$work/certificate.out")"
qpdf --check "$drive_c/certificates.pdf" >/dev/null || fail "qpdf --check certificates.pdf"
pages="$(pdfinfo "$drive_c/certificates.pdf" | sed -n 's/^Pages: *//p')"
pdftotext -f 1 -l 1 "$drive_c/certificates.pdf" - | grep -q "WE01" || fail "certificate page 1 does not name WE01"
pass "the installed kt42r-report.exe made WE01's certificates ($pages pages)"

# Again, in a window as large as the screen (the placement file the
# monitor keeps, "top left width height"), for the picture.
printf 'KT42R(SOHO) Ver:1.05.2 2021-10-18 (C) 2021 Tarnwick\r\n0 0 1280 1000 \r\n' \
  >"$documents/KT42R/tarnwick_linker.KT4R"
"$wine" "$exe" --documents --run-for 40 \
  --simulate eraser,id=WE02,ports=16,log=6,runs=2 \
  --simulate duplicator,id=WD01,ports=8,log=20,runs=3,copytime=60,plug=2 \
  >"$work/monitor.out" 2>&1 &
monitor=$!
for _ in $(seq 1 60); do
  [[ -f "$documents/KT42R/DATABASE/WD01.KT42R.LOGDATA" ]] && break
  sleep 1
done
[[ -f "$documents/KT42R/DATABASE/WD01.KT42R.LOGDATA" ]] || fail "the installed monitor made no log data file for WD01"
sleep 12
import -window root "$work/windows-main-window.png"
windows="$(xwininfo -root -tree | grep -c '"KT42R' || true)"
((windows > 0)) || fail "no KT42R window on the display"
pass "the installed monitor shows its window; screenshot $work/windows-main-window.png"

set +e
"$wine" "$exe" --documents --run-for 5 >"$work/second.out" 2>&1
second=$?
set -e
((second == 1)) || fail "a second start ended with $second, not 1"
pass "a second start is refused with exit 1"

wait "$monitor" || fail "the monitor ended with $?: $(cat "$work/monitor.out")"
size=$(stat -c %s "$documents/KT42R/DATABASE/WD01.KT42R.LOGDATA")
((size == 512 + 20 * 256)) || fail "WD01's log data file holds $size bytes"
pass "the monitor closed normally; WD01's 20 records are in Documents\\KT42R"

"$wine" 'C:\Program Files\KT42R Monitor\uninstall.exe' /S
"$wineserver" -w
for _ in $(seq 1 20); do
  [[ -e $program_dir ]] || break
  sleep 1
done
[[ ! -e $program_dir ]] || fail "left after uninstall: $(find "$program_dir" | head -5)"
[[ ! -e $shortcut ]] || fail "the Start-menu entry is left after uninstall"
if "$wine" reg query "$key" >/dev/null 2>&1; then fail "the installed-programs entry is left"; fi
[[ -f "$documents/KT42R/DATABASE/WD01.KT42R.LOGDATA" ]] || fail "uninstall removed the user's data"
pass "silent uninstall: no program file left, the user's data kept"
pass "installer $(stat -c %s "$setup") bytes"
