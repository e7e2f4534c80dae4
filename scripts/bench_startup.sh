#!/usr/bin/env bash
# Measures the client's start against the local backend stand-in: the time from process start to
# the home route and the peak memory (resident set) by then, over several runs (default 5), each
# with a fresh profile in which the privacy consent is already stored, as a returning user has
# it. Prints every run and the medians. Needs the debug build (scripts/build.sh's default): the
# home route is read from the debug log line "Go to screen" that the client writes as it leaves
# the start page.
#   scripts/bench_startup.sh [runs]      (BENCH_TIMEOUT: seconds per run, default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
timeout_s=${BENCH_TIMEOUT:-60}
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [runs]" >&2
  exit 2
fi
source scripts/standin_env.sh

work=$(mktemp -d)
if ! bash scripts/build.sh >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  rm -rf "$work"
  exit 1
fi
client_pid=
cleanup() {
  if [ -n "$client_pid" ]; then
    kill -KILL "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
  fi
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT
start_standin "$work"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Every run has the same tunnel: the in-process simulated one.
export VELMORIX_TUNNEL=simulated

# The wall-clock time (ns since the epoch) of the log record holding "Go to screen", or nothing.
home_record_ns() {
  local log=$1 day=$2 clock ns
  clock=$(LC_ALL=C awk '
    $2 ~ /^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9]$/ && $3 ~ /^\(\+/ { time = $2 }
    index($0, "Go to screen ") { print time; exit }' "$log" 2>/dev/null || true)
  [ -n "$clock" ] || return 0
  ns=$(date -d "$day $clock" +%s%N)
  echo "$ns"
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

times=()
peaks=()
for run in $(seq "$runs"); do
  profile="$work/profile-$run"
  use_profile "$profile"
  build/tools/profile_seed/profile_seed --host "$STANDIN_URL" --privacy-agreed
  log="$XDG_DATA_HOME/velmorix/velmorix/logs.txt"

  day=$(date +%F)
  start_ns=$(date +%s%N)
  build/src/velmorix >"$profile/client.out" 2>&1 &
  client_pid=$!
  home_ns=
  peak_kb=
  deadline=$((start_ns + timeout_s * 1000000000))
  while [ -z "$home_ns" ]; do
    if ! kill -0 "$client_pid" 2>/dev/null; then
      echo "run $run: the client ended before reaching home; its output:" >&2
      cat "$profile/client.out" >&2
      exit 1
    fi
    home_ns=$(home_record_ns "$log" "$day")
    # Read while the process lives: the high-water mark of its resident set so far.
    peak_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$client_pid/status" 2>/dev/null || true)
    if [ -z "$home_ns" ] && [ "$(date +%s%N)" -gt "$deadline" ]; then
      echo "run $run: no home route within ${timeout_s}s (is this a debug build?); log: $log" >&2
      exit 1
    fi
    [ -n "$home_ns" ] || sleep 0.01
  done
  kill -TERM "$client_pid" 2>/dev/null || true
  wait "$client_pid" 2>/dev/null || true
  client_pid=

  # A record written just after midnight carries the next day's clock.
  [ "$home_ns" -ge "$start_ns" ] || home_ns=$((home_ns + 86400000000000))
  ms=$(((home_ns - start_ns) / 1000000))
  times+=("$ms")
  peaks+=("${peak_kb:-0}")
  printf 'run %d: %d ms to home, peak memory %d KiB\n' "$run" "$ms" "${peak_kb:-0}"
done

printf 'median of %d runs: %d ms to home, peak memory %d KiB\n' "$runs" \
  "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${peaks[@]}" | median)"
