#!/usr/bin/env bash
# Runs kt42r-report and kt42r-watermark on the fixture workdir, compares
# their files with the golden files (the tool writes what the window
# saves), and lets real readers check them: qpdf --check and pdftotext on
# every PDF, xmllint on every XML, Python's csv module on every CSV, the
# published JSON schema (python3-jsonschema) on every JSON, cross-checked
# against the CSV of the same records.
#
# usage: check_report_tools.sh REPORT WATERMARK MAKE_WORKDIR GOLDEN_DIR SCRATCH SCHEMA
set -uo pipefail
report=$1 watermark=$2 make_workdir=$3 golden=$4 scratch=$5 schema=$6
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for tool in qpdf pdftotext xmllint python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh installs it)" >&2; exit 1; }
done
python3 -c "import jsonschema" || { echo "missing python3-jsonschema (scripts/deps.sh installs it)" >&2; exit 1; }

rm -rf "$scratch" && mkdir -p "$scratch/out" || exit 1
"$make_workdir" "$scratch/work" || { echo "cannot write the workdir" >&2; exit 1; }
out=$scratch/out
now="2024-03-08 09:05:07"

run() {  # run NAME ARGS...: the tool must succeed and write out/NAME
  local name=$1; shift
  "$report" --workdir "$scratch/work" --from 2023-12-31 --to 2024-03-06 --now "$now" \
    --output "$out/$name" "$@" 2>"$out/$name.err" || fail "$name: exit $? $(cat "$out/$name.err")"
}
run dup_report.txt --machine QX01 --format text
run dup.csv --machine QX01 --format csv
run dup_00800.csv --machine QX01 --format csv --customer 00800
run dup.xml --machine QX01 --format xml
run dup.pdf --machine QX01 --format pdf
run eraser_report_saved.txt --machine QE07 --format text
run eraser.csv --machine QE07 --format csv
run eraser.xml --machine QE07 --format xml
run dup.json --machine QX01 --format json
run eraser.json --machine QE07 --format json
for f in dup_report.txt dup.csv dup_00800.csv dup.xml dup.pdf eraser_report_saved.txt eraser.csv eraser.xml \
         dup.json eraser.json; do
  cmp -s "$golden/$f" "$out/$f" || fail "$f differs from the golden file"
done
[[ -e "$scratch/work/tarnwick_61408273_temp.txt" ]] && fail "the PDF's temporary text was left behind"
# A report saved again over the file of an earlier run replaces it (on
# Windows a plain rename refuses a name that is taken).
printf 'an earlier report\r\n' >"$out/again.csv"
run again.csv --machine QX01 --format csv
cmp -s "$golden/dup.csv" "$out/again.csv" || fail "a report saved over an earlier one did not replace it"

# Real readers.
for pdf in "$out"/*.pdf "$scratch"/work/pdf/*.pdf; do
  qpdf --check "$pdf" >"$pdf.qpdf" 2>&1 || fail "qpdf --check $pdf: $(cat "$pdf.qpdf")"
done
pdftotext -layout "$out/dup.pdf" "$out/dup.pdf.txt" || fail "pdftotext dup.pdf"
for want in "Job: COPY+COMPARE" "CRC-64-ECMA-182 : 0123456789ABCDEF" "R&D <TEST>, \"REV 2\"" \
            "[Write Speed=145.0MB/second] [power_on_hours=20871, power_cycle=1532]"; do
  grep -qF -- "$want" "$out/dup.pdf.txt" || fail "pdftotext dup.pdf does not show: $want"
done
[[ $(qpdf --show-npages "$out/dup.pdf") == 7 ]] || fail "dup.pdf should have 7 pages"
declare -A pages=([empty.pdf]=1 [lines120.pdf]=3 [escapes.pdf]=1 [pages200.pdf]=200)
for f in "${!pages[@]}"; do
  n=$(qpdf --show-npages "$scratch/work/pdf/$f")
  [[ $n == "${pages[$f]}" ]] || fail "$f has $n pages, not ${pages[$f]}"
done
[[ $(pdftotext -f 3 -l 3 "$scratch/work/pdf/lines120.pdf" - | grep -c '^line') == 20 ]] ||
  fail "page 3 of lines120.pdf should show 20 lines"
pdftotext "$scratch/work/pdf/escapes.pdf" - | grep -qF 'a (b) \c) (' || fail "escapes.pdf does not show its parentheses"
pdftotext -f 200 -l 200 "$scratch/work/pdf/pages200.pdf" - | grep -qx 'line 9999' ||
  fail "the last page of pages200.pdf does not show line 9999"

for xml in "$out"/*.xml; do
  xmllint --noout "$xml" 2>"$xml.lint" || fail "xmllint $xml: $(cat "$xml.lint")"
done
python3 "$here/check_csv.py" "$out/dup.csv" plain || fail "dup.csv columns"
python3 "$here/check_csv.py" "$out/dup_00800.csv" soho || fail "dup_00800.csv columns"
python3 "$here/check_csv.py" "$out/eraser.csv" clear || fail "eraser.csv columns"
python3 "$here/check_json.py" "$schema" "$out/dup.json" "$out/dup.csv" || fail "dup.json against schema and CSV"
python3 "$here/check_json.py" "$schema" "$out/eraser.json" "$out/eraser.csv" || fail "eraser.json against schema and CSV"
# The check itself must fail on a record that says something else than its CSV line.
sed 's/"serial":"Z9A01002"/"serial":"Z9A01009"/' "$out/dup.json" >"$out/edited.json"
python3 "$here/check_json.py" "$schema" "$out/edited.json" "$out/dup.csv" 2>/dev/null &&
  fail "check_json.py passed a record whose serial differs from its CSV line"
sed 's/"elapsed_seconds":540,/"elapsed_seconds":"540",/' "$out/dup.json" >"$out/edited.json"
python3 "$here/check_json.py" "$schema" "$out/edited.json" "$out/dup.csv" 2>/dev/null &&
  fail "check_json.py passed a number written as text"

# The checking tool.
expect_verify() {  # expect_verify FILE OUTPUT EXIT
  local said code
  said=$("$watermark" verify "$1"); code=$?
  [[ $said == "$2" && $code == "$3" ]] || fail "verify $1: said '$said' (exit $code), not '$2' ($3)"
}
expect_verify "$out/dup_report.txt" OK 0
expect_verify "$out/eraser_report_saved.txt" OK 0
sed 's/Pass: 2/Pass: 3/' "$out/dup_report.txt" >"$out/edited.txt"
expect_verify "$out/edited.txt" TAMPERED 1
expect_verify "$out/dup.csv" "NO WATERMARK" 1

# Window messages and unknown machines: no file, a message, non-zero exit.
refuse() {  # refuse EXIT MESSAGE ARGS...
  local want_code=$1 message=$2; shift 2
  rm -f "$out/refused"
  "$report" --workdir "$scratch/work" --now "$now" --output "$out/refused" "$@" 2>"$out/refused.err"
  local code=$?
  [[ $code == "$want_code" ]] || fail "$*: exit $code, not $want_code"
  grep -qF -- "$message" "$out/refused.err" || fail "$*: no message '$message' ($(cat "$out/refused.err"))"
  [[ -e "$out/refused" ]] && fail "$*: wrote an output file"
  ls "$out" | grep -q 'kt42r-report.tmp' && fail "$*: left a temporary file"
}
refuse 1 "Illegal Date !" --machine QX01 --from 2024-03-07 --to 2024-03-06 --format csv
refuse 1 "Illegal Date !" --machine QX01 --from 2024-03-07 --to 2024-03-06 --format text
refuse 1 "no contents need to be saved !" --machine QX01 --from 2024-03-07 --to 2024-03-06 --format pdf
refuse 1 "no contents need to be saved !" --machine QE07 --from 2022-01-01 --to 2022-01-02 --format text
refuse 2 'unknown machine "QX99"' --machine QX99 --from 2024-01-01 --to 2024-01-02 --format text
refuse 2 "dates are written" --machine QX01 --from 2024-02-30 --to 2024-03-06 --format text
mv "$scratch/work/DATABASE/QX01.KT42R.LOGDATA" "$scratch/work/DATABASE/QX01.moved"
refuse 1 "Read Log File FAIL !" --machine QX01 --from 2024-01-01 --to 2024-03-06 --format xml
mv "$scratch/work/DATABASE/QX01.moved" "$scratch/work/DATABASE/QX01.KT42R.LOGDATA"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "report tools: all checks passed"
