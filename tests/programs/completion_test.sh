#!/usr/bin/env bash
# The bash completion as bash uses it: the script sourced, COMP_WORDS and
# COMP_CWORD set as bash sets them for a command line, then the function
# that `complete` registered; what it offers is compared with the words
# worked out from the options and the code pages.
#
#   completion_test.sh COMPLETION_SCRIPT CONVERTER USERS_DUMP
set -u
script=$1 converter=$2 users_dump=$3
# shellcheck source=/dev/null
source "$script"
failures=0

# expect "WORDS OFFERED" WORD... : completes the last WORD of the command
# line WORD... (the first names the program) and compares the offers,
# sorted, with the expected ones.
expect() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    local function
    function=$(complete -p "$(basename "$1")" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
    "$function"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | xargs)
    if [ "$got" != "$want" ]; then
        echo "completing '${*:2}': offered '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

# Registered under the programs' names.
complete -p tolvar2wendrith >/dev/null || { echo "no completion for tolvar2wendrith"; exit 1; }
complete -p users-dump >/dev/null || { echo "no completion for users-dump"; exit 1; }

# The converter's options, a long one that takes a value with its "=".
expect "--backup= --directory= --dry-run --force --help --restore= --suffix= --summary= --verbose --version" \
    "$converter" --
expect "--backup= --directory= --dry-run --force --help --restore= --suffix= --summary= --verbose --version -C -S -b -h -n -v" \
    "$converter" -
expect "--suffix= --summary=" "$converter" -v --su
# The backup control words, after "=" (a word of its own for bash) and
# within the word.
expect "existing never nil none numbered off simple t" "$converter" --backup = ""
expect "never nil none numbered" "$converter" --backup = n
expect "simple" "$converter" -b --backup=si
# Folders for -C, nothing for a suffix, no operands (the names are fixed).
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
mkdir "$board/board-one" "$board/board-two"
: >"$board/board-file"
expect "$board/board-one $board/board-two" "$converter" -C "$board/board-"
expect "" "$converter" -S ""
expect "" "$converter" us
# --summary takes any file.
expect "$board/board-file $board/board-one $board/board-two" "$converter" --summary = "$board/board-"
# --restore takes the backup to put back: any file.
expect "$board/board-file $board/board-one $board/board-two" "$converter" --restore = "$board/board-"

# users-dump: its options, files as operands, and for --charset the code
# pages this host's iconv knows.
expect "--charset --help --json --lint --source --verify --version --wide" "$users_dump" --
expect "$board/board-file $board/board-one $board/board-two" "$users_dump" --json "$board/board-"
expect "KOI8-R KOI8-U" "$users_dump" --charset KOI
expect "CP437" "$users_dump" --charset = CP43
# A host whose iconv reads only two of them offers only those.
mkdir "$board/bin"
printf '#!/bin/sh\nprintf "CP437//, LATIN1//\\nUTF-8//\\n"\n' >"$board/bin/iconv"
chmod +x "$board/bin/iconv"
PATH="$board/bin:$PATH" expect "CP437 LATIN1" "$users_dump" --charset ""

if [ "$failures" != 0 ]; then
    echo "$failures completions differ"
    exit 1
fi
echo "every completion as expected"
