# Sourced by the scripts that cross-build a library for 64-bit Windows into
# a cache folder of its own (/opt/kt42r-win/NAME): the cache rule, once.
#
#   cache_begin LABEL PREFIX KEY...
#     KEY is what the build is made of: the source's version and checksum
#     and the build's options (long lists may be given whole; they are
#     hashed). When PREFIX holds a finished build of the same KEY, says so
#     and ends the calling script (exit 0). Otherwise empties PREFIX, makes
#     a scratch folder $work (removed on exit) and starts the clock.
#   cache_done
#     Marks PREFIX as a finished build of KEY and prints how long it took.
#
# Common settings: $jobs (KT42R_JOBS, default 2) and $host, the
# toolchain's prefix ($host-gcc-posix and the like).
host=x86_64-w64-mingw32
jobs="${KT42R_JOBS:-2}"

cache_begin() {
  cache_label="$1" cache_prefix="$2"
  shift 2
  cache_key="$(printf '%s\n' "$@" | sha256sum | cut -c1-16) $1"
  cache_stamp="$cache_prefix/.kt42r-build"
  if [[ -f $cache_stamp && "$(cat "$cache_stamp")" == "$cache_key" ]]; then
    echo "$cache_label for Windows: $cache_prefix ($1, cached)"
    exit 0
  fi
  cache_start=$SECONDS
  rm -rf "${cache_prefix:?}"
  mkdir -p "$cache_prefix"
  work="$(mktemp -d "${TMPDIR:-/tmp}/kt42r-win-build.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  echo "$cache_label for Windows: building $1 into $cache_prefix"
}

cache_done() {
  echo "$cache_key" >"$cache_stamp"
  echo "$cache_label for Windows: $cache_prefix (${cache_key#* }, built in $((SECONDS - cache_start)) s)"
}

# Runs a build step quietly; its log's end when it fails.
cache_step() {
  local log="$work/$1.log"
  shift
  "$@" >"$log" 2>&1 || { tail -30 "$log" >&2; echo "failed: $*" >&2; return 1; }
}
