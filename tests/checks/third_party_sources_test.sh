#!/usr/bin/env bash
# The third-party sources are checked before anything is built from them:
# an archive whose bytes differ from the project's sum stops the configure
# with one message naming it and CORVEL_THIRD_PARTY_DIR, and builds nothing.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
real_dir="$root/../shared/third_party"
[[ -n ${CORVEL_THIRD_PARTY_DIR:-} ]] && real_dir=$CORVEL_THIRD_PARTY_DIR
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources" "$work/project"
if ! cp "$real_dir"/*.tar.gz "$work/sources/"; then
  echo "FAIL: no source archives in $real_dir"
  exit 1
fi
# One byte more in the first archive: its sum no longer matches.
first=$(awk 'NR == 1 {print $2}' "$root/cmake/third_party/sources.sha256")
printf 'x' >>"$work/sources/$first"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(third_party_check C CXX)
set(PROJECT_SOURCE_DIR "$root")
include("$root/cmake/third_party.cmake")
corvel_libdatachannel(check "")
if(CORVEL_THIRD_PARTY_ERROR)
  message(FATAL_ERROR "\${CORVEL_THIRD_PARTY_ERROR}")
endif()
CMAKE
out=$(cmake -S "$work/project" -B "$work/build" -G Ninja -DCORVEL_THIRD_PARTY_DIR="$work/sources" \
  -DCORVEL_THIRD_PARTY_CACHE="$work/cache" 2>&1)
status=$?
flat=$(tr -s ' \n' '  ' <<<"$out")
[[ $status -ne 0 ]] || fail "a changed archive did not stop the configure"
grep -q "$first does not match its SHA-256 sum" <<<"$flat" || fail "no line names the changed archive: $out"
grep -q "CORVEL_THIRD_PARTY_DIR" <<<"$flat" || fail "the message does not name CORVEL_THIRD_PARTY_DIR: $out"
grep -q "Call Stack" <<<"$out" && fail "the message comes with a CMake call stack: $out"
[[ -z $(find "$work/cache" -name '*.a' 2>/dev/null) ]] || fail "something was built from the changed archive"

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "third-party source check: passed"
