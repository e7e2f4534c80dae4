# Shared by run.sh, bench_startup.sh and first_frame_functions.sh (sourced, not run): builds the
# Release targets, starts the backend stand-in on free loopback ports and prepares the
# environment that keeps a client run on it and in a profile folder of its own.

# start_standin LOG_DIR: starts the stand-in of the build in BUILD_DIR (default build) with its
# development seed, logging requests into LOG_DIR; sets STANDIN_PID, STANDIN_PORT and STANDIN_URL.
start_standin() {
  local log_dir=$1 out
  out="$log_dir/standin.out"
  : >"$out"
  "${BUILD_DIR:-build}/tools/backend_standin/backend_standin" --port 0 --socket-port 0 \
    --seed tools/backend_standin/seed.json --log "$log_dir/standin-requests.jsonl" >"$out" 2>&1 &
  STANDIN_PID=$!
  STANDIN_PORT=
  for _ in $(seq 200); do
    STANDIN_PORT=$(sed -n 's/^listening on \([0-9][0-9]*\)$/\1/p' "$out")
    [ -n "$STANDIN_PORT" ] && break
    if ! kill -0 "$STANDIN_PID" 2>/dev/null; then
      echo "the backend stand-in did not start:" >&2
      cat "$out" >&2
      return 1
    fi
    sleep 0.05
  done
  if [ -z "$STANDIN_PORT" ]; then
    echo "the backend stand-in did not report its port" >&2
    return 1
  fi
  STANDIN_URL="http://127.0.0.1:$STANDIN_PORT"
}

stop_standin() {
  if [ -n "${STANDIN_PID:-}" ]; then
    kill "$STANDIN_PID" 2>/dev/null || true
    wait "$STANDIN_PID" 2>/dev/null || true
    STANDIN_PID=
  fi
}

# build_release LOG JOBS TARGET...: configures BUILD_DIR as a Release build (with ccache when
# there is one) and builds the targets, its output in LOG; shows LOG and fails when that fails.
build_release() {
  local log=$1 jobs=$2
  shift 2
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  if ! { cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" &&
         cmake --build "$BUILD_DIR" --parallel "$jobs" --target "$@"; } >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
}

# use_profile DIR: the client's preferences, secure values and log live under DIR; the settings
# of the build send the IP lookups to the stand-in and leave out the built-in hub hosts, so the
# client talks to nothing but the stand-in. Exports what the client and profile_seed need.
use_profile() {
  local dir=$1
  mkdir -p "$dir/config" "$dir/data" "$dir/cache"
  export XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
  # An encrypted file in the profile instead of the desktop keyring.
  export VELMORIX_SECURE_BACKEND=file
  cat >"$dir/settings.json" <<JSON
{
  "hub_builtin_hosts": [],
  "hub_channel_hosts": {},
  "hub_builtin_needles": [],
  "ip_details_url": "$STANDIN_URL",
  "ip_echo_url": "$STANDIN_URL",
  "ip_country_url": "$STANDIN_URL"
}
JSON
  export VELMORIX_SETTINGS_FILE="$dir/settings.json"
}
