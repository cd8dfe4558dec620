#!/usr/bin/env bash
# Writes what `vellumtone-cli read` shows of every fixture and corpus file, in all three read
# modes, as JSON (pictures included) and as text, to one file; or compares against such a file.
# A refactor of the readers must leave this output byte-identical:
#
#   bench/read_snapshot.sh build/test/src/cli/vellumtone-cli > /tmp/before.txt
#   ... change the code, rebuild ...
#   bench/read_snapshot.sh build/test/src/cli/vellumtone-cli | diff /tmp/before.txt - && echo identical
set -euo pipefail
cli=${1:?usage: read_snapshot.sh PATH/TO/vellumtone-cli}
cli=$(realpath "$cli")
cd "$(dirname "$0")/.."
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export VELLUMTONE_HOME=$home LC_ALL=C.UTF-8
for f in tests/data/fixtures/* tests/data/corpus/* tests/data/regress/*; do
  case "$f" in *.md) continue ;; esac
  for mode in id3v1 id3v2 ape; do
    printf '== %s %s\n' "$mode" "$f"
    # Run from the repository so that the paths in the output are the same in every checkout.
    "$cli" read --json --pictures --read-mode "$mode" "$f" 2>&1 | sed "s|$PWD/||g" || true
    "$cli" read --read-mode "$mode" "$f" 2>&1 | sed "s|$PWD/||g" || true
  done
done
