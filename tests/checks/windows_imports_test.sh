#!/usr/bin/env bash
# The import check passes a program that imports only Windows' own DLLs and
# fails, naming the DLL, one that needs anything else, or a file that is no
# program. The programs are real ones, built here by the cross compiler.
#   windows_imports_test.sh CROSS_CXX
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cxx=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/plain.cpp" <<'CPP'
#include <string>
#include <windows.h>
int main(int argc, char**) { std::string s(argc, 'x'); return MessageBeep(0) ? 0 : static_cast<int>(s.size()); }
CPP
cat >"$work/controls.cpp" <<'CPP'
#include <windows.h>
#include <commctrl.h>
int main() { InitCommonControls(); return 0; }
CPP
echo "not a program" >"$work/text.exe"

# name | source | link flags | expected status | a text the output must hold
cases=(
  "static C++ program|plain.cpp|-static -luser32|0|imports only Windows' own DLLs"
  "C++ runtime as DLLs|plain.cpp|-luser32|1|libstdc++-6.dll"
  "a Windows DLL outside the list|controls.cpp|-static -lcomctl32|1|COMCTL32.dll"
  "no program at all|||1|cannot read it"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name source flags expected text <<<"$entry"
  program="$work/text.exe"
  if [[ -n $source ]]; then
    program="$work/${source%.cpp}-$RANDOM.exe"
    # shellcheck disable=SC2086
    if ! "$cxx" -O1 -o "$program" "$work/$source" $flags 2>"$work/cc.log"; then
      fail "$name: the cross compiler could not build it: $(cat "$work/cc.log")"
      continue
    fi
  fi
  out=$("$root/scripts/check-windows-imports" "$program" 2>&1)
  status=$?
  [[ $status -eq $expected ]] || fail "$name: status $status, expected $expected: $out"
  grep -qiF "$text" <<<"$out" || fail "$name: the output does not say \"$text\": $out"
  [[ $out == *"$program"* ]] || fail "$name: the output does not name the program: $out"
done

if ((failures)); then
  exit 1
fi
echo "all ${#cases[@]} cases pass"
