#!/usr/bin/env bash
# scripts/debian-source.sh takes Debian's archive from the machine's own apt
# sources, as apt reads them (APT_CONFIG points apt at a made-up machine
# here): deb822 .sources files and sources.list alike, every Debian suite
# of this release, no other vendor's entry, no commented-out line; and with
# no Debian entry at all it refuses, saying why.
#   check_debian_source.sh DEBIAN_SOURCE_SCRIPT SCRATCH
set -euo pipefail
script="$1" scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch/parts" "$scratch/lists"
release="$(. /etc/os-release && echo "$VERSION_CODENAME")"
cat >"$scratch/parts/debian.sources" <<EOF2
Types: deb
URIs: http://mirror.example/debian
Suites: $release $release-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://security.example/debian-security
Suites: $release-security
Components: main
EOF2
cat >"$scratch/parts/vendor.sources" <<EOF2
Types: deb
URIs: http://vendor.example/apt
Suites: stable
Components: main
EOF2
cat >"$scratch/sources.list" <<EOF2
deb [arch=amd64] http://list.example/debian $release-backports main
# deb http://commented.example/debian $release main
deb http://vendor.example/other $release-vendor-stable main
EOF2
printf 'Dir::Etc::SourceList "%s/sources.list";\nDir::Etc::SourceParts "%s/parts";\nDir::State::Lists "%s/lists";\n' \
  "$scratch" "$scratch" "$scratch" >"$scratch/apt.conf"

key="[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]"
expected="$(sort <<EOF2
deb-src $key http://list.example/debian/ $release-backports main
deb-src $key http://mirror.example/debian/ $release contrib
deb-src $key http://mirror.example/debian/ $release main
deb-src $key http://mirror.example/debian/ $release-updates contrib
deb-src $key http://mirror.example/debian/ $release-updates main
deb-src $key http://security.example/debian-security/ $release-security main
EOF2
)"
actual="$(APT_CONFIG="$scratch/apt.conf" "$script" --sources | sort)"
if [[ $actual != "$expected" ]]; then
  echo "FAIL: the deb-src list"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "ok: the deb-src list from .sources and sources.list"

rm "$scratch/parts/debian.sources"
sed -i '/-backports\|-vendor-stable/d' "$scratch/sources.list"
if said="$(APT_CONFIG="$scratch/apt.conf" "$script" --sources 2>&1)"; then
  echo "FAIL: no Debian entry, yet it printed: $said"
  exit 1
fi
[[ $said == *"apt sources name no Debian archive for $release"* ]] ||
  { echo "FAIL: no Debian entry: $said"; exit 1; }
echo "ok: no Debian entry: refused"
