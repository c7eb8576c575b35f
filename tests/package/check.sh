#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as a user's machine would take it:
# its contents and control data, the desktop entry and the AppStream metadata through Debian's own
# validators, then a real install (maintainer scripts included), the installed program's command
# line, and a removal that leaves nothing behind. Usage: tests/package/check.sh BUILD_DIR
set -uo pipefail
BUILD=$(cd "${1:?usage: check.sh BUILD_DIR}" && pwd)
ID=com.corvanta.vistrel
WORK=$(mktemp -d /tmp/vistrel-package.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
passed=0 failed=0
pass() { passed=$((passed + 1)); echo "PASS $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1: $2"; }
check() { if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "expected [$2], got [$3]"; fi; }
ok() { local name=$1; shift; if "$@" >"$WORK/out" 2>&1; then pass "$name"; else fail "$name" "$(cat "$WORK/out")"; fi; }

VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
LIBDIR=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$BUILD/CMakeCache.txt")
rm -f "$BUILD"/vistrel_*.deb
(cd "$BUILD" && cpack -G DEB >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log"; echo "0 passed, 1 failed"; exit 1; }
DEB=$(ls "$BUILD"/vistrel_*.deb)
check "package file name" "vistrel_${VERSION}_$(dpkg --print-architecture).deb" "$(basename "$DEB")"

# ---------------------------------------------------------------- contents and control data
expected="/usr/bin/vistrel
/usr/$LIBDIR/vistrel/vistrel-app.so
/usr/share/applications/$ID.desktop
/usr/share/gnome-shell/extensions/windows@vistrel.corvanta.com/extension.js
/usr/share/gnome-shell/extensions/windows@vistrel.corvanta.com/metadata.json
/usr/share/gnome-shell/extensions/windows@vistrel.corvanta.com/windows.js
/usr/share/icons/hicolor/128x128/apps/$ID.png
/usr/share/icons/hicolor/256x256/apps/$ID.png
/usr/share/icons/hicolor/32x32/apps/$ID.png
/usr/share/metainfo/$ID.metainfo.xml"
check "package holds exactly the program, its module, entry, GNOME Shell extension, icons and metadata" "$expected" \
  "$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}' | sort)"
check "program is executable by all" "-rwxr-xr-x" "$(dpkg-deb -c "$DEB" | awk '$6 == "./usr/bin/vistrel" {print $1}')"
check "package name" "vistrel" "$(dpkg-deb -f "$DEB" Package)"
check "package version" "$VERSION" "$(dpkg-deb -f "$DEB" Version)"
depends=$(dpkg-deb -f "$DEB" Depends)
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libayatana-appindicator3-1 libcurl4 libspng0 libpoppler-cpp0v5 libc6; do
  case ", $depends" in *", $lib "* | *", $lib,"* | *", $lib") pass "dependency on $lib worked out from the binary" ;;
    *) fail "dependency on $lib worked out from the binary" "$depends" ;; esac
done
dpkg-deb -e "$DEB" "$WORK/control"
for script in postinst postrm; do
  check "$script is an executable maintainer script" "755" "$(stat -c %a "$WORK/control/$script" 2>/dev/null)"
  ok "$script is valid shell" sh -n "$WORK/control/$script"
done

# ---------------------------------------------------------------- the entry, the metadata, the icons
dpkg-deb -x "$DEB" "$WORK/root"
ENTRY=$WORK/root/usr/share/applications/$ID.desktop
ok "desktop entry passes desktop-file-validate" desktop-file-validate "$ENTRY"
check "desktop entry hands links to the program" "vistrel %u" "$(sed -n 's/^Exec=//p' "$ENTRY")"
check "desktop entry handles vistrel:// links" "x-scheme-handler/vistrel;" "$(sed -n 's/^MimeType=//p' "$ENTRY")"
check "desktop entry icon" "$ID" "$(sed -n 's/^Icon=//p' "$ENTRY")"
ok "metainfo passes appstreamcli validate --no-net" appstreamcli validate --no-net "$WORK/root/usr/share/metainfo/$ID.metainfo.xml"
META=$WORK/root/usr/share/metainfo/$ID.metainfo.xml
for want in "<id>$ID</id>" "<launchable type=\"desktop-id\">$ID.desktop</launchable>" \
  "<mediatype>x-scheme-handler/vistrel</mediatype>" "<content_rating type=\"oars-1.1\">" \
  "<release version=\"$VERSION\""; do
  check "metainfo holds $want" 1 "$(grep -cF -- "$want" "$META")"
done
for size in 32 128 256; do
  check "icon of size $size" "${size}x${size}" \
    "$(identify -format '%wx%h' "$WORK/root/usr/share/icons/hicolor/${size}x${size}/apps/$ID.png" 2>&1)"
done
# Each screenshot the metadata names is committed beside it at the size it states.
SHOTS=$(cd "$(dirname "$0")/../../packaging/screenshots" && pwd)
grep -o '<image type="source" width="[0-9]*" height="[0-9]*">[^<]*' "$META" |
  sed 's/.*width="\([0-9]*\)" height="\([0-9]*\)">.*\/\([^/]*\)$/\3 \1x\2/' >"$WORK/shots"
check "metainfo names two screenshots" 2 "$(wc -l <"$WORK/shots")"
while read -r file size; do
  check "screenshot $file is committed at ${size}" "$size" "$(identify -format '%wx%h' "$SHOTS/$file" 2>&1)"
done <"$WORK/shots"

# ---------------------------------------------------------------- the shipped program
# The launcher and the application module it loads (where nearly all the code is).
PROGRAM=$WORK/root/usr/bin/vistrel
MODULE=$WORK/root/usr/$LIBDIR/vistrel/vistrel-app.so
# holds NAME PATTERN COMMAND...: passes when the command's output has a line matching PATTERN.
holds() {
  local name=$1 pattern=$2; shift 2
  if [ "$("$@" 2>&1 | grep -cE -- "$pattern")" -gt 0 ]; then pass "$name"; else fail "$name" "no line matches $pattern"; fi
}
holds "program is a position-independent executable" 'Type: +DYN' readelf -hW "$PROGRAM"
for part in PROGRAM MODULE; do
  name=$(tr '[:upper:]' '[:lower:]' <<<"$part")
  holds "$name's relocations are read-only after start (relro)" 'GNU_RELRO' readelf -lW "${!part}"
  holds "$name binds every symbol at start (-z now)" 'BIND_NOW|\(FLAGS_1\).* NOW' readelf -dW "${!part}"
  check "$name serves only its compiled-in pages" 0 "$(grep -c VISTREL_PAGES_DIR "${!part}")"
done
holds "module has the stack protector" ' __stack_chk_fail(@|$)' readelf --dyn-syms -W "$MODULE"
holds "module calls checked libc functions (_FORTIFY_SOURCE)" ' __[a-z0-9_]+_chk(@|$)' readelf --dyn-syms -W "$MODULE"
holds "module exports the application's entry" ' T vistrel_application_main$' nm -D --defined-only "$MODULE"

# The autostart entry the program writes passes the same validator.
XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data "$BUILD/vistrel-invoke" set_autostart '{"enabled":true}' >"$WORK/invoke.out"
ok "autostart entry passes desktop-file-validate" desktop-file-validate "$WORK/config/autostart/$ID.desktop"

# ---------------------------------------------------------------- install, run, remove
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP install and removal: they need root"
elif dpkg-query -W -f='${Status}' vistrel 2>/dev/null | grep -q "install ok installed"; then
  echo "SKIP install and removal: a vistrel package is already installed on this machine"
else
  ok "package installs with its dependencies" \
    env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "$DEB"
  check "installed program says its version" "vistrel $VERSION" "$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/vistrel --version 2>&1)"
  check "installed program's help needs no display" 0 "$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/vistrel --help >/dev/null 2>&1; echo $?)"
  check "postinst registered the link handler" 1 \
    "$(cat /usr/share/applications/mimeinfo.cache 2>/dev/null | grep -c "^x-scheme-handler/vistrel=$ID.desktop")"
  if command -v gtk-update-icon-cache >/dev/null 2>&1; then
    check "postinst refreshed the icon cache" 1 "$(cat /usr/share/icons/hicolor/icon-theme.cache 2>/dev/null | grep -ac "$ID")"
  fi
  ok "package removes cleanly" dpkg -r vistrel
  left=""
  while read -r path; do [ -e "$path" ] && left="$left $path"; done <<<"$expected"
  check "removal leaves none of the package's files" "" "$left"
  check "postrm unregistered the link handler" 0 \
    "$(cat /usr/share/applications/mimeinfo.cache 2>/dev/null | grep -c "^x-scheme-handler/vistrel=")"
  ok "package purges cleanly" dpkg --purge vistrel
  check "nothing of the package is left in dpkg's database" "" \
    "$(dpkg-query -W -f='${Status}' vistrel 2>/dev/null | grep -v 'not-installed' || true)"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
