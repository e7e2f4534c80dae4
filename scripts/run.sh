#!/usr/bin/env bash
# Installs what is needed, builds the client and runs it against the local backend stand-in:
# the stand-in starts on free loopback ports with its development seed and serves its nodes'
# status probes over TLS with a development CA made for this run, the client finds it through
# its saved host list and trusts that CA for the node probe only, and keeps its profile under
# build/run-home (the user's own profile and keyring are not touched). The client uses the
# simulated tunnel. Closing the client stops the stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only what this script runs: the client, the stand-in and the profile seeding tool.
bash scripts/build.sh velmorix backend_standin profile_seed
source scripts/standin_env.sh

run_home="$PWD/build/run-home"
trap stop_standin EXIT
start_run_backend "$run_home"
echo "backend stand-in: $STANDIN_URL (requests: $run_home/standin-requests.jsonl)"
echo "nodes served over TLS on loopback, trusted by this profile's node probe only: $(
  sed -n 's/^node \(.*\) listening on \([0-9]*\)$/\1 :\2/p' "$run_home/standin.out" | paste -sd, -)"
echo "accounts: the \"users\" of $STANDIN_SEED; signing up takes its \"verification_code\""

# The stand-in's pay addresses lead nowhere; without a browser to take them the checkout would stop
# at "Checkout failed", so the address is printed instead and the payment page follows.
if ! command -v xdg-open >/dev/null 2>&1 && [ -z "${BROWSER:-}${DEFAULT_BROWSER:-}" ]; then
  export BROWSER=echo
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "no display found: the client runs offscreen (stop it with Ctrl-C)"
  export QT_QPA_PLATFORM=offscreen
fi

build/src/velmorix "$@" &
client_pid=$!
# A background job ignores Ctrl-C; pass it (and a termination) on to the client.
trap 'kill -TERM "$client_pid" 2>/dev/null || true' INT TERM
while kill -0 "$client_pid" 2>/dev/null; do
  wait "$client_pid" || true
done
status=0
wait "$client_pid" || status=$?
exit "$status"
