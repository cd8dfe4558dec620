#!/usr/bin/env bash
# Seeds for service_save_fuzz: every fixture and corpus sample, once per write mode, behind the
# leading byte that gives it its own extension back (byte = extension index + 11 * mode).
# Usage: fuzz/service_seeds.sh OUTPUT_FOLDER
set -euo pipefail
out=${1:?usage: $0 OUTPUT_FOLDER}
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
index_of() {
  case "${1,,}" in
    mp3 | id3) echo 0 ;;
    flac) echo 1 ;;
    ogg | oga | opus | spx) echo 2 ;;
    m4a | mp4 | m4v | 3g2) echo 3 ;;
    wma) echo 4 ;;
    ape) echo 5 ;;
    mpc) echo 6 ;;
    wv) echo 7 ;;
    ofr) echo 8 ;;
    tta) echo 9 ;;
    aac) echo 10 ;;
    *) echo -1 ;;
  esac
}
find "$here/tests/data/fixtures" "$here/tests/data/corpus" -type f | while read -r f; do
  i=$(index_of "${f##*.}")
  [ "$i" -ge 0 ] || continue
  for mode in 0 1 2 3 4 5 6; do
    byte=$((i + 11 * mode))
    { printf "\\$(printf %03o "$byte")"; cat "$f"; } >"$out/$(basename "$f").m$mode"
  done
done
