#!/usr/bin/env bash
# scripts/check-deps on a tree of two folders: passes while every include is allowed, names the pair and
# the include when one is not (a file of an unlisted sub-folder counts as its parent's), lets `x/*/` cover
# the folders under x/ but not x/ itself, and refuses a folder with sources that the table lacks and a
# table it cannot read.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-deps"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# run EXPECTED_STATUS: runs the check on the tree, output in $dir/out.
run() {
  local status=0
  "$check" --root "$dir/src" >"$dir/out" 2>&1 || status=$?
  if [ "$status" -ne "$1" ]; then
    fail "expected exit $1, got $status:"
    sed 's/^/  /' "$dir/out" >&2
  fi
}
expect_output() {
  if ! grep -qF -- "$1" "$dir/out"; then
    fail "output lacks '$1':"
    sed 's/^/  /' "$dir/out" >&2
  fi
}

mkdir -p "$dir/src/lib/testing" "$dir/src/tool"
cat >"$dir/src/README.md" <<'EOF'
# src/

| folder | what lives there | who may depend on it |
| --- | --- | --- |
| `lib/` | the library | everyone |
| `tool/` | the program | `tool/` (nothing else) |
EOF
printf '#pragma once\n#include "lib/testing/fake.hpp"\n' >"$dir/src/lib/lib.hpp"
printf '#pragma once\n#include <vector>\n' >"$dir/src/lib/testing/fake.hpp"
printf '#pragma once\n' >"$dir/src/tool/main.hpp"
printf '#include "tool/main.hpp"\n\n#include "lib/lib.hpp"\n#include "lib/testing/fake.hpp"\n' >"$dir/src/tool/main.cpp"

run 0
expect_output "all allowed"

# lib/testing/ is not listed, so its files are lib/'s, and lib/ may not use tool/.
printf '#pragma once\n#include <vector>\n\n#include "tool/main.hpp"\n' >"$dir/src/lib/testing/fake.hpp"
run 1
expect_output 'lib/ may not depend on tool/:'
expect_output 'lib/testing/fake.hpp:4: #include "tool/main.hpp"'
if grep -q 'tool/ may not' "$dir/out"; then fail "an allowed pair is reported"; fi

printf '#pragma once\n' >"$dir/src/lib/testing/fake.hpp"
mkdir -p "$dir/src/extra"
printf '#pragma once\n' >"$dir/src/extra/extra.hpp"
run 2
expect_output 'extra/ holds sources but is not in the table'
rm -r "$dir/src/extra"

# `tool/*/` lets the folders under tool/ use lib/, but not tool/ itself.
cp "$dir/src/README.md" "$dir/README.kept"
cat >"$dir/src/README.md" <<'EOF'
# src/

| folder | what lives there | who may depend on it |
| --- | --- | --- |
| `lib/` | the library | `tool/*/` (the tool's parts) |
| `tool/` | the program | `tool/` |
| `tool/part/` | a part | `tool/` |
EOF
mkdir -p "$dir/src/tool/part"
printf '#pragma once\n#include "lib/lib.hpp"\n' >"$dir/src/tool/part/part.hpp"
printf '#include "tool/part/part.hpp"\n' >"$dir/src/tool/main.cpp"
run 0
printf '#include "tool/part/part.hpp"\n#include "lib/lib.hpp"\n' >"$dir/src/tool/main.cpp"
run 1
expect_output 'tool/ may not depend on lib/:'
if grep -q 'tool/part/ may not' "$dir/out"; then fail "a folder under tool/ is refused"; fi
rm -r "$dir/src/tool/part"
printf '#include "tool/main.hpp"\n\n#include "lib/lib.hpp"\n#include "lib/testing/fake.hpp"\n' >"$dir/src/tool/main.cpp"
cp "$dir/README.kept" "$dir/src/README.md"
run 0

sed -i 's/| everyone |/| the tools |/' "$dir/src/README.md"
run 2
expect_output "'the tools' in 'who may depend on it' is neither a folder in backticks nor everyone"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "check-deps: all cases pass"
