#!/usr/bin/env bash
# Stage 4 of the Windows build: the report tools', certificates' and
# signing tools' checks, as on Linux, on the Windows programs under wine.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
wine_session
# The checks start the programs themselves: they get wrappers that run the
# Windows programs under wine. Their console output is text mode (CR LF);
# the checks compare it as Linux text, so the CRs are dropped.
tools="$build/wine-tools"
mkdir -p "$tools"
for exe in apps/kt42r-report.exe apps/kt42r-watermark.exe apps/kt42r-verify.exe apps/kt42r-keys.exe \
           apps/kt42r-intake.exe apps/kt42r-find.exe tests/reports/make_report_workdir.exe; do
  name="$(basename "$exe" .exe)"
  printf '#!/usr/bin/env bash\nset -o pipefail\n"%s" "%s" "$@" | tr -d "\\r"\n' \
    "$runner" "$cmake_dir/$exe" >"$tools/$name"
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
# Intake, its verification sample and the searches by customer, lot and
# asset tag, with the Windows programs: a customer's name beyond ASCII on the
# command line reaches them in UTF-8 (their manifest's code page).
echo "intake under wine:"
python3 "$src/tests/intake/check_intake_tool.py" "$tools/kt42r-intake" "$tools/kt42r-find" "$tools/kt42r-report" \
  "$tools/make_report_workdir" "$build/intake_tool" "$src/docs/kt42r-records.schema.json"
