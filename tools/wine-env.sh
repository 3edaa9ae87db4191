# Sourced: sets up the Wine environment the tests and the demo share.
#   LANDU_WINEPREFIX  prefix to use (default: /tmp/landu-wine-$UID)
#   LANDU_LOCPATH     where the zh_CN.UTF-8 locale is generated
export WINEPREFIX=${LANDU_WINEPREFIX:-${WINEPREFIX:-/tmp/landu-wine-$(id -u)}}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export LOCPATH=${LANDU_LOCPATH:-/tmp/landu-locale}
if [ ! -d "$LOCPATH/zh_CN.UTF-8" ]; then
  mkdir -p "$LOCPATH"
  localedef -i zh_CN -f UTF-8 "$LOCPATH/zh_CN.UTF-8" 2>/dev/null || true
fi
export LANDU_LC_ALL=zh_CN.UTF-8
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe="}
