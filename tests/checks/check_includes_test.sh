#!/usr/bin/env bash
# The include-rule check: the tree as it stands passes, and each include
# planted below in a copy of the tree fails it with its own line, or passes
# where the table allows it.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-includes"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! out=$("$check" "$root"); then
  fail "the tree itself fails the check:"
  echo "$out"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/scripts"
cp "$root/scripts/include-rules.txt" "$tree/scripts/"
(cd "$root" && find common corvel-host corvel tests -path '*/node_modules' -prune -o \
  \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 cp --parents -t "$tree")

# Appends `include` to `file` of the copy and prints the check's output; the
# copy is as before afterwards. The check's status is in $status.
plant() {
  local file=$1 include=$2
  mkdir -p "$tree/$(dirname "$file")"
  if [[ -e $tree/$file ]]; then cp "$tree/$file" "$work/saved"; else rm -f "$work/saved"; fi
  echo "#include \"$include\"" >>"$tree/$file"
  out=$("$check" "$tree")
  status=$?
  if [[ -e $work/saved ]]; then mv "$work/saved" "$tree/$file"; else rm "$tree/$file"; fi
}

# file to plant in | include | expected outcome: "pass", or the line the check prints
cases=(
  "corvel-host/src/core/config.cpp|viewer/signaling_messages.h|corvel-host/src/core/config.cpp includes viewer/signaling_messages.h: core may not include viewer"
  "corvel-host/src/codec/annexb.cpp|platform/capture.h|corvel-host/src/codec/annexb.cpp includes platform/capture.h: codec may not include platform"
  "corvel-host/src/http/local_routes.cpp|viewer/asio.h|corvel-host/src/http/local_routes.cpp includes viewer/asio.h: http may not include viewer"
  "corvel-host/src/viewer/planted.h|http/local_routes.h|corvel-host/src/viewer/planted.h includes http/local_routes.h: viewer may not include http"
  "corvel-host/src/codec/planted.h|handover/queue.h|corvel-host/src/codec/planted.h includes handover/queue.h: codec may not include handover"
  "corvel-host/src/core/planted.cpp|../media/jpeg.h|corvel-host/src/core/planted.cpp includes ../media/jpeg.h: an include may not leave its folder"
  "common/src/common/planted.h|core/config.h|common/src/common/planted.h includes core/config.h: common may not include core"
  "corvel-host/tests/unit/core/planted_test.cpp|media/jpeg.h|corvel-host/tests/unit/core/planted_test.cpp includes media/jpeg.h: core may not include media"
  "corvel-host/tests/integration/codec/planted_test.cpp|core/displays.h|corvel-host/tests/integration/codec/planted_test.cpp includes core/displays.h: codec may not include core"
  "corvel/src/engine/planted.cpp|framework/page_args.h|corvel/src/engine/planted.cpp includes framework/page_args.h: engine may not include framework"
  "corvel/tests/unit/platform/planted_test.cpp|engine/identity.h|corvel/tests/unit/platform/planted_test.cpp includes engine/identity.h: platform may not include engine"
  "corvel-host/src/media/planted.cpp|core/config.h|pass"
  "corvel-host/src/viewer/peer/planted.cpp|media/jpeg.h|pass"
  "corvel-host/tests/e2e/core/planted_test.cpp|viewer/signaling_messages.h|pass"
  "corvel-host/tests/integration/platform/planted_test.cpp|core/displays.h|pass"
  "corvel-host/src/core/planted.cpp|support/files.h|pass"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r file include expected <<<"$entry"
  plant "$file" "$include"
  if [[ $expected == pass ]]; then
    ((status == 0)) || fail "$file including $include should pass: $out"
  else
    ((status == 1)) || fail "$file including $include: exit $status, wanted 1"
    grep -qxF "$expected" <<<"$out" || fail "$file including $include: no line \"$expected\" in: $out"
  fi
done

# The copy is the tree: it passes as the tree does.
"$check" "$tree" >/dev/null || fail "the copy of the tree fails the check"

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "all include-rule cases passed"
