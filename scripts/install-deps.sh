#!/bin/sh
# Installs what a fresh Debian machine lacks for building and testing, from Debian's packages
# only. Needs root for apt-get; without root it only reports what is missing. (util-linux: prlimit
# and setpriv, which the output tests run ruxtool under; the GStreamer packages build and test the
# GStreamer plug-in, jq reads ruxtool info --json in its check; libsox-fmt-mp3 lets soxi read the
# MP3 files that the benchmarks race ruxtool info against.)
set -eu

packages="cmake ninja-build g++ g++-multilib pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  libmp3lame-dev libmpg123-dev libsndfile1-dev libsoxr-dev libtag1-dev libcairo2-dev lame mpg123 ffmpeg sox libsox-fmt-mp3 twolame valgrind
  clang libclang-rt-14-dev time util-linux groff-base zsh
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
  gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good jq"

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages:$missing" >&2
  echo "run this script as root (or install them with apt-get) and try again" >&2
  exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
