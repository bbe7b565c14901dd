#!/usr/bin/env bash
# Times the converter against the I/O floor of its job, on disk, on a tmpfs
# and on a tmpfs that takes huge pages, and measures its peak memory.
#
#   bash bench/run.sh [--busy] [--designs] [USERS...]   (default: 1000 300000 1000000)
#
# For each board size it makes a source of that many users (unit 10,
# 200-byte records) and runs, ROUNDS times (default 11, after one warm-up
# round), each side in turn, the order rotating by one each round so that
# none always runs in the wake of the same one (the file system may still be
# freeing the Users removed before it): the converter ("conv") and the floor
# `io_floor --write-back` ("floor": bench/io_floor.cpp, the same reads,
# writes, syncs and rename with no translation, in 512 KiB pieces, whole
# pages, asking the kernel to start writing each 8 MiB as the converter
# does).  With --designs, two more builds of the converter run beside them,
# with the temporary file's writes made on a thread of the writer's own:
# "thread", throughout, and "pays", until the thread no longer pays (the
# converter's own makes them on the run's thread).  Standard output goes to /dev/null; Users is removed
# before every run, so each one creates it.
#
# For each side it prints the minimum, median and maximum of the wall times
# and of the user+system times.  The figure is the median of the per-round
# ratios (the side's time over the floor's in the same round); beside it the
# ratio of the bests, the slowest round over the floor's median, the ratio
# of the median processor times, and the converter's peak resident memory
# (/usr/bin/time -f %M).  The load average is printed before and after
# each place.
#
# With --busy, one busy loop per processor (sh -c 'while :; do :; done')
# runs through the whole measurement, and is ended by its PID at the end.
#
# The tmpfs rows run inside `unshare -m` on private tmpfs mounts, one of
# them mounted huge=always where the kernel takes it; where unshare is not
# allowed, in /dev/shm (rows "shm"), and are left out where that is no tmpfs
# either.  Finally it runs the benchmarks of the record translation and of
# the run's own work without files (bench/translate_benchmark.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${ROUNDS:-11}

# min median max of the numbers on standard input.
spread() {
    sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f %.3f %.3f", v[1], m, v[NR] }'
}
# The nth (1: min, 2: median, 3: max) of spread.
nth() { spread | cut -d' ' -f"$1"; }

# Seconds of user+system time of the shell's children, from `times`.
children_cpu() {
    awk 'NR == 2 { t = 0; for (i = 1; i <= 2; ++i) { split($i, p, "m"); t += p[1] * 60 + p[2] }
        printf "%.6f", t }' "$1"
}

# Runs "$@" in the current folder into $elapsed and $cpu (seconds).  Nothing
# else is started between the two readings of `times`, so that the
# difference is the program's own.
timed() {
    rm -f Users
    times >"$times_file.0"
    local t0=$EPOCHREALTIME
    "$@" >/dev/null
    local t1=$EPOCHREALTIME
    times >"$times_file.1"
    elapsed=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
    cpu=$(awk -v a="$(children_cpu "$times_file.0")" -v b="$(children_cpu "$times_file.1")" \
        'BEGIN { printf "%.6f", b - a }')
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Prints the rows of each board size, with the boards made in folder $2.
measure() {
    local place=$1 dir=$2
    shift 2
    echo "# $place: load average before $(load)"
    local users
    for users in "$@"; do
        local board=$dir/board-$users
        mkdir -p "$board"
        "$fixture" "$users" 10 >"$board/user.bbs"
        (
            cd "$board"
            times_file=$board/times
            declare -A wall cpus ratios
            local count=${#sides[@]}
            for round in $(seq 0 "$rounds"); do
                declare -A w=() c=()
                for turn in $(seq 0 $((count - 1))); do
                    local side=${sides[$(((round + turn) % count))]}
                    timed ${programs[$side]}
                    w[$side]=$elapsed c[$side]=$cpu
                    if [ "$side" != floor ] && [ "$(stat -c %s Users)" -ne $((users * 1266)) ]; then
                        echo "bench: Users of $side has the wrong size" >&2
                        exit 1
                    fi
                done
                [ "$round" -gt 0 ] || continue
                for side in "${sides[@]}"; do
                    wall[$side]+="${w[$side]} " cpus[$side]+="${c[$side]} "
                    ratios[$side]+="$(ratio "${w[$side]}" "${w[floor]}") "
                done
            done
            rm -f Users
            rss=$(/usr/bin/time -f %M "$converter" 2>&1 >/dev/null | tail -1)
            rm -f Users
            local floor_best floor_median floor_cpu
            floor_best=$(tr ' ' '\n' <<<"${wall[floor]}" | grep . | nth 1)
            floor_median=$(tr ' ' '\n' <<<"${wall[floor]}" | grep . | nth 2)
            floor_cpu=$(tr ' ' '\n' <<<"${cpus[floor]}" | grep . | nth 2)
            for side in "${sides[@]}"; do
                local ws cs
                ws=$(tr ' ' '\n' <<<"${wall[$side]}" | grep . | spread)
                cs=$(tr ' ' '\n' <<<"${cpus[$side]}" | grep . | spread)
                if [ "$side" = floor ]; then
                    printf '%-6s %8d %-6s %s   %s\n' "$place" "$users" "$side" "$ws" "$cs"
                    continue
                fi
                printf '%-6s %8d %-6s %s   %s   %6s %6s %6s %6s' "$place" "$users" "$side" \
                    "$ws" "$cs" \
                    "$(tr ' ' '\n' <<<"${ratios[$side]}" | grep . | nth 2)" \
                    "$(ratio "$(cut -d' ' -f1 <<<"$ws")" "$floor_best")" \
                    "$(ratio "$(cut -d' ' -f3 <<<"$ws")" "$floor_median")" \
                    "$(ratio "$(cut -d' ' -f2 <<<"$cs")" "$floor_cpu")"
                [ "$side" = conv ] && printf '  %5d KiB' "$rss"
                printf '\n'
            done
        )
        rm -rf "$board"
    done
    echo "# $place: load average after $(load)"
}

# The sides, and the program of each, from the programs' paths.
set_sides() {
    declare -gA programs=([conv]=$converter [floor]="$floor_program --write-back")
    sides=(conv floor)
    if [ -n "$thread_converter" ]; then
        programs[thread]=$thread_converter programs[pays]=$pays_converter
        sides+=(thread pays)
    fi
}

if [ "${1:-}" = --inside-tmpfs ]; then
    # Run again by this script inside a private mount namespace.
    dir=$2 converter=$3 floor_program=$4 fixture=$5 thread_converter=$6 pays_converter=$7
    shift 7
    set_sides
    mkdir -p "$dir/plain" "$dir/huge"
    mount -t tmpfs -o size=8g,mode=0700 bench-tmpfs "$dir/plain"
    measure tmpfs "$dir/plain" "$@"
    umount "$dir/plain"
    if mount -t tmpfs -o size=8g,mode=0700,huge=always bench-huge "$dir/huge" 2>/dev/null; then
        measure huge "$dir/huge" "$@"
        umount "$dir/huge"
    else
        echo "huge: skipped, this kernel mounts no tmpfs with huge=always"
    fi
    exit 0
fi

busy=no designs=no
while [ $# -gt 0 ]; do
    case $1 in
    --busy) busy=yes ;;
    --designs) designs=yes ;;
    *) break ;;
    esac
    shift
done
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
thread_converter='' pays_converter=''
if [ $designs = yes ]; then
    for design in thread:0 pays:2; do
        cmake --preset release -B "build/release-${design%:*}" -DT2W_HAND_OFF="${design#*:}" >/dev/null
        cmake --build "build/release-${design%:*}" --target tolvar2wendrith >/dev/null
    done
    thread_converter=$PWD/build/release-thread/programs/tolvar2wendrith
    pays_converter=$PWD/build/release-pays/programs/tolvar2wendrith
fi
set_sides

work=$(mktemp -d "$PWD/build/bench-XXXXXX")
busy_loops=()
finish() {
    [ ${#busy_loops[@]} -eq 0 ] || kill "${busy_loops[@]}" 2>/dev/null || true
    rm -rf "$work"
    [ -z "${shm:-}" ] || rm -rf "$shm"
}
trap finish EXIT
if [ $busy = yes ]; then
    for _ in $(seq "$(nproc)"); do
        sh -c 'while :; do :; done' &
        busy_loops+=($!)
    done
fi

echo "# $(date -u +%Y-%m-%d), $(nproc) cores, $(uname -m), $(uname -r); $rounds rounds per row" \
    "$([ $busy = yes ] && echo ", one busy loop per processor")"
echo "# wall and cpu (user+system) in s: min median max of the rounds; per round: the"
echo "# median of side/floor round by round; best/b: best over the floor's best; max/fm: the"
echo "# slowest round over the floor's median; cpu/f: median cpu over the floor's"
printf '%-6s %8s %-6s %-17s   %-17s   %6s %6s %6s %6s  %s\n' place users side \
    "wall min med max" "cpu min med max" "round" "best/b" "max/fm" "cpu/f" peak_rss
measure disk "$work" "${sizes[@]}"
mkdir "$work/tmpfs"
if unshare -m --propagation private true 2>/dev/null; then
    unshare -m --propagation private bash "$0" --inside-tmpfs "$work/tmpfs" \
        "$converter" "$floor_program" "$fixture" "$thread_converter" "$pays_converter" \
        "${sizes[@]}"
elif [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
    shm=$(mktemp -d /dev/shm/t2w-bench-XXXXXX)
    measure shm "$shm" "${sizes[@]}"
else
    echo "tmpfs: skipped, unshare -m is not allowed here and /dev/shm is no tmpfs"
fi

echo
build/release/bench/translate_benchmark --benchmark_min_time=1 2>/dev/null |
    awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^records_per_second=/) { v = substr($i, 20); sub(/\/s$/, "", v) } }
        /^translate_records/ { print "record translation: " v " records/s on one core" }
        /^convert_board/ { print "the run without files: " v " records/s on one core" }'
[ $busy = yes ] || bash bench/dump.sh
