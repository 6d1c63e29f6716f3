#!/usr/bin/env bash
# scripts/check-central-lists on a small tree of its own: passes at the recorded numbers, fails naming
# the list that grew by one entry (each list in turn), passes again when its limit is raised, and refuses
# a limits file that lacks a list or names an unknown one.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-central-lists"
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
  "$check" --root "$dir/src" --limits "$dir/limits" >"$dir/out" 2>&1 || status=$?
  if [ "$status" -ne "$1" ]; then
    fail "expected exit $1, got $status:"
    sed 's/^/  /' "$dir/out" >&2
  fi
}
expect_output() {
  if ! grep -qE -- "$1" "$dir/out"; then
    fail "output lacks '$1':"
    sed 's/^/  /' "$dir/out" >&2
  fi
}

make_tree() {
  rm -rf "$dir/src"
  mkdir -p "$dir/src/windows" "$dir/src/controller" "$dir/src/messages"
  cat >"$dir/src/windows/window_handlers.hpp" <<'CPP'
// X(commented, (), ())
#define QM_WINDOW_HANDLERS(X)                     \
    /* The first window. */                       \
    X(one, (int a), (a))                          \
    X(two,                                        \
      (const QString& t, int b), (t, b))
CPP
  cat >"$dir/src/controller/windows.hpp" <<'CPP'
class View
{
  public:
    virtual ~View() = default;
    // not a virtual one
    virtual bool is_visible() const = 0;
};
CPP
  cat >"$dir/src/controller/program_context.hpp" <<'CPP'
struct ProgramContext
{
    std::shared_ptr<Live> live;
    // int commented;
    std::function<Settings()> read_settings;
    std::array<Manager*, 6> managers{};
    void helper(int x);
    int inline_one() const { return 1; }
    using Alias = int;
    struct Inner { int a; int b; };
};
CPP
  cat >"$dir/src/controller/controller.hpp" <<'CPP'
struct Other { int x; };
struct ControllerContext
{
    ControllerContext() = default;
    bool operator==(const ControllerContext&) const = default;
    std::shared_ptr<Levels> levels = std::make_shared<Levels>(1, 2);
    bool flag = false;
};
CPP
  cat >"$dir/src/messages/app_command.hpp" <<'CPP'
using AppCommand = std::variant<app_command::A, app_command::B<int, int>, app_command::C>;
CPP
  printf '%s\n' '# limits' 'window_handlers 2' 'controller_windows 2' 'program_context 3' \
    'controller_context 2' 'app_command 3' >"$dir/limits"
}

make_tree
run 0
expect_output '^window_handlers +2 / 2 '
expect_output '^program_context +3 / 3 '
expect_output '^controller_context +2 / 2 '
expect_output '^app_command +3 / 3 '

# One more entry in each list in turn.
grow() {
  make_tree
  case "$1" in
  window_handlers) sed -i 's/^    X(one, (int a), (a)) *\\$/&\n    X(three, (), ()) \\/' "$dir/src/windows/window_handlers.hpp" ;;
  controller_windows) sed -i 's/^};$/    virtual void focus() = 0;\n};/' "$dir/src/controller/windows.hpp" ;;
  program_context) sed -i 's/^    using Alias = int;$/&\n    int added = 0;/' "$dir/src/controller/program_context.hpp" ;;
  controller_context) sed -i 's/^    bool flag = false;$/&\n    Sender* sender = nullptr;/' "$dir/src/controller/controller.hpp" ;;
  app_command) sed -i 's/app_command::C>/app_command::C, app_command::D>/' "$dir/src/messages/app_command.hpp" ;;
  esac
}
for list in window_handlers controller_windows program_context controller_context app_command; do
  grow "$list"
  run 1
  expect_output "^$list +[0-9]+ / [0-9]+ .*above its limit"
  sed -i "s/^$list \([0-9]*\)$/$list 9/" "$dir/limits"
  run 0
done

make_tree
sed -i '/^app_command/d' "$dir/limits"
run 2
expect_output 'no limit for app_command'
make_tree
echo 'cue_window_views 4' >>"$dir/limits"
run 2
expect_output "no list named 'cue_window_views'"
make_tree
rm "$dir/src/controller/windows.hpp"
run 2
expect_output 'cannot read'

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "check-central-lists: all checks passed"
