#!/usr/bin/env bash
# Start-up of the client beside a bare Qt window built in the same tree, in one run: the time
# to the first painted frame (the start view), the time to the painted login page, and the
# peak memory there; with a saved session (when the tree has built the demo backend), the time
# to the home page's first painted server card, beside the time the backend's two answers
# (workspaces, servers) take on their own.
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
#
# The saved session: tests/demo/corvane_demo_backend of the build dir serves its sample data
# on a port of its own; each client signs in once through its test probe (CORVANE_TEST_PROBE)
# in a profile of its own, which keeps the tokens in the throw-away keyring, and then starts in
# that profile once a round. The answers' own time is what curl takes for the same two
# requests in the same round.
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

# Every program runs from a copy of its own, with the libraries beside it (the client loads its
# chart cards from there): a file the linker has just written sits in the page cache in larger
# pieces than a copied one, and maps in about half a megabyte more at start, which would count
# in one program's peak memory and not in another's.
for k in "${!exes[@]}"; do
    mkdir -p "$work/bin-$k"
    cp "${exes[$k]}" "$work/bin-$k/"
    for lib in "$(dirname "${exes[$k]}")"/lib*.so; do
        [[ -e $lib ]] && cp "$lib" "$work/bin-$k/"
    done
    exes[$k]=$work/bin-$k/$(basename "${exes[$k]}")
done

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

# ---- the saved session -------------------------------------------------------------------------
demo=$build/tests/demo/corvane_demo_backend
base= token= workspace=
if [[ -x $demo ]]; then
    port=$((20000 + RANDOM % 20000))
    "$demo" --port "$port" >"$work/demo.out" 2>/dev/null &
    demo_pid=$!
    trap 'kill ${xvfb:-} ${demo_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
    for _ in $(seq 100); do grep -q '^base_url=' "$work/demo.out" 2>/dev/null && break; sleep 0.1; done
    base=$(sed -n 's/^base_url=//p' "$work/demo.out")
    ws_url=$(sed -n 's/^ws_url=//p' "$work/demo.out")
fi
if [[ -n $base ]]; then
    token=$(curl -s -X POST -H 'Content-Type: application/json' \
        -d '{"email":"demo@corvane.local","password":"demo123"}' "$base/auth/login" |
        sed -n 's/.*"token" *: *"\([^"]*\)".*/\1/p')
    workspace=$(curl -s -H "Authorization: Bearer $token" "$base/workspaces" |
        sed -n 's/^\[{"id" *: *"\([^"]*\)".*/\1/p')
fi

# sign_in <index>: signs the client in once in its saved-session profile, through its probe.
sign_in() {
    local k=$1 profile=$work/home-profile-$1 probe=$work/probe-$1 pid
    mkdir -p "$profile"
    printf '[General]\napi_base_url=%s\napi_ws_url=%s\n' "$base" "$ws_url" >"$profile/preferences.ini"
    env -u CORVANE_BENCH_FIRST_FRAME CORVANE_PROFILE_DIR="$profile" CORVANE_TEST_PROBE="$probe" \
        timeout -k 2 60 "${exes[$k]}" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 300); do grep -q '"page":"LoginPage"' "$probe" 2>/dev/null && break; sleep 0.1; done
    {
        echo '{"op":"type","target":"email","text":"demo@corvane.local"}'
        echo '{"op":"type","target":"password","text":"demo123"}'
        echo '{"op":"click","target":"loginButton"}'
    } >>"$probe.cmd"
    for _ in $(seq 300); do grep -q '"page":"HomePage"' "$probe" 2>/dev/null && break; sleep 0.1; done
    grep -q '"page":"HomePage"' "$probe" 2>/dev/null ||
        echo "  ${names[$k]}: could not sign in for the saved session" >&2
    echo '{"op":"close"}' >>"$probe.cmd"
    wait "$pid" 2>/dev/null || true
}

# run_saved <index> <round>: one timed start with the saved session; appends "first cards" (ms).
run_saved() {
    local k=$1 round=$2 t0 out first cards
    t0=$(date +%s%N)
    if ! out=$(CORVANE_PROFILE_DIR=$work/home-profile-$k timeout -k 2 "$limit" "${exes[$k]}" 2>/dev/null); then
        echo "  ${names[$k]}: saved-session run $round failed or hit the ${limit} s limit" >&2
        return
    fi
    first=$(sed -n 's/^first_frame_ns=//p' <<<"$out")
    cards=$(sed -n 's/^cards_frame_ns=//p' <<<"$out")
    [[ -n $first && -n $cards ]] || { echo "  ${names[$k]}: saved-session run $round painted no card" >&2; return; }
    echo "$(((first - t0) / 1000000)) $(((cards - t0) / 1000000))" >>"$work/saved-$k"
}

# answers <round>: the two answers the home page waits for, timed by curl alone (ms).
answers() {
    local total=0 ms path
    for path in /workspaces "/workspaces/$workspace/servers"; do
        ms=$(curl -s -o /dev/null -w '%{time_total}' -H "Authorization: Bearer $token" "$base$path")
        total=$(awk -v a="$total" -v b="$ms" 'BEGIN { printf "%.1f", a + b * 1000 }')
    done
    echo "$total" >>"$work/answers-0"
}

saved=
if [[ -n $token && -n $workspace ]]; then
    saved=1
    for k in "${!exes[@]}"; do ((k > 0)) && sign_in "$k"; done
fi

for ((round = 0; round < runs; round++)); do
    for k in "${!exes[@]}"; do run "$k" "$round"; done
    if [[ -n $saved ]]; then
        answers "$round"
        for k in "${!exes[@]}"; do ((k > 0)) && run_saved "$k" "$round"; done
    fi
done

# stats <index> <column> [file prefix]: "min median max"
stats() {
    awk -v c="$2" '{ print $c }' "$work/${3:-result}-$1" | sort -n | awk '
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
echo "ratios of the medians to the bare window (goals: login page <= 1.5, memory <= 1.5):"
for k in "${!exes[@]}"; do
    ((k > 0)) && [[ -n ${median[$k]:-} ]] || continue
    read -r f p r <<<"${median[$k]}"
    awk -v n="${names[$k]}" -v f="$f" -v p="$p" -v r="$r" -v bf="$bf" -v br="$br" 'BEGIN {
        printf "%-16s first frame %.2fx   login page %.2fx   peak RSS %.2fx\n", n, f / bf, p / bf, r / br }'
done

[[ -n $saved && -s $work/answers-0 ]] || exit 0
echo
echo "with a saved session: the home page's first server card, and the two answers alone"
printf '%-16s %5s  %-20s %-20s\n' program runs "first frame ms" "home cards ms"
printf '%-16s %5s  %-20s %-20s\n' "" "" "min / median / max" "min / median / max"
read -r a1 a2 a3 < <(stats 0 1 answers)
printf '%-16s %5d  %-20s %-20s\n' "answers (curl)" "$(wc -l <"$work/answers-0")" "" "$a1 / $a2 / $a3"
declare -A cards
for k in "${!exes[@]}"; do
    ((k > 0)) || continue
    [[ -s $work/saved-$k ]] || { printf '%-16s no successful run\n' "${names[$k]}"; continue; }
    read -r f1 f2 f3 < <(stats "$k" 1 saved)
    read -r c1 c2 c3 < <(stats "$k" 2 saved)
    cards[$k]=$c2
    printf '%-16s %5d  %-20s %-20s\n' "${names[$k]}" "$(wc -l <"$work/saved-$k")" \
        "$f1 / $f2 / $f3" "$c1 / $c2 / $c3"
done
echo
echo "home cards less the answers' median, to the bare window's first frame (goal: <= 1.5):"
for k in "${!exes[@]}"; do
    [[ -n ${cards[$k]:-} ]] || continue
    awk -v n="${names[$k]}" -v c="${cards[$k]}" -v a="$a2" -v bf="$bf" 'BEGIN {
        printf "%-16s home cards %.2fx\n", n, (c - a) / bf }'
done
