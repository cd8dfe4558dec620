#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and is not there yet.
# Usage: scripts/install-deps.sh [build|test|fixtures|bench|fuzz]...
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config ccache qt6-base-dev qt6-base-dev-tools libgl-dev
  qtkeychain-qt6-dev libcurl4-openssl-dev libpugixml-dev libsqlite3-dev libmpv-dev)
test_pkgs=(libgtest-dev libgmock-dev python3-mutagen ffmpeg flac xvfb xauth libtag1-dev dbus-daemon
  python3-html5lib libxml2-utils tzdata faketime playerctl)
fixture_pkgs=(lame flac vorbis-tools opus-tools ffmpeg wavpack musepack-tools libjmac-java
  default-jre-headless python3-mutagen imagemagick)
bench_pkgs=(libtag1-dev libbenchmark-dev strace bc)
fuzz_pkgs=(clang libclang-rt-14-dev)

want=("${build_pkgs[@]}")
for what in "$@"; do
  case "$what" in
    build) ;;
    test) want+=("${test_pkgs[@]}") ;;
    fixtures) want+=("${fixture_pkgs[@]}") ;;
    bench) want+=("${bench_pkgs[@]}") ;;
    fuzz) want+=("${fuzz_pkgs[@]}") ;;
    *) echo "unknown set: $what" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
