#!/usr/bin/env bash
# Measures users-dump on a large board: the table, --json and --verify,
# each with its output thrown away, as seconds (median of the runs) and peak
# resident memory (the largest of the runs).
#
#   bash bench/dump.sh [USERS]      (default: 1000000)
#
# Expects the release build (cmake --preset release; cmake --build --preset
# release), which bench/run.sh makes; builds it when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

users=${1:-1000000}
runs=${RUNS:-3}
build=build/release
dump=$PWD/$build/programs/users-dump
converter=$PWD/$build/programs/tolvar2wendrith
fixture=$PWD/$build/tests/fixture/tolvar-fixture

[ -x /usr/bin/time ] || {
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q && apt-get install -y -q time
}
if [ ! -x "$dump" ] || [ ! -x "$converter" ] || [ ! -x "$fixture" ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release >/dev/null
fi

work=$(mktemp -d "$PWD/build/bench-dump-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$fixture" "$users" 10 >"$work/user.bbs"
(cd "$work" && "$converter" >/dev/null)

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo
echo "# users-dump on $users users; median of $runs runs, largest peak RSS"
printf '%-10s %10s %12s\n' mode seconds peak_rss
for mode in table --json --verify; do
    args=()
    [ "$mode" = table ] || args=("$mode")
    seconds=()
    peak=0
    for _ in $(seq "$runs"); do
        # /usr/bin/time writes its line after the program's own standard
        # error, which is empty on a clean run.
        line=$(cd "$work" && /usr/bin/time -f '%e %M' "$dump" "${args[@]}" 2>&1 >/dev/null | tail -1)
        seconds+=("${line% *}")
        rss=${line#* }
        [ "$rss" -gt "$peak" ] && peak=$rss
    done
    printf '%-10s %10.2f %8d KiB\n' "$mode" "$(printf '%s\n' "${seconds[@]}" | median)" "$peak"
done
