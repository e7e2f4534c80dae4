#!/usr/bin/env python3
"""Start-up benchmark driver, run by bench_startup.sh once the stand-ins are up.

Runs, interleaved and each on a fresh profile: the plain Qt Quick window and the Controls window
to their first frames; the client to its first frame and to its home page; the client to home,
and to its nodes page opened by a launch link, against a stand-in serving 2,000 nodes; and the
client to home against a stand-in 100 ms of round trip away, over HTTP and over HTTPS. A run ends
as soon as its mark is read from the program's standard error: its resident and private memory
are read then, and the program is
killed there, so the CPU time and the peak memory that wait4 reports are the ones at that
moment. The first frame is the first of Qt's render-loop timing lines; home (or the page a link
opens) is the first frame after the client's start-up trace line that hands over to the router.
Every run also notes its first frame, so that the start page's own time (its first frame to home)
is read within one run.
"""

import argparse
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

FRAME_CATEGORY = "qt.scenegraph.time.renderloop"
TRACE_CATEGORY = "velmorix.startup"
HOME_MESSAGE = "start-up complete"
# The start-up's fixed waits on the way home. There are none: its timed waits are limits (the
# 5 s clipboard read), run after home (the launch interstitial's 500 ms polls, the legacy file's
# 1 s deletion retries), or come only with a failure (the request retries' back-off) or with a
# link to the page already shown (its 50 ms step).
FIXED_WAITS_MS = 0
# The round trips home needs in sequence, on a profile with a saved host and no saved user: the
# first connection's set-up, the saved host's ping, then the configuration and the translations
# awaited together. Over HTTPS the TLS handshake (1.3) adds one.
REQUIRED_ROUND_TRIPS = 3
REQUIRED_TLS_ROUND_TRIPS = 4
# The targets, against the plain window's first frame: the client's first frame in time and
# memory, and its memory at home.
FIRST_FRAME_TARGET = 1.15
HOME_MEMORY_TARGET = 1.5
# Category and message apart, so that a message can never pass for a category.
PATTERN = "%{category}\t%{message}"


def profile_env(root, profile, standin_url, seed_tool, api_ca=""):
    """A fresh profile as run.sh makes it (standin_env.sh's use_profile), consent stored; its API
    client trusts the certificate authority of the PEM file api_ca besides the system's."""
    out = subprocess.run(
        ["bash", "-c", 'source scripts/standin_env.sh && use_profile "$1" "" "$2" && env -0', "bash",
         profile, api_ca],
        cwd=root, env=dict(os.environ, STANDIN_URL=standin_url), check=True,
        stdout=subprocess.PIPE).stdout
    env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
    subprocess.run([seed_tool, "--host", standin_url, "--privacy-agreed"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "VELMORIX_TUNNEL": "simulated",
        "QT_LOGGING_RULES": f"{FRAME_CATEGORY}=true;{TRACE_CATEGORY}.debug=true",
        "QT_MESSAGE_PATTERN": PATTERN,
    })
    return env


def resident_kib(pid):
    """The resident memory of a running process, in KiB; 0 when it cannot be read."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def private_kib(pid):
    """The memory of a running process that no other process shares (its private clean and dirty
    pages), in KiB; 0 when it cannot be read."""
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as rollup:
            for line in rollup:
                if line.startswith(("Private_Clean:", "Private_Dirty:")):
                    total += int(line.split()[1])
    except OSError:
        return 0
    return total


def run_to_mark(argv, env, want_home, timeout_s):
    """Starts argv and kills it at its mark; returns (seconds to mark, CPU seconds, peak KiB,
    resident KiB at the mark, seconds to the first frame, private KiB at the mark)."""
    start = time.monotonic_ns()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    fd = proc.stderr.fileno()
    pending = b""
    seen = []
    home_traced = False
    mark = None
    first_frame = None
    deadline = start + int(timeout_s * 1e9)
    try:
        while mark is None:
            left = (deadline - time.monotonic_ns()) / 1e9
            if left <= 0:
                raise RuntimeError(f"no mark within {timeout_s} s")
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            chunk = os.read(fd, 65536)
            now = time.monotonic_ns()
            if not chunk:
                raise RuntimeError("the program ended before its mark")
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for raw in lines:
                line = raw.decode(errors="replace")
                seen.append(line)
                category, _, message = line.partition("\t")
                if category == TRACE_CATEGORY and message == HOME_MESSAGE:
                    home_traced = True
                elif category == FRAME_CATEGORY and message.startswith("Frame rendered"):
                    if first_frame is None:
                        first_frame = now
                    if not want_home or home_traced:
                        mark = now
                        break
        resident = resident_kib(proc.pid)
        private = private_kib(proc.pid)
        os.kill(proc.pid, signal.SIGKILL)
        _, _, usage = os.wait4(proc.pid, 0)
        proc.returncode = -signal.SIGKILL
    except BaseException as error:
        proc.kill()
        proc.wait()
        tail = "\n".join(seen[-30:])
        raise RuntimeError(f"{' '.join(argv)}: {error}; its last lines:\n{tail}") from None
    finally:
        proc.stderr.close()
    return ((mark - start) / 1e9, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, resident,
            (first_frame - start) / 1e9, private)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--standin-url", required=True)
    parser.add_argument("--many-nodes-url", required=True,
                        help="a stand-in serving 2,000 nodes")
    parser.add_argument("--far-url", required=True,
                        help="a stand-in some round trip away")
    parser.add_argument("--far-tls-url", required=True,
                        help="a stand-in as far away, serving HTTPS")
    parser.add_argument("--far-tls-ca", required=True,
                        help="the certificate authority of --far-tls-url (PEM)")
    parser.add_argument("--far-round-trip-ms", type=float, default=100)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.join(root, args.build_dir)
    client = os.path.join(build, "src", "velmorix")
    bare = os.path.join(build, "tools", "bare_window", "bare_window")
    seed = os.path.join(build, "tools", "profile_seed", "profile_seed")
    nodes_link = "velmorix://open/nodes"

    plain, controls = "plain window, first frame", "Controls window, first frame"
    first, home = "client, first frame", "client, home"
    many_home, many_nodes = "2,000 nodes: home", "2,000 nodes: nodes page"
    far_home = f"{args.far_round_trip_ms:.0f} ms round trip: home"
    far_tls_home = f"{args.far_round_trip_ms:.0f} ms, HTTPS: home"
    # name, program, to home (or the linked page), stand-in, CA the API client trusts
    kinds = [(plain, [bare, "--plain"], False, args.standin_url, ""),
             (controls, [bare], False, args.standin_url, ""),
             (first, [client], False, args.standin_url, ""),
             (home, [client], True, args.standin_url, ""),
             (many_home, [client], True, args.many_nodes_url, ""),
             (many_nodes, [client, nodes_link], True, args.many_nodes_url, ""),
             (far_home, [client], True, args.far_url, ""),
             (far_tls_home, [client], True, args.far_tls_url, args.far_tls_ca)]
    results = {kind[0]: [] for kind in kinds}
    with tempfile.TemporaryDirectory(prefix="bench-startup-") as work:
        for run in range(args.runs):
            # A different order each round, so that no program always follows the same one.
            order = kinds[run % len(kinds):] + kinds[:run % len(kinds)]
            for name, argv, want_home, url, api_ca in order:
                profile = os.path.join(work, f"profile-{run}-{[k[0] for k in kinds].index(name)}")
                env = profile_env(root, profile, url, seed, api_ca)
                figures = run_to_mark(argv, env, want_home, args.timeout)
                results[name].append(figures)
                print(f"run {run + 1} {name}: {figures[0] * 1000:.0f} ms, "
                      f"CPU {figures[1] * 1000:.0f} ms, peak {figures[2] / 1024:.1f} MiB, "
                      f"resident {figures[3] / 1024:.1f} MiB, private {figures[5] / 1024:.1f} MiB",
                      flush=True)

    medians = {name: [statistics.median(f[i] for f in runs) for i in range(6)]
               for name, runs in results.items()}
    print(f"\nmedians of {args.runs} runs each (Release, offscreen, fresh profiles):")
    print(f"{'':32}{'time':>10}{'CPU':>10}{'peak':>12}{'resident':>12}{'private':>12}{'1st frame':>12}")
    for name, (wall, cpu, peak, resident, frame, private) in medians.items():
        print(f"{name:32}{wall * 1000:>8.0f} ms{cpu * 1000:>7.0f} ms{peak / 1024:>8.1f} MiB"
              f"{resident / 1024:>8.1f} MiB{private / 1024:>8.1f} MiB{frame * 1000:>9.0f} ms")

    def ratios(name, base):
        a, b = medians[name], medians[base]
        return (f"time {a[0] / b[0]:.2f}, CPU {a[1] / b[1]:.2f}, peak memory {a[2] / b[2]:.2f}, "
                f"resident {a[3] / b[3]:.2f}")

    # The start page's own time: from its first frame to home, in the same run.
    def start_page_ms(name):
        return statistics.median(f[0] - f[4] for f in results[name]) * 1000

    print(f"\nclient first frame / plain window: {ratios(first, plain)}")
    print(f"client first frame / Controls window: {ratios(first, controls)}")
    print(f"client home / plain window's first frame: {ratios(home, plain)}")
    ms = {name: figures[0] * 1000 for name, figures in medians.items()}
    print(f"start to home less the fixed waits ({FIXED_WAITS_MS} ms): "
          f"{ms[home] - FIXED_WAITS_MS:.0f} ms from the process start, "
          f"{start_page_ms(home) - FIXED_WAITS_MS:.0f} ms from the start page's first frame")
    print(f"2,000 nodes: home {ms[many_home] - ms[home]:+.0f} ms against the small case; "
          f"the nodes page {ms[many_nodes] - ms[many_home]:+.0f} ms after home")
    for name, required in ((far_home, REQUIRED_ROUND_TRIPS), (far_tls_home, REQUIRED_TLS_ROUND_TRIPS)):
        extra = ms[name] - ms[home]
        print(f"{name}: at {ms[name] - FIXED_WAITS_MS:.0f} ms less the fixed waits "
              f"({start_page_ms(name) - FIXED_WAITS_MS:.0f} ms from the start page's first frame); "
              f"{extra:+.0f} ms against the loopback case "
              f"({extra / args.far_round_trip_ms:.1f} round trips, {required} required in sequence)")

    # Each figure a target speaks of, beside it. Memory: the peak (what the kernel counts as the
    # most the process held) and the resident set at the mark; private: the pages no other
    # process shares, at the mark.
    print("\ntargets (medians; ratios against the plain window's first frame):")

    def judged(label, value, target, unit=""):
        verdict = "met" if value <= target else "missed"
        print(f"  {label:52}{value:>7.2f}{unit}  target <= {target:.2f}{unit}  {verdict}")

    p = medians[plain]
    judged("first frame, time", medians[first][0] / p[0], FIRST_FRAME_TARGET, "x")
    judged("first frame, peak memory", medians[first][2] / p[2], FIRST_FRAME_TARGET, "x")
    judged("first frame, resident memory", medians[first][3] / p[3], FIRST_FRAME_TARGET, "x")
    judged("home, peak memory", medians[home][2] / p[2], HOME_MEMORY_TARGET, "x")
    judged("home, resident memory", medians[home][3] / p[3], HOME_MEMORY_TARGET, "x")
    for name, required in ((far_home, REQUIRED_ROUND_TRIPS), (far_tls_home, REQUIRED_TLS_ROUND_TRIPS)):
        judged(f"{name}, round trips after loopback",
               (ms[name] - ms[home]) / args.far_round_trip_ms, required, " RT")
    print(f"  private memory at home: client {medians[home][5] / 1024:.1f} MiB, plain window "
          f"{p[5] / 1024:.1f} MiB at its first frame ({medians[home][5] / p[5]:.2f}x); resident: "
          f"client {medians[home][3] / 1024:.1f} MiB, plain window {p[3] / 1024:.1f} MiB")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as failure:
        print(failure, file=sys.stderr)
        sys.exit(1)
