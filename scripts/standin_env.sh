# Shared by run.sh, bench_startup.sh and first_frame_functions.sh (sourced, not run): builds the
# Release targets, starts the backend stand-in on free loopback ports and prepares the
# environment that keeps a client run on it and in a profile folder of its own.

STANDIN_SEED=tools/backend_standin/seed.json

# start_standin LOG_DIR [ARGUMENTS...]: starts the stand-in of the build in BUILD_DIR (default
# build) with its development seed and the extra arguments, logging requests into LOG_DIR; sets
# STANDIN_PID, STANDIN_PORT and STANDIN_URL.
start_standin() {
  local log_dir=$1 out
  shift
  out="$log_dir/standin.out"
  : >"$out"
  "${BUILD_DIR:-build}/tools/backend_standin/backend_standin" --port 0 --socket-port 0 \
    --seed "$STANDIN_SEED" --log "$log_dir/standin-requests.jsonl" "$@" >"$out" 2>&1 &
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
  case " $* " in
    *" --tls-cert "*) STANDIN_URL="https://127.0.0.1:$STANDIN_PORT" ;;
  esac
}

stop_standin() {
  if [ -n "${STANDIN_PID:-}" ]; then
    kill "$STANDIN_PID" 2>/dev/null || true
    wait "$STANDIN_PID" 2>/dev/null || true
    STANDIN_PID=
  fi
}

# build_release LOG TARGET...: builds the targets in BUILD_DIR as a Release build (scripts/build.sh,
# so BUILD_JOBS caps its jobs), its output in LOG; shows LOG and fails when that fails.
build_release() {
  local log=$1
  shift
  if ! BUILD_TYPE=Release bash scripts/build.sh "$@" >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
}

# use_profile DIR [NODE_CA [API_CA]]: the client's preferences, secure values and log live under
# DIR; the settings of the build send the IP lookups to the stand-in and leave out the built-in hub
# hosts, so the client talks to nothing but the stand-in, let the node probe trust the certificate
# authority of the PEM file NODE_CA and the API client the one of API_CA (a stand-in serving
# HTTPS; nothing else trusts them). Exports what the client and profile_seed need.
use_profile() {
  local dir=$1 node_ca=${2:-} api_ca=${3:-}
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
  "ip_country_url": "$STANDIN_URL",
  "node_probe_extra_ca_file": "$node_ca",
  "api_extra_ca_file": "$api_ca"
}
JSON
  export VELMORIX_SETTINGS_FILE="$dir/settings.json"
}

# make_node_tls DIR: a development certificate authority made now, and a certificate it signs
# for the host names of every node of the stand-in's seed, in DIR (made afresh): ca.crt, node.crt
# and node.key. The authority's key is deleted once it has signed, so it signs nothing else.
make_node_tls() {
  local dir=$1 names
  names=$(python3 - "$STANDIN_SEED" <<'PY'
import json, re, sys
hosts = []
for node in json.load(open(sys.argv[1], encoding="utf-8")).get("nodes", []):
    host = node.get("host")
    if isinstance(host, str) and re.fullmatch(r"[A-Za-z0-9.-]+", host) and host not in hosts:
        hosts.append(host)
print(",".join("DNS:" + host for host in hosts))
PY
  )
  if [ -z "$names" ]; then
    echo "the seed $STANDIN_SEED names no node host" >&2
    return 1
  fi
  make_dev_tls "$dir" node "$names"
}

# make_api_tls DIR: the same for the stand-in's own HTTPS face on loopback: ca.crt, api.crt and
# api.key, for the address 127.0.0.1.
make_api_tls() {
  make_dev_tls "$1" api "IP:127.0.0.1"
}

# make_dev_tls DIR NAME NAMES: a certificate authority made now and a server certificate it signs
# for NAMES (subjectAltName entries), in DIR (made afresh): ca.crt, NAME.crt and NAME.key; the
# authority's key is deleted once it has signed.
make_dev_tls() {
  local dir=$1 name=$2 names=$3
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 700 "$dir"
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$names" >"$dir/$name.ext"
  if ! { openssl req -x509 "${ec[@]}" -keyout "$dir/ca.key" -out "$dir/ca.crt" -days 30 \
           -subj "/CN=Velmorix local run CA $(date -u +%Y%m%dT%H%M%SZ)" \
           -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign &&
         openssl req "${ec[@]}" -keyout "$dir/$name.key" -out "$dir/$name.csr" -subj "/CN=stand-in $name" &&
         openssl x509 -req -in "$dir/$name.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
           -days 30 -extfile "$dir/$name.ext" -out "$dir/$name.crt"; } >"$dir/openssl.out" 2>&1; then
    cat "$dir/openssl.out" >&2
    return 1
  fi
  rm -f "$dir/ca.key" "$dir/$name.csr"
}

# start_run_backend DIR: what the run command runs the client against, all under DIR: the stand-in
# with its development seed, serving every online seed node's status probe over TLS on loopback
# with a certificate of a development CA made now (DIR/node-tls); the client's profile and
# settings, which trust that CA for the node probe only; the simulated tunnel unless
# VELMORIX_TUNNEL says otherwise; and the saved host list naming the stand-in. Stop it with
# stop_standin.
start_run_backend() {
  local dir=$1
  mkdir -p "$dir"
  make_node_tls "$dir/node-tls"
  start_standin "$dir" --node-cert "$dir/node-tls/node.crt" --node-key "$dir/node-tls/node.key"
  use_profile "$dir" "$dir/node-tls/ca.crt"
  # The in-process simulated tunnel stands in for the tunnel service; VELMORIX_TUNNEL=service
  # uses a running tunnel service instead.
  export VELMORIX_TUNNEL=${VELMORIX_TUNNEL:-simulated}
  "${BUILD_DIR:-build}/tools/profile_seed/profile_seed" --host "$STANDIN_URL"
}
