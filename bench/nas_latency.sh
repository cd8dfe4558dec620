#!/usr/bin/env bash
# A library on a network share (NFS, SMB): every open and stat costs a round trip. strace adds
# a delay to each of those calls of the command line scan, and the scan's time is set against
# files x delay (what a scan that opens and stats one file after another would at least take).
#
#   bench/nas_latency.sh CLI [FILES] [DELAY_US]
#
# CLI: the built vellumtone-cli; FILES (default 2000) copies of the fixtures in 100 folders;
# DELAY_US (default 2000) microseconds per call. Needs strace (scripts/install-deps.sh bench).
set -euo pipefail
cli=$1
files=${2:-2000}
delay=${3:-2000}
here=$(cd "$(dirname "$0")/.." && pwd)
lib=$(mktemp -d)
# The record cache of these runs, apart from the user's.
export XDG_CACHE_HOME=$(mktemp -d)
trap 'rm -rf "$lib" "$XDG_CACHE_HOME"' EXIT
sources=("$here"/tests/data/fixtures/{mp3_id3v24.mp3,flac.flac,aac.m4a,vorbis.ogg,wavpack.wv})
for ((i = 0; i < files; i++)); do
  dir="$lib/folder$((i / (files / 100 + 1)))"
  mkdir -p "$dir"
  src=${sources[$((i % ${#sources[@]}))]}
  cp "$src" "$dir/track$i.${src##*.}"
done

# Entries of files changed less than 2 s before they were read are not kept by the record cache.
sleep 3

calls=openat,open,newfstatat,fstat,statx,stat,lstat
run() {
  local start end
  start=$(date +%s.%N)
  strace -f -qq -o /dev/null -e trace=$calls -e inject=$calls:delay_enter="$delay" \
    "$cli" scan --recursive "$@" "$lib" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
floor=$(echo "$files * $delay / 1000000" | bc -l)
printf 'files: %d, delay per open/stat: %d us, files x delay: %.2f s\n' "$files" "$delay" "$floor"
show() {
  printf '%-44s %.2f s  (%.2f x files x delay)\n' "$1" "$2" "$(echo "$2 / $floor" | bc -l)"
}
# The folder here is on a local disk: the scan reads as on a network file system (32 readers,
# folders listed ahead) only when told to with --network, as it does by itself on a share.
for ahead in 0 24; do
  show "scan --no-cache --read-ahead $ahead" "$(run --no-cache --read-ahead "$ahead")"
done
show "scan --no-cache --network" "$(run --no-cache --network)"
# The record cache's validation stats every file: filled by a first run, timed on the second.
"$cli" scan --recursive "$lib" >/dev/null
show "scan from the record cache" "$(run)"
show "scan from the record cache --network" "$(run --network)"
