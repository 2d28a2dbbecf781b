#!/usr/bin/env bash
# Fetches one of Debian's source packages from Debian's archive and unpacks
# it (with Debian's patches applied):
#   scripts/debian-source.sh PACKAGE VERSION DEST
# DEST/PACKAGE holds the unpacked source afterwards. apt runs with a deb-src
# list and package lists of its own below DEST, for this one retrieval: the
# machine's apt configuration is not changed. apt checks the archive's
# signature on the index and the checksums of every file it fetches.
set -euo pipefail
package="$1" version="$2" dest="$3"

"$(dirname "${BASH_SOURCE[0]}")/apt-install.sh" dpkg-dev
mkdir -p "$dest/apt/lists/partial" "$dest/apt/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$dest/apt/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
apt_private=(
  -o "Dir::Etc::SourceList=$dest/apt/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$dest/apt/lists"
  -o "Dir::Cache::Archives=$dest/apt/archives"
  -o "Debug::NoLocking=1"
  # Run as root into a folder apt's own user may not write: no sandbox.
  -o "APT::Sandbox::User=root"
)
echo "fetching Debian's $package $version source"
apt-get "${apt_private[@]}" -qq update
(cd "$dest" && apt-get "${apt_private[@]}" -qq source --download-only "$package=$version")
# The files' checksums were checked by apt against the signed index; the
# maintainer's own signature on the .dsc needs a keyring this machine has
# not, so dpkg-source is not asked to check it again.
rm -rf "${dest:?}/$package"
dpkg-source --no-check -x "$dest/${package}_${version#*:}.dsc" "$dest/$package" >/dev/null 2>"$dest/unpack.log" ||
  { cat "$dest/unpack.log" >&2; exit 1; }
