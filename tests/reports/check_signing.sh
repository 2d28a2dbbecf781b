#!/usr/bin/env bash
# Signed reports checked as a customer checks them: Debian's minisign with
# the station's public key, and kt42r-verify; signatures made by minisign
# checked by kt42r-verify. Every changed, added or removed byte must fail.
#
# usage: check_signing.sh REPORT VERIFY KEYS MAKE_WORKDIR SCRATCH
# KT42R_NO_FILE_MODES=1: the programs run where files have no POSIX modes
# (Windows under wine); the secret key's mode checks are left out.
set -uo pipefail
report=$1 verify=$2 keys=$3 make_workdir=$4 scratch=$5
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
command -v minisign >/dev/null || { echo "missing minisign (scripts/deps.sh installs it)" >&2; exit 1; }

rm -rf "$scratch" && mkdir -p "$scratch/out" || exit 1
"$make_workdir" "$scratch/work" || { echo "cannot write the workdir" >&2; exit 1; }
work=$scratch/work out=$scratch/out
pub=$work/station.pub

# Every format, signed; the first signature makes the station key.
for f in text:dup.txt csv:dup.csv xml:dup.xml pdf:dup.pdf json:dup.json; do
  "$report" --workdir "$work" --machine QX01 --from 2023-12-31 --to 2024-03-06 --now "2024-03-08 09:05:07" \
    --utc-offset +01:00 --format "${f%%:*}" --output "$out/${f#*:}" --sign 2>"$out/err" ||
    fail "${f#*:}: exit $? $(cat "$out/err")"
done
modes=$((${KT42R_NO_FILE_MODES:-0} == 0))
((modes)) && { [[ $(stat -c %a "$work/station.key") == 600 ]] || fail "station.key is not 600"; }
id=$("$keys" --workdir "$work" show | sed -n 's/^key id: //p')
grep -q "minisign public key $id" "$pub" || fail "kt42r-keys shows key id '$id', station.pub says $(head -1 "$pub")"

expect() {  # expect FILE WANT-LINE WANT-EXIT [PUB]: the verdict, the first line
  local said code
  said=$("$verify" "$1" --pub "${4:-$pub}" 2>/dev/null); code=$?
  said=${said%%$'\n'*}
  [[ $said == "$2" && $code == "$3" ]] || fail "kt42r-verify $1: '$said' (exit $code), not '$2' ($3)"
}
for f in dup.txt dup.csv dup.xml dup.pdf dup.json; do
  minisign -Vq -p "$pub" -m "$out/$f" || fail "minisign -V does not accept $f"
  want="GOOD SIGNATURE key $id"
  [[ $f == dup.txt ]] && want="$want; watermark OK"
  expect "$out/$f" "$want" 0
done
grep -qP "^trusted comment: kt42r report\tmachine:QX01\trange:2023-12-31..2024-03-06\trecords:14\tformat:json\tmade:2024-03-08T09:05:07\+01:00\tfile:dup.json$" \
  "$out/dup.json.minisig" || fail "trusted comment of dup.json: $(sed -n 3p "$out/dup.json.minisig")"

# A changed, an added and a removed byte; the signature kept.
python3 - "$out" <<'PY'
import sys, shutil
out = sys.argv[1]
data = open(f"{out}/dup.csv", "rb").read()
variants = {
    "changed": data[:100] + bytes([data[100] ^ 1]) + data[101:],
    "appended": data + b"\n",
    "cut": data[:-1],
}
for name, body in variants.items():
    open(f"{out}/{name}.csv", "wb").write(body)
    shutil.copy(f"{out}/dup.csv.minisig", f"{out}/{name}.csv.minisig")
PY
for v in changed appended cut; do
  minisign -Vq -p "$pub" -m "$out/$v.csv" 2>/dev/null && fail "minisign accepts the $v file"
  expect "$out/$v.csv" "BAD SIGNATURE" 1
done
# An edited text report: the signature and the watermark both say so.
sed 's/Pass: 2/Pass: 3/' "$out/dup.txt" >"$out/edited.txt"
cp "$out/dup.txt.minisig" "$out/edited.txt.minisig"
expect "$out/edited.txt" "BAD SIGNATURE; watermark TAMPERED" 1
# An edited trusted comment.
sed '3s/records:14/records:15/' "$out/dup.json.minisig" >"$out/comment.json.minisig"
cp "$out/dup.json" "$out/comment.json"
minisign -Vq -p "$pub" -m "$out/comment.json" 2>/dev/null && fail "minisign accepts an edited trusted comment"
expect "$out/comment.json" "BAD SIGNATURE" 1

# Another station's key.
mkdir -p "$scratch/other"
"$keys" --workdir "$scratch/other" init >/dev/null || fail "kt42r-keys init"
expect "$out/dup.csv" "BAD SIGNATURE" 1 "$scratch/other/station.pub"
minisign -Vq -p "$scratch/other/station.pub" -m "$out/dup.csv" 2>/dev/null && fail "minisign accepts another station's key"

# No signature; bad signature and key files: one line, no crash.
cp "$out/dup.csv" "$out/plain.csv"
expect "$out/plain.csv" "UNSIGNED" 1
printf 'untrusted comment: x\nnot base64\n' >"$out/plain.csv.minisig"
expect "$out/plain.csv" "BAD SIGNATURE" 1
head -c 150 "$out/dup.csv.minisig" >"$out/plain.csv.minisig"
expect "$out/plain.csv" "BAD SIGNATURE" 1
for badkey in "" "untrusted comment: x" "untrusted comment: x\nRWQ=" ; do
  printf "$badkey" >"$out/bad.pub"
  said=$("$verify" "$out/dup.csv" --pub "$out/bad.pub" 2>&1); code=$?
  [[ $code == 2 && $(wc -l <<<"$said") == 1 ]] || fail "bad key '$badkey': exit $code, said '$said'"
done

# minisign's own signatures, prehashed (its default) and legacy, with the
# station key and with a key minisign made.
cp "$out/dup.csv" "$out/m.csv"
minisign -Sq -s "$work/station.key" -m "$out/m.csv" -t "made by minisign" </dev/null || fail "minisign -S with station.key"
expect "$out/m.csv" "GOOD SIGNATURE key $id" 0
minisign -Sq -l -s "$work/station.key" -m "$out/m.csv" </dev/null || fail "minisign -S -l with station.key"
sed -n 2p "$out/m.csv.minisig" | grep -q '^RW' || fail "minisign -l did not write a legacy (Ed) signature"
expect "$out/m.csv" "GOOD SIGNATURE key $id" 0
minisign -Gq -W -p "$scratch/mini.pub" -s "$scratch/mini.key" >/dev/null </dev/null || fail "minisign -G"
mid=$(sed -n 's/^untrusted comment: minisign public key //p' "$scratch/mini.pub")
minisign -Sq -s "$scratch/mini.key" -m "$out/m.csv" </dev/null
expect "$out/m.csv" "GOOD SIGNATURE key $mid" 0 "$scratch/mini.pub"
echo x >>"$out/m.csv"
expect "$out/m.csv" "BAD SIGNATURE" 1 "$scratch/mini.pub"

# A secret key others may read is refused, with a message and no signature.
if ((modes)); then
chmod 644 "$work/station.key"
rm -f "$out/again.csv.minisig"
"$report" --workdir "$work" --machine QX01 --from 2023-12-31 --to 2024-03-06 --format csv \
  --output "$out/again.csv" --sign 2>"$out/err" && fail "signed with a world-readable key"
grep -q "may be read by others" "$out/err" || fail "no clear message for a readable key: $(cat "$out/err")"
[[ -e "$out/again.csv.minisig" ]] && fail "a signature was written with a readable key"
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "signing: all checks passed"
