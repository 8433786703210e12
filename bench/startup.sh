#!/usr/bin/env bash
# Start-up of the client to the first painted frame of its login page, and its peak memory,
# beside a bare Qt window built in the same tree, measured in one run.
#
#   bench/startup.sh [build-dir] [runs]      (defaults: build/release, 7)
#
# Each run starts the program with CORVANE_BENCH_FIRST_FRAME=1 (it prints the wall-clock time
# of its first painted frame and quits) under /usr/bin/time -v (peak resident memory). The
# client starts signed out, in a fresh profile. Without a display the whole script reruns
# itself under Xvfb. Medians are reported.
set -euo pipefail

build=${1:-build/release}
runs=${2:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
[[ $build = /* ]] || build=$root/$build

if [[ -z ${DISPLAY:-} && ${QT_QPA_PLATFORM:-} != offscreen ]]; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$build" "$runs"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export CORVANE_BENCH_FIRST_FRAME=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() {  # name executable
    local name=$1 exe=$2 times=() rss=()
    [[ -x $exe ]] || { echo "missing $exe (build the tree first)" >&2; exit 1; }
    "$exe" >/dev/null 2>&1 || true  # warm the file cache once
    for ((i = 0; i < runs; i++)); do
        local profile=$work/profile-$name-$i
        mkdir -p "$profile"
        local t0 out
        t0=$(date +%s%N)
        out=$(CORVANE_PROFILE_DIR=$profile /usr/bin/time -v -o "$work/time" "$exe" 2>/dev/null)
        local frame=${out##*first_frame_ns=}
        times+=($(((frame - t0) / 1000000)))
        rss+=($(awk '/Maximum resident set size/ { print $6 }' "$work/time"))
    done
    printf '%-16s %8s ms %10s KB   (runs: %s ms)\n' "$name" \
        "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${rss[@]}" | median)" "${times[*]}"
}

printf '%-16s %11s %13s\n' "program" "first frame" "peak RSS"
measure corvane "$build/src/corvane"
measure minimal_window "$build/bench/minimal_window"
