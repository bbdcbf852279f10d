#!/usr/bin/env bash
# deb-install.sh <build dir>: packs the build as a .deb, checks that its
# dependencies resolve from the system's package sources, installs it into a
# scratch root with dpkg and starts the installed program from there.
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/x11-session.sh"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$scratch/cpack.log")"
deb=$scratch/pkg/korvena_1.0.1_amd64.deb
[ -f "$deb" ] || fail "no $deb: $(ls "$scratch/pkg")"

[ "$(dpkg-deb -f "$deb" Package)" = korvena ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.1 ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -q 'libwebkit2gtk-4\.1-0' || fail "the dependencies miss WebKitGTK: $depends"
# apt resolves them as on a fresh machine would: against the package sources
# and what is installed, without installing anything.
apt-get install --simulate --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 ||
  fail "dependencies do not resolve: $(cat "$scratch/apt.log")"

root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The scratch root has no packages of its own: the dependencies are the
# host's, checked above.
dpkg --root="$root" --force-depends --force-not-root -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
  fail "dpkg -i failed: $(cat "$scratch/dpkg.log")"
dpkg --root="$root" -s korvena | grep -q '^Status: install ok installed' || fail "not installed"

for path in usr/bin/korvena usr/share/applications/com.korvena.desktop.desktop \
            usr/share/metainfo/com.korvena.desktop.metainfo.xml \
            usr/share/icons/hicolor/256x256/apps/com.korvena.desktop.png \
            usr/share/icons/hicolor/scalable/apps/com.korvena.desktop.svg; do
  [ -e "$root/$path" ] || fail "$path not installed"
done
if ldd "$root/usr/bin/korvena" | grep 'not found'; then fail "unresolved libraries"; fi

private_home
start_display
export XDG_DATA_DIRS=$root/usr/share:/usr/local/share:/usr/share
# Start it the way the desktop does: the entry's Exec on the installed PATH.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/com.korvena.desktop.desktop")
PATH=$root/usr/bin:$PATH start_program $exec_line
window=$(wait_for_window "$program_pid")
check_window_identity_and_icon "$window"
echo "PASS: the installed program shows its window and icon"
