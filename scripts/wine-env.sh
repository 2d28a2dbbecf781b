# Sourced (by bash and by sh): wine as every Windows check here runs it.
#   wine_env PREFIX   exports WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES
# and names $wine and $wineserver. No debug channels, and no wine-mono or
# wine-gecko installer prompts: the programs need neither.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
wine_env() {
  WINEPREFIX="$1"
  WINEDEBUG=-all
  WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
}
