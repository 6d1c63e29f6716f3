#!/usr/bin/env bash
# scripts/check-deps on a tree of two folders: passes while every include is allowed, names the pair and
# the include when one is not (a file of an unlisted sub-folder counts as its parent's), lets `x/*/` cover
# the folders under x/ but not x/ itself, and refuses a folder with sources that the table lacks and a
# table it cannot read. Then the same for the CMake link lines between the folders' libraries (a folder
# with two, one made in a foreach) and the QML imports of the modules they define, each pair reported
# once with everything that shows it; it refuses an import of a module that no folder defines and a
# library name it cannot work out.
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

# lib/ defines qm_lib, qm_lib_extra and the QML module Quillmarsh.Lib, whose files lie beside the source
# root; tool/ defines qm_tool, its program and Quillmarsh.Tool in its qml/. Libraries no folder defines
# (qm_boost) and those not ours are no edge, nor is a link or an import inside one folder.
cp "$dir/README.kept" "$dir/src/README.md"
cat >"$dir/src/lib/CMakeLists.txt" <<'EOF'
# The library.
qm_add_module(NAME qm_lib SOURCES lib.cpp PUBLIC_DEPS qm_boost Qt6::Core ${CMAKE_DL_LIBS})
foreach(part IN ITEMS extra)
  qm_add_module(NAME qm_lib_${part} SOURCES ${part}.cpp PUBLIC_DEPS qm_lib)
endforeach()
set(lib_qml ${PROJECT_SOURCE_DIR}/ui/qml/Lib)
qm_qml_module_files(qm_lib_qml ${lib_qml})
qt_add_qml_module(qm_lib_qml URI Quillmarsh.Lib QML_FILES ${qm_lib_qml_qml_files})
EOF
cat >"$dir/src/tool/CMakeLists.txt" <<'EOF'
qm_add_module(NAME qm_tool SOURCES main.cpp PUBLIC_DEPS qm_lib_extra)
qm_add_window_qml_module(qm_tool URI Quillmarsh.Tool)
add_executable(tool main.cpp)
target_link_libraries(tool PRIVATE qm_tool qm_lib)
EOF
cp "$dir/src/lib/CMakeLists.txt" "$dir/lib.cmake.kept"
mkdir -p "$dir/ui/qml/Lib" "$dir/src/tool/qml"
box='import QtQuick\n\nItem {}\n'
printf "$box" >"$dir/ui/qml/Lib/Box.qml"
printf 'import QtQuick\nimport Quillmarsh.Lib 1.0\nimport Quillmarsh.Tool\n\nBox {}\n' >"$dir/src/tool/qml/Tool.qml"
run 0
expect_output "2 links between folders' libraries in 2 CMakeLists.txt and 1 QML imports across folders in 2 QML files"

# The second library of lib/ links tool/'s.
sed -i 's/PUBLIC_DEPS qm_lib)/PUBLIC_DEPS qm_lib PRIVATE_DEPS qm_tool)/' "$dir/src/lib/CMakeLists.txt"
run 1
expect_output 'lib/ may not depend on tool/: '
expect_output 'src/lib/CMakeLists.txt: qm_lib_extra links qm_tool'
if grep -q 'tool/ may not' "$dir/out"; then fail "an allowed link is reported"; fi

# lib/'s QML, outside the source root, imports tool/'s module.
cp "$dir/lib.cmake.kept" "$dir/src/lib/CMakeLists.txt"
printf 'import QtQuick\nimport Quillmarsh.Tool\n\nItem {}\n' >"$dir/ui/qml/Lib/Box.qml"
run 1
expect_output 'lib/ may not depend on tool/: '
expect_output 'ui/qml/Lib/Box.qml:2: import Quillmarsh.Tool'

# An include, three link lines (one of lib/'s library written in tool/) and the import break the same
# pair: one line shows them all.
cp "$dir/src/tool/CMakeLists.txt" "$dir/tool.cmake.kept"
sed -i 's/PUBLIC_DEPS qm_lib)/PUBLIC_DEPS qm_lib PRIVATE_DEPS qm_tool)/' "$dir/src/lib/CMakeLists.txt"
printf 'target_link_libraries(qm_lib INTERFACE qm_tool)\n' >>"$dir/src/lib/CMakeLists.txt"
printf 'target_link_libraries(qm_lib_extra PUBLIC qm_tool)\n' >>"$dir/src/tool/CMakeLists.txt"
printf '#pragma once\n#include "tool/main.hpp"\n' >"$dir/src/lib/testing/fake.hpp"
run 1
if [ "$(grep -c 'may not depend on' "$dir/out")" -ne 1 ]; then fail "the pair is not reported once"; fi
expect_output 'lib/testing/fake.hpp:2: #include "tool/main.hpp"; '
expect_output 'src/lib/CMakeLists.txt: qm_lib links qm_tool, qm_lib_extra links qm_tool; '
expect_output 'src/tool/CMakeLists.txt: qm_lib_extra links qm_tool; '
expect_output 'ui/qml/Lib/Box.qml:2: import Quillmarsh.Tool'
printf '#pragma once\n' >"$dir/src/lib/testing/fake.hpp"
cp "$dir/lib.cmake.kept" "$dir/src/lib/CMakeLists.txt"
cp "$dir/tool.cmake.kept" "$dir/src/tool/CMakeLists.txt"
printf "$box" >"$dir/ui/qml/Lib/Box.qml"
run 0

printf 'import Quillmarsh.Gone\n\nItem {}\n' >"$dir/ui/qml/Lib/Box.qml"
run 2
expect_output 'Box.qml:1: import Quillmarsh.Gone: no CMakeLists.txt under'
printf "$box" >"$dir/ui/qml/Lib/Box.qml"
printf 'qm_add_module(NAME qm_${unset} SOURCES x.cpp)\n' >>"$dir/src/lib/CMakeLists.txt"
run 2
expect_output "cannot work out the define 'qm_\${unset}'"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "check-deps: all cases pass"
