#!/usr/bin/env bash
# Checks the desktop files and the Debian package of a build:
# desktop-file-validate and appstreamcli on an installation, cpack -G DEB,
# then installs the package with apt-get, runs the installed velmora
# --version and removes the package again.
#   scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
desktop-file-validate "$stage/usr/share/applications/velmora.desktop"
appstreamcli validate --no-net "$stage/usr/share/metainfo/org.velmora.Velmora.metainfo.xml"
for icon in scalable/apps/velmora.svg 48x48/apps/velmora.png 256x256/apps/velmora.png; do
  [ -f "$stage/usr/share/icons/hicolor/$icon" ] || { echo "missing icon $icon" >&2; exit 1; }
done

rm -f "$build"/velmora_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/velmora_*.deb)"
dpkg-deb --field "$deb" Package Version Depends
if dpkg -s velmora >/dev/null 2>&1; then
  echo "a velmora package is installed already: not touching it" >&2
  exit 1
fi
$SUDO apt-get install -y "$deb" >/dev/null
status=0
version="$(/usr/bin/velmora --version)" || status=$?
$SUDO apt-get remove -y velmora >/dev/null
[ "$status" -eq 0 ] && [ "$version" = "velmora $(dpkg-deb --field "$deb" Version)" ] || {
  echo "the installed velmora answered '$version' (exit $status)" >&2
  exit 1
}
echo "package: $(basename "$deb") installs, answers '$version' and is removed again"
