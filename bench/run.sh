#!/usr/bin/env bash
# Times the converter against the I/O floor of its job, on disk and on a
# tmpfs, and measures its peak memory.
#
#   bash bench/run.sh [USERS...]      (default: 1000 300000 1000000)
#
# For each board size it makes a source of that many users (unit 10,
# 200-byte records) and runs, in turn, ROUNDS times (default 7, after one
# warm-up round; each round starts with the next of the three): the
# converter, the floor `io_floor` (bench/io_floor.cpp:
# the same reads, writes, syncs and rename with no translation, in 512 KiB
# pieces, whole pages) and the floor with early write-back (`io_floor
# --write-back`). Standard output goes to /dev/null; Users is removed before
# every run, so each one creates it. It prints each program's best and
# median time, the ratio of the converter's best to the best of the floor
# with write-back and, per round, the ratio of the converter to that floor as
# median (min-max), then the converter's peak resident memory
# (/usr/bin/time -f %M). The tmpfs rows run inside
# `unshare -m` on a private tmpfs; where that is not allowed, in /dev/shm
# (rows "shm"), and are left out where that is no tmpfs either. Finally it
# runs the record translation benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${ROUNDS:-7}

median_spread() {
    sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f (%.3f-%.3f)", m, v[1], v[NR] }'
}
median() { median_spread | cut -d' ' -f1; }
best() { sort -g | head -1; }
# The best and the median of the times on standard input.
best_median() {
    local times
    times=$(cat)
    printf '%7.3f %7.3f' "$(best <<<"$times")" "$(median <<<"$times")"
}

# Times "$@" in the current folder, in seconds, into $elapsed.
timed() {
    rm -f Users
    local t0=$EPOCHREALTIME
    "$@" >/dev/null
    local t1=$EPOCHREALTIME
    elapsed=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
}

# Prints one row per board size, with the boards made in folder $2.
measure() {
    local place=$1 dir=$2
    shift 2
    local users
    for users in "$@"; do
        local board=$dir/board-$users
        mkdir -p "$board"
        "$fixture" "$users" 10 >"$board/user.bbs"
        (
            cd "$board"
            conv=() floor=() floor_wb=() ratio_wb=()
            for round in $(seq 0 "$rounds"); do
                # The three take turns at going first, so that none always
                # runs in the wake of the same one (the file system may still
                # be freeing the Users removed before it).
                for turn in 0 1 2; do
                    case $(((round + turn) % 3)) in
                    0)
                        timed "$converter"; c=$elapsed
                        [ "$(stat -c %s Users)" -eq $((users * 1266)) ] ||
                            { echo "bench: Users has the wrong size" >&2; exit 1; }
                        ;;
                    1) timed "$floor_program"; f=$elapsed ;;
                    2) timed "$floor_program" --write-back; w=$elapsed ;;
                    esac
                done
                [ "$round" -gt 0 ] || continue
                conv+=("$c") floor+=("$f") floor_wb+=("$w")
                ratio_wb+=("$(awk -v a="$c" -v b="$w" 'BEGIN { printf "%.6f", a / b }')")
            done
            rm -f Users
            rss=$(/usr/bin/time -f %M "$converter" 2>&1 >/dev/null | tail -1)
            rm -f Users
            best_conv=$(printf '%s\n' "${conv[@]}" | best)
            best_wb=$(printf '%s\n' "${floor_wb[@]}" | best)
            printf '%-6s %8d %s  %s  %s  %6.3f  %-20s %5d KiB\n' "$place" "$users" \
                "$(printf '%s\n' "${conv[@]}" | best_median)" \
                "$(printf '%s\n' "${floor[@]}" | best_median)" \
                "$(printf '%s\n' "${floor_wb[@]}" | best_median)" \
                "$(awk -v a="$best_conv" -v b="$best_wb" 'BEGIN { printf "%.6f", a / b }')" \
                "$(printf '%s\n' "${ratio_wb[@]}" | median_spread)" "$rss"
        )
        rm -rf "$board"
    done
}

if [ "${1:-}" = --inside-tmpfs ]; then
    # Run again by this script inside a private mount namespace.
    dir=$2 converter=$3 floor_program=$4 fixture=$5
    shift 5
    mount -t tmpfs -o size=8g,mode=0700 bench-tmpfs "$dir"
    measure tmpfs "$dir" "$@"
    exit 0
fi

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
converter=$PWD/build/release/programs/tolvar2wendrith
floor_program=$PWD/build/release/bench/io_floor
fixture=$PWD/build/release/tests/fixture/tolvar-fixture

work=$(mktemp -d "$PWD/build/bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "# $(date -u +%Y-%m-%d), $(nproc) cores, $(uname -m), $(uname -r); $rounds rounds per row"
echo "# times in s: best and median of the rounds; best/best: the converter's best over the"
echo "# best of floor_wb; per round: converter/floor_wb round by round, median (min-max)"
printf '%-6s %8s %15s  %15s  %15s  %6s  %-20s %9s\n' place users "conv" "floor" "floor_wb" \
    best/b "per round" peak_rss
printf '%-6s %8s %7s %7s  %7s %7s  %7s %7s\n' "" "" best median best median best median
measure disk "$work" "${sizes[@]}"
mkdir "$work/tmpfs"
if unshare -m --propagation private true 2>/dev/null; then
    unshare -m --propagation private bash "$0" --inside-tmpfs "$work/tmpfs" \
        "$converter" "$floor_program" "$fixture" "${sizes[@]}"
elif [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
    shm=$(mktemp -d /dev/shm/t2w-bench-XXXXXX)
    trap 'rm -rf "$work" "$shm"' EXIT
    measure shm "$shm" "${sizes[@]}"
else
    echo "tmpfs: skipped, unshare -m is not allowed here and /dev/shm is no tmpfs"
fi

echo
build/release/bench/translate_benchmark --benchmark_min_time=1 2>/dev/null |
    awk '/translate_records/ { for (i = 1; i <= NF; ++i) if ($i ~ /^records_per_second=/) { v = substr($i, 20); sub(/\/s$/, "", v); print "record translation: " v " records/s on one core" } }'
bash bench/dump.sh
