#!/usr/bin/env bash
# Times the converter against the raw I/O floor of its job, and measures its
# peak memory.
#
#   bash bench/run.sh [USERS...]      (default: 1000 300000 1000000)
#
# For each board size it makes a source of that many users (unit 10,
# 200-byte records) and runs, in alternating pairs, the converter and the
# floor: `cat user.bbs >/dev/null`, then writing as many bytes as the
# converter's Users into a file and syncing it. It prints the median
# converter/floor ratio over the pairs, and the converter's peak resident
# memory. The converter's standard output goes to a file: one line per user
# is part of the job. Finally it runs the record translation benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

pairs=${PAIRS:-5}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 300000 1000000)

need=()
[ -x /usr/bin/time ] || need+=(time)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q && apt-get install -y -q "${need[@]}"
fi

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
converter=$PWD/build/release/converter/tolvar2wendrith
fixture=$PWD/build/release/tests/fixture/tolvar-fixture

work=$(mktemp -d "$PWD/build/bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "# $(date -u +%Y-%m-%d), $(nproc) cores, $(uname -m); $pairs pairs per size"
printf '%10s %12s %12s %8s %10s\n' users converter_s floor_s ratio peak_rss
for users in "${sizes[@]}"; do
    board=$work/board-$users
    mkdir -p "$board"
    "$fixture" "$users" 10 >"$board/user.bbs"
    bytes=$(( users * 1266 ))
    ratios=()
    conv_times=()
    floor_times=()
    for _ in $(seq "$pairs"); do
        rm -f "$board/Users"
        t0=$(now)
        (cd "$board" && "$converter" >"$work/stdout.txt")
        t1=$(now)
        cat "$board/user.bbs" >/dev/null
        head -c "$bytes" /dev/zero >"$work/floor.out"
        sync "$work/floor.out"
        t2=$(now)
        rm -f "$work/floor.out"
        conv_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')")
        floor_times+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.6f", b - a }')")
        ratios+=("$(awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { printf "%.6f", (b - a) / (c - b) }')")
    done
    [ "$(stat -c %s "$board/Users")" -eq "$bytes" ] || { echo "bench: Users has the wrong size" >&2; exit 1; }
    rm -f "$board/Users"
    rss=$(cd "$board" && /usr/bin/time -f %M "$converter" 2>&1 >"$work/stdout.txt" | tail -1)
    printf '%10d %12.3f %12.3f %8.3f %7d KiB\n' "$users" \
        "$(printf '%s\n' "${conv_times[@]}" | median)" \
        "$(printf '%s\n' "${floor_times[@]}" | median)" \
        "$(printf '%s\n' "${ratios[@]}" | median)" "$rss"
    rm -rf "$board"
done

echo
build/release/bench/translate_benchmark --benchmark_min_time=1 2>/dev/null |
    awk '/translate_records/ { for (i = 1; i <= NF; ++i) if ($i ~ /^records_per_second=/) { v = substr($i, 20); sub(/\/s$/, "", v); print "record translation: " v " records/s on one core" } }'
bash bench/dump.sh
