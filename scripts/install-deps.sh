#!/usr/bin/env bash
# Installs everything Tunelance needs to build, run and test on Debian 12.
set -euo pipefail
# As root the packages are installed directly; as another user through sudo.
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Installing packages needs root: run this command as root (su -), or install sudo first." >&2
    exit 1
  fi
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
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
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
