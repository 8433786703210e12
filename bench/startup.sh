#!/usr/bin/env bash
# Start-up of the client beside a bare Qt window built in the same tree, in one run: the time
# to the first painted frame (the start view), the time to the painted login page, and the
# peak memory there.
#
#   bench/startup.sh [build-dir] [runs] [name=client ...]
#       build-dir  default build/release (its src/corvane and bench/minimal_window)
#       runs       default 9
#       name=client  further client executables to measure in the same rounds, e.g.
#                    before=/tmp/before/corvane (the build dir's client is "corvane")
#
# Every run starts a program with CORVANE_BENCH_FIRST_FRAME=1 (it prints the wall-clock times
# of its first painted frame and of its first page, and quits) under /usr/bin/time -v (peak
# resident memory) and a time limit (RUN_LIMIT seconds, default 20): a run that hangs is
# counted as failed, never waited for. The programs take turns within each round, so a busy
# machine weighs on all of them alike. The clients start signed out, each run in a fresh
# profile, against a throw-away keyring that is unlocked in a D-Bus session of this script's
# own: the user's keyring is never asked, and no password prompt can stop a run. The client
# sets its own time zone (TZ) at start, as in use; the bare window converts no times.
# Without a display the script starts its own Xvfb. Prints min / median / max and the ratios
# of the medians to the bare window's.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

# A D-Bus session of our own, ended with the script (and the keyring daemon with it).
if [[ -z ${CORVANE_BENCH_IN_SESSION:-} ]]; then
    export CORVANE_BENCH_IN_SESSION=1
    exec dbus-run-session -- "$0" "$@"
fi

build=${1:-build/release}
runs=${2:-9}
shift $(($# < 2 ? $# : 2))
[[ $build = /* ]] || build=$root/$build
limit=${RUN_LIMIT:-20}

names=(minimal_window corvane)
exes=("$build/bench/minimal_window" "$build/src/corvane")
for spec in "$@"; do
    names+=("${spec%%=*}")
    exes+=("${spec#*=}")
done
for exe in "${exes[@]}"; do
    [[ -x $exe ]] || { echo "missing $exe (build the tree first)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'kill ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT

# The throw-away keyring, as scripts/run-tests-in-session sets it up: gnome-keyring asks for a
# password on a display when it has one, so it starts without one.
export XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'corvane-bench\n' | env -u DISPLAY gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true

if [[ -z ${DISPLAY:-} ]]; then
    display=:$((90 + RANDOM % 800))
    Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=$display
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
export QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export CORVANE_BENCH_FIRST_FRAME=1

# run <index> <round>: one timed start; appends "first page rss" (ms, ms, KB) to its file.
run() {
    local k=$1 round=$2 profile=$work/profile-$1-$2 t0 out first page rss
    mkdir -p "$profile"
    t0=$(date +%s%N)
    if ! out=$(CORVANE_PROFILE_DIR=$profile timeout -k 2 "$limit" \
        /usr/bin/time -v -o "$work/time" "${exes[$k]}" 2>/dev/null); then
        echo "  ${names[$k]}: run $round failed or hit the ${limit} s limit" >&2
        return
    fi
    first=$(sed -n 's/^first_frame_ns=//p' <<<"$out")
    page=$(sed -n 's/^page_frame_ns=//p' <<<"$out")
    [[ -n $first ]] || { echo "  ${names[$k]}: run $round printed no frame" >&2; return; }
    [[ -n $page ]] || page=$first
    rss=$(awk '/Maximum resident set size/ { print $6 }' "$work/time")
    echo "$(((first - t0) / 1000000)) $(((page - t0) / 1000000)) $rss" >>"$work/result-$k"
}

for k in "${!exes[@]}"; do  # warm the file cache once
    CORVANE_PROFILE_DIR=$work/warm-$k timeout -k 2 "$limit" "${exes[$k]}" >/dev/null 2>&1 || true
done
for ((round = 0; round < runs; round++)); do
    for k in "${!exes[@]}"; do run "$k" "$round"; done
done

# stats <index> <column>: "min median max"
stats() {
    awk -v c="$2" '{ print $c }' "$work/result-$1" | sort -n | awk '
        { v[NR] = $1 }
        END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "%d %g %d\n", v[1], m, v[NR] }'
}

printf '%-16s %5s  %-20s %-20s %-26s\n' program runs "first frame ms" "login page ms" "peak RSS KB"
printf '%-16s %5s  %-20s %-20s %-26s\n' "" "" "min / median / max" "min / median / max" \
    "min / median / max"
declare -A median
for k in "${!exes[@]}"; do
    [[ -s $work/result-$k ]] || { printf '%-16s no successful run\n' "${names[$k]}"; continue; }
    read -r f1 f2 f3 < <(stats "$k" 1)
    read -r p1 p2 p3 < <(stats "$k" 2)
    read -r r1 r2 r3 < <(stats "$k" 3)
    median[$k]="$f2 $p2 $r2"
    printf '%-16s %5d  %-20s %-20s %-26s\n' "${names[$k]}" "$(wc -l <"$work/result-$k")" \
        "$f1 / $f2 / $f3" "$p1 / $p2 / $p3" "$r1 / $r2 / $r3"
done
[[ -n ${median[0]:-} ]] || exit 1
read -r bf _ br <<<"${median[0]}"
echo
echo "ratios of the medians to the bare window (goals: first frame <= 1.5, memory <= 1.6):"
for k in "${!exes[@]}"; do
    ((k > 0)) && [[ -n ${median[$k]:-} ]] || continue
    read -r f p r <<<"${median[$k]}"
    awk -v n="${names[$k]}" -v f="$f" -v p="$p" -v r="$r" -v bf="$bf" -v br="$br" 'BEGIN {
        printf "%-16s first frame %.2fx   login page %.2fx   peak RSS %.2fx\n", n, f / bf, p / bf, r / br }'
done
