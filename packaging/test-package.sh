#!/usr/bin/env bash
# Builds the Debian package from the release build (build/), checks what it
# holds (lintian's view of its copyright file too), installs it on this
# machine, validates the installed desktop entry and metainfo, and starts
# the installed program the way its desktop entry does on the X server in
# $DISPLAY (a private Xvfb when unset): once on a
# Wayland-looking session, where it must say so in a box before its dialog,
# and once for a capture, which must land in the pictures folder of a fresh
# home (~/Pictures/lorimet, then the folder named by user-dirs.dirs).
# Ends with "package: N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
lorimet_install desktop-file-utils appstream lintian dpkg-dev fakeroot xvfb xauth xdotool x11-utils imagemagick || exit 1

passed=0
failed=0
finish() {
  echo
  echo "package: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
app_id=org.lorimet.Lorimet

echo "== Debian package"
rm -f build/lorimet_*.deb
check "cpack makes the package" bash -c 'cmake --build --preset default -j2 >/dev/null && (cd build && cpack -G DEB >/dev/null)'
deb=$(ls build/lorimet_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || finish
holds() { dpkg-deb -c "$deb" | awk '{print $NF}' | grep -qx "./$1"; }
for f in usr/bin/lorimet usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
  usr/share/man/man1/lorimet.1.gz usr/share/icons/hicolor/48x48/apps/lorimet.png \
  usr/share/icons/hicolor/256x256/apps/lorimet.png usr/share/doc/lorimet/copyright; do
  check "the package holds /$f" holds "$f"
done
machine_readable_copyright() {
  local text
  text=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/lorimet/copyright) || return 1
  [[ $(head -1 <<<"$text") == 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ]] &&
    grep -qx 'License: Expat' <<<"$text" && grep -qx 'Copyright: 2027 the lorimet developers' <<<"$text"
}
check "the copyright file is machine-readable and names the MIT (Expat) licence" machine_readable_copyright
# lintian's other notes (no Debian changelog, the contact's mail host) are
# about how the package is made, not what it says of its licence.
lintian_silent_on_the_licence() {
  local notes
  notes=$(lintian "$deb" 2>/dev/null | grep -Ei 'copyright|licen[cs]e')
  [[ -z $notes ]] || { echo "$notes"; return 1; }
}
check "lintian has nothing to say of the copyright and licence" lintian_silent_on_the_licence
# Computed by dpkg-shlibdeps: the X and image libraries the program links,
# and the Wayland client and D-Bus libraries of the compositor's sources.
depends=$(dpkg-deb -f "$deb" Depends)
echo "  Depends: $depends"
for lib in libc6 libx11-6 libpng16-16 libjpeg62-turbo libxft2 libwayland-client0 libdbus-1-3; do
  check "Depends names $lib" grep -q "\b$lib\b" <<<"$depends"
done

echo "== installed"
check "the package installs" $sudo env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq -o DPkg::Lock::Timeout=120 --reinstall "./$deb" >/dev/null
check "desktop-file-validate" desktop-file-validate /usr/share/applications/$app_id.desktop
check "appstreamcli validate" appstreamcli validate --no-net /usr/share/metainfo/$app_id.metainfo.xml
check "the metainfo names the project's licence" \
  grep -q '<project_license>MIT</project_license>' /usr/share/metainfo/$app_id.metainfo.xml
check "lorimet --version names the package's version" \
  bash -c "[ \"\$(lorimet --version)\" = \"lorimet \$(dpkg-query -W -f='\${Version}' lorimet)\" ]"
check "the man page is found" man -w lorimet
check "lorimet --help prints the usage without a display" \
  bash -c 'env -u DISPLAY lorimet --help | head -1 | grep -qx "Usage: lorimet \[--help | --version\]"'
unknown_option_is_an_error() {
  local err rc=0
  err=$(env -u DISPLAY lorimet --no-such-option 2>&1 >/dev/null) || rc=$?
  ((rc == 2)) && grep -q "unknown option '--no-such-option'" <<<"$err" && grep -q '^Usage: lorimet' <<<"$err"
}
check "an unknown option is an error with the usage line" unknown_option_is_an_error

echo "== the installed program on an X server"
xvfb_pid=""
if [ -z "${DISPLAY:-}" ]; then
  lorimet_start_xvfb 1920x1080x24 || finish
fi
check "started from its desktop entry, it captures into the pictures folder" packaging/installed-gui.sh
[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
finish
