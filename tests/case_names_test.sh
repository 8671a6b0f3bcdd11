#!/usr/bin/env bash
# Every case of a parameterised suite has a name that says what it is. A bare
# index names another case once a case is added before it, so a run cannot
# pick a case by it from one change to the next.
set -euo pipefail
list="$("$1" --gtest_list_tests)"
# Suites stand at the start of a line; their tests, indented, follow them, a
# parameterised one as TEST/CASE and perhaps "  # GetParam() = ...".
unnamed="$(printf '%s\n' "$list" | awk '/^[^ ]/ { suite = $1 } /^  / && $1 ~ /\/[0-9]+$/ { print suite $1 }')"
if [ -n "$unnamed" ]; then
  echo "cases named only by their index (give the suite a name generator, such as NamedByPrintTo):"
  printf '%s\n' "$unnamed"
  exit 1
fi
echo "every parameterised case has a name"
