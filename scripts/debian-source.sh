#!/usr/bin/env bash
# Fetches one of Debian's source packages from Debian's archive and unpacks
# it:
#   scripts/debian-source.sh PACKAGE VERSION DEST
#     Debian's source as Debian builds it (with Debian's patches applied).
#   scripts/debian-source.sh --orig PACKAGE UPSTREAM SHA256 DEST
#     Only the original (upstream) tarball of the archive's newest PACKAGE
#     of upstream version UPSTREAM, for when the archive does not serve
#     Debian's packaging (.debian.tar.xz) or .dsc. Its SHA-256 must be
#     SHA256 (pinned by the caller) and, when the .dsc came, the one the
#     .dsc names.
# DEST/PACKAGE holds the unpacked source afterwards.
#   scripts/debian-source.sh --sources
#     Prints the deb-src list it would fetch with, and nothing else.
#
# The archive is the one this machine installs from: the Debian entries
# (suites of this release) of its own apt sources, deb822 .sources files or
# sources.list, as apt itself reads them. apt runs with a deb-src list and
# package lists of its own below DEST, for this one retrieval: the
# machine's apt configuration is not changed. apt checks the archive's
# signature on the index and the checksums of every file it fetches.
set -euo pipefail

# Every binary index apt is configured for (whether its lists were fetched
# or not), one line each: the archive's address, the suite and the
# component. Debian's own are those whose suite is this release or one of
# Debian's suites beside it (bookworm, bookworm-updates, bookworm-security,
# bookworm-backports, bookworm-proposed-updates); other vendors' entries
# are left out.
debian_sources() {
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg release
  release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  [[ -n $release ]] || { echo "debian-source.sh: /etc/os-release names no release" >&2; return 1; }
  apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
      'Created-By: Packages' |
    awk -v rel="$release" '$2 ~ ("^" rel "(-updates|-security|-backports|-proposed-updates)?$")' | sort -u |
    while read -r uri suite component; do
      echo "deb-src [signed-by=$keyring] $uri $suite $component"
    done | grep . ||
    { echo "debian-source.sh: this machine's apt sources name no Debian archive for $release" >&2; return 1; }
}
if [[ ${1:-} == --sources ]]; then
  debian_sources
  exit
fi

orig=""
if [[ ${1:-} == --orig ]]; then
  orig=1
  package="$2" upstream="$3" sha256="$4" dest="$5"
  version=""
else
  package="$1" version="$2" dest="$3"
fi

"$(dirname "${BASH_SOURCE[0]}")/apt-install.sh" dpkg-dev
mkdir -p "$dest/apt/lists/partial" "$dest/apt/archives/partial"
debian_sources >"$dest/apt/sources.list"
apt_private=(
  -o "Dir::Etc::SourceList=$dest/apt/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$dest/apt/lists"
  -o "Dir::Cache::Archives=$dest/apt/archives"
  -o "Debug::NoLocking=1"
  # Run as root into a folder apt's own user may not write: no sandbox.
  -o "APT::Sandbox::User=root"
)
echo "fetching Debian's $package ${version:-$upstream} source"
apt-get "${apt_private[@]}" -qq update
rm -rf "${dest:?}/$package"

# The original tarball's path, when one (and only one) came.
orig_tarball() {
  local ext found=()
  for ext in gz bz2 xz; do
    [[ -f $dest/${package}_${upstream}.orig.tar.$ext ]] && found+=("$dest/${package}_${upstream}.orig.tar.$ext")
  done
  ((${#found[@]} == 1)) && echo "${found[0]}"
}
# Whether what is wanted has come: Debian's whole source of VERSION, or the
# original tarball.
fetched() {
  if [[ -n $orig ]]; then
    [[ -n "$(orig_tarball)" ]]
  else
    [[ $1 == 0 && -f $dest/${package}_${version#*:}.dsc ]]
  fi
}
# apt keeps each file whose checksum matched the signed index and reports
# the ones the archive does not serve. A version in two suites (a point
# release and a security update alike) is fetched from the suite apt
# prefers; when that one does not serve it, from each suite in turn.
wanted="$package${version:+=$version}"
suites=("" $(awk '{ print $4 }' "$dest/apt/sources.list" | sort -u))
: >"$dest/fetch.log"
for suite in "${suites[@]}"; do
  target="$wanted"
  [[ -n $suite ]] && target="$package/$suite"
  rc=0
  (cd "$dest" && apt-get "${apt_private[@]}" -qq source --download-only "$target" 2>>"$dest/fetch.log") || rc=$?
  fetched $rc && break
done
if ! fetched $rc; then
  cat "$dest/fetch.log" >&2
  what="$wanted"
  [[ -n $orig ]] && what="the original tarball of $package $upstream"
  echo "debian-source.sh: the archive does not serve $what" >&2
  exit 1
fi

if [[ -z $orig ]]; then
  # The files' checksums were checked by apt against the signed index; the
  # maintainer's own signature on the .dsc needs a keyring this machine has
  # not, so dpkg-source is not asked to check it again.
  dpkg-source --no-check -x "$dest/${package}_${version#*:}.dsc" "$dest/$package" >/dev/null 2>"$dest/unpack.log" ||
    { cat "$dest/unpack.log" >&2; exit 1; }
  exit 0
fi

tarball="$(orig_tarball)"
name="$(basename "$tarball")"
actual="$(sha256sum "$tarball" | cut -d' ' -f1)"
if [[ $actual != "$sha256" ]]; then
  echo "debian-source.sh: $name has SHA-256 $actual, not the pinned $sha256" >&2
  exit 1
fi
shopt -s nullglob
dscs=("$dest/${package}_${upstream}"-*.dsc)
if ((${#dscs[@]})); then
  if ! awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $1, $3 }' "${dscs[0]}" |
       grep -qx "$sha256 $name"; then
    echo "debian-source.sh: $(basename "${dscs[0]}") names another SHA-256 for $name" >&2
    exit 1
  fi
  echo "$name: SHA-256 as pinned and as in $(basename "${dscs[0]}")"
else
  echo "$name: SHA-256 as pinned (the archive serves no .dsc)"
fi
mkdir -p "$dest/$package"
tar -xf "$tarball" -C "$dest/$package" --strip-components=1
