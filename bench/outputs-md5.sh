#!/usr/bin/env bash
# Checksums of the capture pipeline's outputs on one fixed picture
# (bench/lorimet-outputs.cpp), one line per file, paths relative to the
# output folder: two runs of this script on two trees of the code print the
# same lines when the change between them left every output byte as it was.
#
#   bench/outputs-md5.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/lorimet-outputs" "$tmp/out"
cd "$tmp/out"
find . -type f | LC_ALL=C sort | xargs md5sum
