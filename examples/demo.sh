#!/usr/bin/env bash
# Converts the example board in a scratch folder and shows what the
# converter printed and wrote.
#
#   demo.sh CONVERTER USER_BBS
set -euo pipefail

converter=$1
board=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/t2w-demo-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cp "$board" "$scratch/user.bbs"
cd "$scratch"
echo "== $converter  (in $scratch)"
"$converter" | tr -d '\r'
echo "== exit status 0; Users holds $(stat -c %s Users) bytes ($(( $(stat -c %s Users) / 1266 )) records of 1266)"
