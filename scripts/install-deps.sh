#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs everything Tunelance needs to build, run and test on Debian 12.
set -euo pipefail
# As root the packages are installed directly; as another user through sudo (Debian often has no
# sudo: then run this script as root, e.g. in "su -").
SUDO=()
if [ "$(id -u)" -eq 0 ]; then
  how="as root"
else
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Installing packages needs root, and this system has no sudo: run this script as root" >&2
    echo "(su - -c \"bash $(realpath "$0")\"), or install and set up sudo first." >&2
    exit 1
  fi
  SUDO=(sudo)
  how="through sudo as $(id -un) (sudo may ask for your password)"
fi
PKGS=(
  cmake ninja-build g++ pkg-config python3
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtdeclarative5-dev-tools
  qtmultimedia5-dev libqt5multimedia5-plugins libqt5svg5-dev qttools5-dev qttools5-dev-tools
  qml-module-qtquick2 qml-module-qtquick-controls qml-module-qtquick-dialogs
  qml-module-qtquick-layouts qml-module-qtquick-window2 qml-module-qtgraphicaleffects
  qml-module-qtmultimedia qml-module-qttest
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libcdio-dev libcdio-paranoia-dev libcddb2-dev
  libquazip1-qt5-dev zlib1g-dev
  libfluidsynth-dev timgm6mb-soundfont portaudio19-dev libasound2-dev
  libfftw3-dev librubberband-dev libsoundtouch-dev libgtest-dev
  xvfb xauth libgl1-mesa-dri libglx-mesa0 fonts-dejavu-core
  # Packaging and its checks (scripts/ci-package.sh): the .deb, the desktop and AppStream files,
  # the MIME database, the installed program's window.
  dpkg-dev desktop-file-utils appstream shared-mime-info libglib2.0-bin xdotool x11-utils imagemagick openbox
  # The other helpers: the clang build with its sanitizer runtimes, and the benchmark plots.
  clang libclang-rt-14-dev python3-matplotlib
  # The start-up benchmark watches the X server for the main window.
  libxcb1-dev
  # The sound-server tests and benchmark: a private PulseAudio daemon with a null sink (no sound
  # card), ALSA's pulse plugin (the program's default device then plays into it) and the
  # recording client library.
  pulseaudio pulseaudio-utils libasound2-plugins libpulse-dev
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PKGS[@]} packages are installed already."
  exit 0
fi
echo "install-deps: installing ${#missing[@]} packages $how: ${missing[*]}"
# sudo resets the environment: the front end is set on apt-get's own command line.
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
echo "install-deps: done."
