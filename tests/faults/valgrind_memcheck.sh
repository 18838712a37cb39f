#!/usr/bin/env bash
# The long session, the engine and the program fed garbage, and the start without a writable
# temporary directory, under valgrind's memcheck: a leak summary and any invalid access. Not part of the suite (memcheck is slow); run it by hand:
#   tests/faults/valgrind_memcheck.sh [build dir, default build/default] [navigations, default 1000]
# Needs a build without the sanitizers.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
build=${1:-build/default}
navigations=${2:-1000}
exe=$build/tests/faults/fault_tests
[[ -x $exe ]] || { echo "no $exe: build the fault_tests target first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
VELLOC_FAULT_NAVIGATIONS=$navigations exec valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --error-exitcode=1 \
  --suppressions="$here/valgrind.supp" \
  "$exe" --gtest_filter='ManyNavigations.*:EngineOverPipe.*:ProgramOverGarbage.*:UnwritableTmpdir.TheBrowser*'
