#!/usr/bin/env bash
# The package's hand-written files, checked without building the package:
#
#   test_package_files.sh STATION CONFIG
#
# the desktop entries pass desktop-file-validate, the manual pages format
# without a warning from man, and every option that `STATION --help` and
# `CONFIG --help` list is described in the program's manual page.
set -euo pipefail

station=${1:?usage: test_package_files.sh STATION CONFIG}
config=${2:?usage: test_package_files.sh STATION CONFIG}
packaging=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../packaging" && pwd)
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

for entry in "$packaging"/*.desktop; do
  out=$(desktop-file-validate "$entry" 2>&1) || fail "$(basename "$entry"): $out"
  # Hints and warnings do not fail desktop-file-validate; here they do.
  [ -z "$out" ] || fail "$(basename "$entry"): $out"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for page in zelpato-station zelpato-config; do
  sed 's/@PROJECT_VERSION@/0.0.0/' "$packaging/$page.1" >"$tmp/$page.1"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$tmp/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done

# The long options in a program's --help, one per line.
long_options() {
  "$1" --help | grep -E '^ +-' | grep -oE -- '--[a-z0-9][a-z0-9-]*' | sort -u
}
check_options() { # program page
  local option
  [ -n "$(long_options "$1")" ] || fail "$1 --help lists no options"
  for option in $(long_options "$1"); do
    # Options are written with escaped hyphens in the page: \-\-address\-at\-end.
    grep -qF -- "${option//-/\\-}" "$packaging/$2" || fail "$2 does not describe $option"
  done
}
check_options "$station" zelpato-station.1
check_options "$config" zelpato-config.1

[ "$failed" = 0 ] && echo "package files: ok"
exit "$failed"
