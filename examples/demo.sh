#!/usr/bin/env bash
# Converts the example board in a scratch folder, shows what the converter
# printed, and then the converted users as users-dump shows them.
#
#   demo.sh CONVERTER USERS_DUMP USER_BBS
set -euo pipefail

converter=$1
users_dump=$2
board=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/t2w-demo-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cp "$board" "$scratch/user.bbs"
cd "$scratch"
echo "== tolvar2wendrith, in $scratch (console lines end in CR CR LF; shown without the CRs)"
"$converter" | tr -d '\r'
echo
echo "== users-dump: Users holds $(( $(stat -c %s Users) / 1266 )) records of 1266 bytes"
"$users_dump"
echo
echo "== users-dump --verify: is Users exactly the conversion of user.bbs?"
"$users_dump" --verify
echo
echo "== users-dump --lint: what in user.bbs does not convert cleanly (exit 1 when anything)"
"$users_dump" --lint || [ $? -eq 1 ]
