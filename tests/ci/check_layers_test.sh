#!/usr/bin/env bash
# The layer check (.ci/check-layers) on a copy of the tree's kernel/ and
# varnek/: it passes on the tree as it is and on includes that go down, and
# fails on a new upward include, on an upward include of a listed file that
# the list does not name, on the object core reaching outside itself, on an
# old "internal/" name in the kernel, and on the API library including a
# kernel-private header.  A listed include that is gone is reported, not
# failed.
#
#   check_layers_test.sh SOURCE_ROOT
set -uo pipefail
source_root="${1:?usage: check_layers_test.sh SOURCE_ROOT}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/.ci"
cp "$source_root/.ci/check-layers" "$work/.ci/"
cp -r "$source_root/kernel" "$source_root/varnek" "$work/"
cd "$work"

# One case a row: the expected result (pass or fail), the file that gets the
# line (made when it is new, otherwise the line is added at its end), the
# line ("-" alone: none), and a text the check's output must hold.
cases=(
  "pass|kernel/measurement/view.cpp|-|layers and the API library's reach are kept"
  "fail|kernel/model/base/new_reader.cpp|#include \"measurement/view.h\"|model includes a header of measurement"
  "fail|kernel/instances/new_reader.cpp|#include \"query/select_operand.h\"|instances includes a header of query"
  "fail|kernel/foundation/values/new_reader.cpp|#include \"model/application/appl_elem.h\"|foundation includes a header of model"
  "fail|kernel/model/services/lc_budget.cpp|#include \"instances/inst_elem.h\"|model includes a header of instances"
  "fail|kernel/objects/new_core.h|#include \"foundation/errors/boundary.h\"|the object core"
  "fail|kernel/instances/inst_elem.cpp|#include \"internal/kind.h\"|kernel/internal is gone"
  "fail|varnek/session/new_entry.cpp|#include \"instances/inst_elem.h\"|the API library reaches the kernel"
  "fail|varnek/structure/new_entry.cpp|#include \"foundation/errors/boundary.h\"|the API library reaches the kernel"
  "fail|varnek/access/new_entry.cpp|#include \"internal/inst_elem.h\"|not a header of varnek/internal"
  "pass|kernel/measurement/new_reader.cpp|#include \"instances/inst_elem.h\"|layers and the API library's reach are kept"
  "pass|kernel/query/new_reader.cpp|#include \"foundation/errors/boundary.h\"|layers and the API library's reach are kept"
  "pass|varnek/session/new_entry.cpp|#include \"objects/kind.h\"|layers and the API library's reach are kept"
  "pass|varnek/session/new_entry.cpp|#include \"internal/session.h\"|layers and the API library's reach are kept"
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r expected file line text <<<"$row"
  existed=0
  if [ -e "$file" ]; then
    existed=1
    cp "$file" "$work/saved"
  fi
  [ "$line" = "-" ] || printf '%s\n' "$line" >>"$file"
  output="$(bash .ci/check-layers 2>&1)"
  status=$?
  if [ "$existed" -eq 1 ]; then cp "$work/saved" "$file"; else rm -f "$file"; fi
  got=pass
  [ "$status" -eq 0 ] || got=fail
  if [ "$got" != "$expected" ] || ! grep -qF "$text" <<<"$output"; then
    echo "FAILED: $file + '$line': expected $expected with '$text', got $got:"
    echo "$output"
    failures=$((failures + 1))
  fi
done

# A listed upward include that the tree no longer has: named, not failed.
sed -i '/"measurement\/columns.h"/d' kernel/model/services/lc_budget.cpp
output="$(bash .ci/check-layers 2>&1)"
if [ $? -ne 0 ] || ! grep -qF "kernel/model/services/lc_budget.cpp measurement/columns.h" <<<"$output"; then
  echo "FAILED: a listed include that is gone is named and passes:"
  echo "$output"
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "check-layers: $((${#cases[@]} + 1)) cases passed"
