#!/usr/bin/env python3
"""Rerun benchmark: the 640-photo album (200 KB each) from a service that
never throttles, downloaded by the command line (fotoloom-cli download) as
whole processes, in three works side by side:

- first-run: ours into an empty folder;
- rerun: ours again into the same folder, every photo already there; it
  must send no photo request (counted in the photo host's request log)
  and take under 5% of the first run's time;
- before: the program as it was before the resilient download (another
  build of fotoloom-cli) into an empty folder; our first run should stay
  within 5% of it;
- albums: ours listing the albums (fotoloom-cli albums): the saved
  session's check and the analysis that every download starts with, which
  bounds how short a rerun can be.

On loopback a first run takes a fraction of a second, so the rerun's share
is mostly what every process costs (start, secret look-up, analysis).
With --link-rate RATE the first run and the rerun are measured again with
each photo response paced to RATE (nginx's limit_rate, e.g. 1m: ten photos
at once then share 10 MB/s), as over a home connection.

Interleaved rounds (the order turns each round), min and median of each.
The last lines are `RATIO rerun-640 first-run <first / rerun>` and
`RATIO first-run-640 before <before / first>` (medians; above 1: the work
named first is faster), and with --link-rate also
`RATIO rerun-640-link first-run-link <first / rerun>`.

Usage: bench/service_rerun_bench.py --build BUILD --before-build BUILD
           [--runs N] [--target tmpfs|disk] [--link-rate RATE]
           [--link-runs N]
Run on a session bus with an unlocked keyring (scripts/bench does).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service_download_bench import (  # noqa: E402
    OWNER_UID, AlbumService, run_measured)

PHOTOS, BYTES = 640, 200_000


def cli_of(build):
    path = os.path.join(os.path.abspath(build), "app", "cli", "fotoloom-cli")
    if not os.access(path, os.X_OK):
        sys.exit(f"missing {path}")
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--before-build", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--target", default="tmpfs", choices=("tmpfs", "disk"))
    parser.add_argument("--link-rate")
    parser.add_argument("--link-runs", type=int, default=3)
    args = parser.parse_args()
    ours, before = cli_of(args.build), cli_of(args.before_build)

    results = {}  # work -> [(seconds, cpu, peak MB, photo requests)]
    with AlbumService(PHOTOS, BYTES) as album:
        album.sign_in(ours)  # the session is the store's, for both builds
        root = "/dev/shm" if args.target == "tmpfs" else album.work
        outs = {name: tempfile.mkdtemp(prefix=f"fotoloom-{name}-", dir=root)
                for name in ("ours", "before")}
        try:
            def run(work, cli, out, fetches=True):
                seconds, cpu, peak, _, requests = run_measured(
                    album.download_command(cli, out), album.log, out,
                    album.env, PHOTOS, album.total_bytes, fetches)
                results.setdefault(work, []).append(
                    (seconds, cpu, peak, requests))

            def fresh(out):
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                subprocess.run(["sync"])

            def ours_pair():
                fresh(outs["ours"])
                run("first-run", ours, outs["ours"])
                subprocess.run(["sync"])
                run("rerun", ours, outs["ours"], fetches=False)

            def before_one():
                fresh(outs["before"])
                run("before", before, outs["before"])
                seconds, cpu, peak, _, requests = run_measured(
                    [ours, "albums", OWNER_UID], album.log, outs["before"],
                    album.env, None, 0)
                results.setdefault("albums", []).append(
                    (seconds, cpu, peak, requests))

            for round_ in range(args.runs):
                for step in ((ours_pair, before_one) if round_ % 2 == 0
                             else (before_one, ours_pair)):
                    step()
        finally:
            for out in outs.values():
                shutil.rmtree(out, ignore_errors=True)

    print(f"{PHOTOS} photos x {BYTES // 1000} KB to {args.target}; "
          f"{args.runs} interleaved rounds; whole processes, start to exit")
    print(f"{'work':10} {'min s':>7} {'median s':>8} {'cpu s':>7} "
          f"{'peak MB':>8} {'photo requests':>15}")
    medians = {}
    for work in ("first-run", "rerun", "before", "albums"):
        runs = results[work]
        times = [r[0] for r in runs]
        medians[work] = statistics.median(times)
        print(f"{work:10} {min(times):7.3f} {medians[work]:8.3f} "
              f"{statistics.median(r[1] for r in runs):7.3f} "
              f"{max(r[2] for r in runs):8.1f} "
              f"{'/'.join(str(r[3]) for r in runs):>15}")
    rerun_requests = sum(r[3] for r in results["rerun"])
    share = medians["rerun"] / medians["first-run"]
    drift = medians["first-run"] / medians["before"] - 1
    print(f"rerun: {share:.1%} of the first run (target under 5%), "
          f"{rerun_requests} photo requests (target 0); without the session "
          f"check and analysis (albums) "
          f"{(medians['rerun'] - medians['albums']) / medians['first-run']:.1%}")
    print(f"first run: {drift:+.1%} against before (target within 5%)")
    print(f"RATIO rerun-640 first-run "
          f"{medians['first-run'] / medians['rerun']:.3f}")
    print(f"RATIO first-run-640 before "
          f"{medians['before'] / medians['first-run']:.3f}")
    if args.link_rate:
        link = link_rounds(ours, args.link_rate, args.link_runs,
                           "/dev/shm" if args.target == "tmpfs" else None)
        first = statistics.median(r[0] for r in link["first-run"])
        rerun = statistics.median(r[0] for r in link["rerun"])
        rerun_requests += sum(r[3] for r in link["rerun"])
        print(f"over a link (each photo at most {args.link_rate}/s, "
              f"{args.link_runs} rounds): first run {first:.3f} s, rerun "
              f"{rerun:.3f} s, {rerun / first:.1%} of the first run")
        print(f"RATIO rerun-640-link first-run-link {first / rerun:.3f}")
    if rerun_requests != 0:
        sys.exit("the rerun sent photo requests")


def link_rounds(cli, rate, runs, root):
    """First runs and reruns of ours with paced photo responses:
    work -> [(seconds, cpu, peak MB, photo requests)]."""
    results = {}
    with AlbumService(PHOTOS, BYTES, photo_rate=rate) as album:
        album.sign_in(cli)
        out = tempfile.mkdtemp(prefix="fotoloom-link-", dir=root)
        try:
            for _ in range(runs):
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                for work, fetches in (("first-run", True), ("rerun", False)):
                    seconds, cpu, peak, _, requests = run_measured(
                        album.download_command(cli, out), album.log, out,
                        album.env, PHOTOS, album.total_bytes, fetches)
                    results.setdefault(work, []).append(
                        (seconds, cpu, peak, requests))
        finally:
            shutil.rmtree(out, ignore_errors=True)
    return results


if __name__ == "__main__":
    main()
