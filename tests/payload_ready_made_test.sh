#!/usr/bin/env bash
# The build step that takes a ready-made product library: a small project
# includes cmake/payload.cmake as the setup's build does and builds only the
# product payload. A library that cfl verify does not pass stops the build,
# again on the next build, and is not copied; a good one is taken as it is.
#   payload_ready_made_test.sh SOURCE HOST_DIR WORK GOOD_LIBRARY
set -euo pipefail
source_dir=$1 host_dir=$2 work=$3 good=$4

rm -rf "$work"
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(ready_made_payload NONE)
set(LUMIVANE_HOST_DIR "$host_dir")
include("$source_dir/cmake/payload.cmake")
CMAKE

fail() { echo "FAIL: $*" >&2; exit 1; }

# Builds the product payload from LIBRARY; the build's output goes to LOG.
build() {  # LIBRARY LOG
    cmake -S "$work/project" -B "$work/build" -G Ninja -DLUMIVANE_PAYLOAD_LIBRARY="$1" >"$2" 2>&1 &&
        cmake --build "$work/build" --target lumivane_payload_product >>"$2" 2>&1
}

# A damaged zlib stream in the first block: the digest the build computes
# matches, the structure does not.
bad=$work/damaged.cfl
cp "$good" "$bad"
printf '\125' | dd of="$bad" bs=1 seek=72 conv=notrunc status=none
cmp -s "$good" "$bad" && fail "the damage changed nothing"

for attempt in first second; do
    if build "$bad" "$work/$attempt.log"; then
        fail "the $attempt build took a library that does not verify"
    fi
    grep -q "cfl: entry '.*', block 0: the zlib stream does not inflate" "$work/$attempt.log" ||
        fail "the $attempt build did not say why: $(cat "$work/$attempt.log")"
    [ ! -e "$work/build/payload/product.cfl" ] || fail "the $attempt build copied the damaged library"
done

build "$good" "$work/good.log" || fail "a good library was refused: $(cat "$work/good.log")"
cmp -s "$good" "$work/build/payload/product.cfl" || fail "the good library was not taken as it is"
echo "ready-made libraries: a damaged one stops the build, a good one is taken"
