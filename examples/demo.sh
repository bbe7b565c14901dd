#!/usr/bin/env bash
# Converts the example board in a scratch folder, shows what the converter
# printed, and then the converted users as users-dump shows them.  The
# folder is kept, and its path printed, so that the files it names can be
# looked at afterwards.
#
#   demo.sh CONVERTER USERS_DUMP USER_BBS
set -euo pipefail

converter=$1
users_dump=$2
board=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/t2w-demo-XXXXXX")

cp "$board" "$scratch/user.bbs"
cd "$scratch"
echo "== tolvar2wendrith -v, in $scratch (console lines end in CR CR LF, shown without the CRs; the summary is standard error)"
"$converter" -v 2>&1 | tr -d '\r'
echo
echo "== users-dump: Users holds $(( $(stat -c %s Users) / 1266 )) records of 1266 bytes"
"$users_dump"
echo
echo "== users-dump --verify: is Users exactly the conversion of user.bbs?"
"$users_dump" --verify
echo
echo "== users-dump --lint: what in user.bbs does not convert cleanly (exit 1 when anything)"
"$users_dump" --lint || [ $? -eq 1 ]
echo
echo "== the files are kept in $scratch:"
ls -l "$scratch"
