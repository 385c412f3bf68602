#!/usr/bin/env bash
# Debian's sources of the Windows build's libraries: which versions the fetch
# tries when the linked one is gone from the mirror, and a configure that
# cannot reach the mirror, which stops with one message naming the package
# and builds nothing. The mirror's offer changes over time, so the order is
# checked on given lists; the failed fetch is a real one, with no network.
#   debian_sources_test.sh TOOLCHAIN_FILE
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
toolchain=$1
fetch="$root/cmake/third_party/debian-source"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# wanted | offered (space-separated) | tried, in order (space-separated)
cases=(
  "3.0.19-1~deb12u2|3.0.20-1~deb12u2 3.0.17-1~deb12u2 3.0.22-1~deb12u2|3.0.22-1~deb12u2 3.0.20-1~deb12u2 3.0.17-1~deb12u2"
  "3.0.20-1~deb12u2|3.0.22-1~deb12u2 3.0.20-1~deb12u2|3.0.20-1~deb12u2"
  "1:2.1.5-2|1:2.1.5-2 1:2.1.5-1|1:2.1.5-2"
  "1:2.1.5-3|1:2.1.4-2 1:2.1.5-2 2.1.9-1|1:2.1.5-2 1:2.1.4-2 2.1.9-1"
  "2.3.1+dfsg-3+deb12u2|2.3.1+dfsg-3+deb12u1 2.3.10-1 2.30.1-1|2.3.10-1 2.3.1+dfsg-3+deb12u1"
  "1.3.1-3|1.4-1 1.30.0-1|"
  "1.3.1-3||"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r wanted offered expected <<<"$entry"
  got=$(tr ' ' '\n' <<<"$offered" | "$fetch" --order "$wanted" | tr '\n' ' ')
  got=${got% }
  [[ $got == "$expected" ]] || fail "wanted $wanted of [$offered]: tried [$got], expected [$expected]"
done

# A first configure with no network: one message, no call stack, nothing built.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(debian_sources_check C CXX)
include("$root/cmake/debian_libraries.cmake")
corvel_debian_library(opus libopus-dev)
if(CORVEL_THIRD_PARTY_ERROR)
  message(FATAL_ERROR "\${CORVEL_THIRD_PARTY_ERROR}")
endif()
CMAKE
out=$(unshare -n cmake -S "$work/project" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCORVEL_THIRD_PARTY_CACHE="$work/cache" 2>&1)
status=$?
flat=$(tr -s ' \n' '  ' <<<"$out")
[[ $status -ne 0 ]] || fail "a configure with no network did not stop"
grep -q "The Windows build's opus (Debian's source package opus .*) could not be had" <<<"$flat" ||
  fail "no line names the source package that could not be had: $out"
grep -q "deb.debian.org" <<<"$flat" || fail "the message does not name the mirror: $out"
grep -q "Call Stack" <<<"$out" && fail "the message comes with a CMake call stack: $out"
[[ -z $(find "$work/cache" -name '*.a' 2>/dev/null) ]] || fail "something was built with no sources"
[[ -z $(find "$work/cache" -maxdepth 1 -name '*.work' 2>/dev/null) ]] || fail "a work folder was left behind"

if ((failures)); then
  exit 1
fi
echo "all ${#cases[@]} orders and the offline configure pass"
