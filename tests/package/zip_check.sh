#!/usr/bin/env bash
# The portable archive: one folder holding exactly the packaged programs, and
# its tarnwick-cli.exe runs from wherever it is unpacked.
#   zip_check.sh ZIP STAGE_DIR FOLDER WORKDIR WINE_RUN PREFIX VERSION
set -euo pipefail
zip=$1 stage=$2 folder=$3 work=$4 wine_run=$5 prefix=$6 version=$7

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$zip" ] || fail "no archive at $zip"
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && cmake -E tar xf "$zip")

expected=$(cd "$stage" && ls)
listed=$(cd "$work" && find . -type f | sort)
[ "$listed" = "$(sed "s|^|./$folder/|" <<<"$expected" | sort)" ] || fail "archive holds:
$listed"
for program in $expected; do
  cmp -s "$stage/$program" "$work/$folder/$program" || fail "$program differs from the packaged one"
done
answer=$("$wine_run" "$prefix" "$work/$folder/tarnwick-cli.exe" --version </dev/null | tr -d '\r')
[ "$answer" = "tarnwick-cli $version" ] || fail "unpacked tarnwick-cli.exe --version: $answer"
echo "archive ok: $(tr '\n' ' ' <<<"$expected")"
