#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Velmora needs.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libopencv-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libpulse-dev
  nlohmann-json3-dev
  libsecret-1-dev
  libcurl4-openssl-dev
  # test peers: RTSP server, secret store, network namespaces
  libgstrtspserver-1.0-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-plugins-bad gstreamer1.0-x
  gstreamer1.0-libav
  # a sound server with a null sink for the sound tests
  pulseaudio pulseaudio-utils
  gnome-keyring dbus dbus-x11 libsecret-tools libgcr-3-dev
  iproute2 util-linux
  # RTSP servers that nobody here wrote: VLC's RTSP output, the Perl RTSP server
  vlc-bin vlc-plugin-base rtsp-server-perl
  # benchmark
  ffmpeg time
  # fuzzing: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # a real window for screenshots and measurements: X server, window manager, tools
  xvfb openbox imagemagick xdotool wmctrl x11-utils
  # desktop files, icons and the Debian package: their checks and tools
  librsvg2-bin desktop-file-utils appstream dpkg-dev file
)
# The package lists are refreshed when missing or a day old.
if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
  $SUDO apt-get update
fi
$SUDO apt-get install -y --no-install-recommends "${PACKAGES[@]}"
