#!/usr/bin/env python3
"""Download benchmark: the program's command line (fotoloom-cli download)
beside wget2 (--max-threads=10), curl (-Z --parallel-max 10) and aria2c
(-j 10), fetching the same album over HTTPS from nginx on loopback.

Every tool is timed as a whole process, from its start to its exit: for
the program that includes its check of the saved session, the analysis of
the profile and the album pages, which the other tools are spared (they
get the photo addresses as a list). The photos come from a port of their
own. CPU time and peak memory are the whole process's. Beside the whole
run each round also gives the time to the first photo request (from the
start to the moment nginx began reading it) and the download part (from
that request to the exit). The ten-stream ceiling (ceil-10curl) is ten
curl processes at once, each fetching a tenth of the photos over one
connection of its own: the same bytes as fast as ten plain streams move
them. The tools run in interleaved rounds, each round in another order
after a warm-up round that counts for none; min and median of each.

Album shapes (photos x bytes): 640x200KB, 6400x20KB, 6400x200KB, 64x5MB.
Files go to tmpfs (/dev/shm) and to the disk (beside the served files).
nginx runs with as many workers as the machine has cores. The program
signs in once per shape (the demo service confirms at once) and keeps the
session in the Secret Service, so run it on a session bus with an unlocked
keyring (scripts/bench does, through testing/with_secret_service.sh).

The last lines are `RATIO download-<shape> <peer> <value>`: the peer's median
time to tmpfs divided by the program's (above 1: the program is faster);
`RATIO download-part-<shape> wget2 <value>`: the same for the download
parts; `RATIO cpu-<shape> wget2 <value>`: wget2's median user CPU time over
the program's (above 1: the program spends less); `RATIO ceiling-<shape>
ceil-10curl <value>`: the ceiling's median time over the program's (1: the
program moves the photos as fast as ten plain streams); and `RATIO
first-request wget2 <value>`: wget2's median time to its first photo
request over the program's, on the first shape.

Usage: bench/service_download_bench.py --build BUILD_DIR [--runs N]
           [--shapes 640x200KB,...] [--targets tmpfs,disk]
           [--tools program,wget2,...] [--wrap "COMMAND"]
(--wrap runs the program under a profiler, e.g.
 --wrap "perf record -g -o /tmp/program.data --".)
Not a test: it takes a while and needs nginx, wget2, curl and aria2c.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OWNER_UID = "1234567890"
SHAPES = {"640x200KB": (640, 200_000), "6400x20KB": (6400, 20_000),
          "6400x200KB": (6400, 200_000), "64x5MB": (64, 5_000_000)}
PEERS = ("wget2", "curl", "aria2c")
CEILING = "ceil-10curl"
STREAMS = 10
TICK = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(path, process, seconds=300):
    deadline = time.time() + seconds
    while not os.path.exists(path):
        if process.poll() is not None or time.time() > deadline:
            sys.exit(f"{path} did not appear")
        time.sleep(0.05)


class PhotoLog:
    """nginx's log of photo requests: `$msec $request_time $uri` a line."""

    def __init__(self, path):
        self.path = path
        self.offset = 0

    def mark(self):
        self.offset = os.path.getsize(self.path) if os.path.exists(
            self.path) else 0

    def lines(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path) as f:
            f.seek(self.offset)
            return [line.split() for line in f.read().splitlines() if line]

    def seen_request(self):
        return os.path.exists(self.path) and \
            os.path.getsize(self.path) > self.offset


def photo_files(folder):
    found = []
    for path, _, files in os.walk(folder):
        found += [os.path.join(path, n) for n in files if n.endswith(".png")]
    return found


class Run:
    """What one whole-process run measured."""

    def __init__(self, seconds, user, cpu, peak, requests, first_request):
        self.seconds, self.user, self.cpu = seconds, user, cpu
        self.peak, self.requests = peak, requests
        # Seconds from the start to the first photo request, None when
        # nginx saw none.
        self.first_request = first_request

    def download_part(self):
        return self.seconds - self.first_request


def run_measured(arguments, log, out, env, expected_photos, expected_bytes,
                 fetches=True):
    """One whole-process run: (seconds, cpu seconds, peak resident MB,
    stdout, photo requests seen)."""
    run, output = run_together([arguments], log, out, env, expected_photos,
                               expected_bytes, fetches)
    return run.seconds, run.cpu, run.peak, output, run.requests


def run_together(commands, log, out, env, expected_photos, expected_bytes,
                 fetches=True):
    """One run of `commands` (processes started together; the run ends
    when the last one does); CPU times and the peak are summed over them.
    It must leave `expected_photos` files of `expected_bytes` in all and,
    when it `fetches`, ask for each photo."""
    log.mark()
    wall = time.time()
    started = time.perf_counter()
    processes = [subprocess.Popen(arguments, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
                 for arguments in commands]
    user = system = peak = 0
    output = ""
    for process, arguments in zip(processes, commands):
        said = process.stdout.read().decode(errors="replace")
        _, status, usage = os.wait4(process.pid, 0)
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f"{arguments[0]} failed ({code}):\n{said}")
        output += said
        user += usage.ru_utime
        system += usage.ru_stime
        peak += usage.ru_maxrss / 1024
    seconds = time.perf_counter() - started
    requests = [line for line in log.lines() if line[2].startswith("/large/")]
    files = photo_files(out)
    if expected_photos is not None:
        if len(files) != expected_photos or \
                (fetches and len(requests) < expected_photos):
            sys.exit(f"{commands[0][0]}: {len(files)} photo files, "
                     f"{len(requests)} photo requests, {expected_photos} "
                     "photos")
        written = sum(os.path.getsize(f) for f in files)
        if written != expected_bytes:
            sys.exit(f"{commands[0][0]}: wrote {written} bytes, not "
                     f"{expected_bytes}")
    # nginx logs a request when it ends, with how long it took since its
    # first bytes were read.
    first = min((float(msec) - float(took) for msec, took, _ in requests),
                default=None)
    return Run(seconds, user, user + system, peak, len(requests),
               None if first is None else max(0.0, first - wall)), output


def start_nginx(work, album_port, photo_port, root, cert, key,
                photo_rate=None):
    prefix = os.path.join(work, "nginx")
    os.makedirs(os.path.join(prefix, "logs"), exist_ok=True)
    user = "user root;\n" if os.geteuid() == 0 else ""
    config = os.path.join(prefix, "nginx.conf")
    # TLS 1.3 with X25519 first, whatever the machine's OpenSSL prefers:
    # every client then does the same handshake.
    tls = f"""ssl_certificate {cert};
    ssl_certificate_key {key};
    ssl_protocols TLSv1.3;
    ssl_ecdh_curve X25519:prime256v1;
    ssl_session_cache shared:tls:10m;
    root {root};"""
    # Each photo response at most this fast (nginx's limit_rate), as over
    # a real link rather than loopback.
    rate = f"\n    limit_rate {photo_rate};" if photo_rate else ""
    with open(config, "w") as f:
        f.write(f"""{user}worker_processes {os.cpu_count()};
daemon off;
pid {prefix}/nginx.pid;
error_log {prefix}/logs/error.log warn;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  log_format photo "$msec $request_time $uri";
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  keepalive_timeout 60;
  client_body_temp_path {prefix}/body;
  proxy_temp_path {prefix}/proxy;
  fastcgi_temp_path {prefix}/fastcgi;
  uwsgi_temp_path {prefix}/uwsgi;
  scgi_temp_path {prefix}/scgi;
  types {{ image/png png; application/json json; }}
  default_type application/octet-stream;
  # The album host: the demo service's replies, exported as files.
  server {{
    listen 127.0.0.1:{album_port} ssl reuseport;
    {tls}
    location = /albums/get_all {{
      if ($cookie_SUB = "") {{ return 200 '{{"code":"100001","data":null}}'; }}
      try_files /album/albums-$arg_uid-$arg_page-$arg_count.json =404;
    }}
    location = /photos/get_all {{
      if ($cookie_SUB = "") {{ return 200 '{{"code":"100001","data":null}}'; }}
      try_files /album/photos-$arg_album_id-$arg_page-$arg_count.json =404;
    }}
    location = /likes/get_photos {{
      if ($cookie_SUB = "") {{ return 200 '{{"code":"100001","data":null}}'; }}
      try_files /album/likes-$arg_uid-$arg_page-$arg_count.json @nolikes;
    }}
    # The owner liked nothing: no page of likes is exported.
    location @nolikes {{
      return 200 '{{"code":"100000","data":{{"total":0,"photos_list":[]}}}}';
    }}
  }}
  # The photo host.
  server {{
    listen 127.0.0.1:{photo_port} ssl reuseport;
    {tls}
    access_log {prefix}/logs/photos.log photo;{rate}
    # Without it wget2 dates its files by the header, which hides when
    # the last byte was written.
    add_header Last-Modified "";
  }}
}}
""")
    log = PhotoLog(os.path.join(prefix, "logs", "photos.log"))
    return subprocess.Popen(["nginx", "-p", prefix, "-c", config],
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL), log


def stop(processes):
    for process in reversed(processes):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()


class AlbumService:
    """One album of `count` photos of `size` bytes: the demo service for
    the sign-in, the profile and the album host's replies (exported as
    files), nginx as album host and as photo host on a port of its own,
    each photo response at most `photo_rate` (nginx's limit_rate) when
    given. A context manager; inside it, `env` points the program here."""

    def __init__(self, count, size, photo_rate=None):
        self.count, self.size = count, size
        self.photo_rate = photo_rate
        self.processes = []

    def __enter__(self):
        self.work = tempfile.mkdtemp(prefix="fotoloom-bench-")
        os.chmod(self.work, 0o755)  # nginx's workers read the photos
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        work = self.work
        album_port, photo_port = free_port(), free_port()
        photos = os.path.join(work, "photos")
        state = os.path.join(work, "service")
        os.makedirs(state)
        with open(os.path.join(state, "knobs.json"), "w") as f:
            json.dump({"confirm_after_polls": 1, "likes": 0,
                       "photo_bytes": self.size,
                       "albums": [{"caption": "bench",
                                   "photos": self.count}]}, f)
        service = subprocess.Popen(
            [sys.executable, os.path.join(TOP, "tools", "demo_service",
                                          "demo_service.py"),
             "--state-dir", state, "--photo-root", photos,
             "--photo-host", f"https://127.0.0.1:{photo_port}"],
            stdout=subprocess.DEVNULL)
        self.processes.append(service)
        wait_for(os.path.join(state, "service.env"), service)
        self.requests_log = os.path.join(state, "requests.log")
        hosts = dict(line.split(" ", 1) for line in
                     open(os.path.join(state, "service.ports")).read()
                     .split("\n") if line)
        self.hosts = hosts
        self.ca = hosts["ca"]
        ca_dir = os.path.dirname(self.ca)
        nginx, self.log = start_nginx(work, album_port, photo_port, photos,
                                      os.path.join(ca_dir, "server.pem"),
                                      os.path.join(ca_dir, "server.key"),
                                      self.photo_rate)
        self.processes.append(nginx)
        names = sorted(os.listdir(os.path.join(photos, "large")))
        self.urls = [f"https://127.0.0.1:{photo_port}/large/{name}"
                     for name in names]
        self.total_bytes = sum(
            os.path.getsize(os.path.join(photos, "large", n)) for n in names)
        self.url_file = os.path.join(work, "urls.txt")
        with open(self.url_file, "w") as f:
            f.write("\n".join(self.urls) + "\n")
        probe = f"https://127.0.0.1:{album_port}/albums/get_all"
        for _ in range(100):  # nginx up?
            if subprocess.run(["curl", "-s", "--cacert", self.ca, "-o",
                               "/dev/null", probe]).returncode == 0:
                break
            time.sleep(0.05)
        # No OpenSSL configuration of the machine's for any client.
        self.env = dict(os.environ, SSL_CERT_FILE=self.ca, OPENSSL_CONF="",
                        FOTOLOOM_LOGIN_HOST=hosts["login"],
                        FOTOLOOM_MAIN_SITE=hosts["main"],
                        FOTOLOOM_ALBUM_HOST=f"127.0.0.1:{album_port}",
                        XDG_STATE_HOME=os.path.join(work, "state"))

    def sign_in(self, cli):
        """Signs `cli` in (the demo confirms at once) and keeps the session
        in the secret store."""
        done = subprocess.run([cli, "login"], env=self.env,
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=120)
        if done.returncode != 0:
            sys.exit(f"{cli} login failed ({done.returncode}): "
                     f"{done.stderr.decode(errors='replace')}")

    def download_command(self, cli, out, wrap=""):
        return [*wrap.split(), cli, "download", OWNER_UID, "--album", "1",
                "--size", "large", "--dest", out]

    def __exit__(self, *exc):
        stop(self.processes)
        shutil.rmtree(self.work, ignore_errors=True)


def ceiling_commands(ca, urls, out):
    """Ten curl processes, each with every tenth photo over a connection of
    its own."""
    return [["curl", "-sS", "--cacert", ca, "--output-dir", out,
             "--remote-name-all", *urls[start::STREAMS]]
            for start in range(STREAMS)]


def bench_shape(args, cli, shape, results):
    """Runs every tool on one album shape; fills results[(shape, target,
    tool)] with a Run per round."""
    count, size = SHAPES[shape]
    outs = []
    try:
        with AlbumService(count, size) as album:
            print(f"{shape}: {len(album.urls)} photos, "
                  f"{album.total_bytes / 1e6:.1f} MB", flush=True)
            if "program" in args.tools:
                album.sign_in(cli)
            roots = {"tmpfs": "/dev/shm", "disk": album.work}
            for target in args.targets:
                out = tempfile.mkdtemp(prefix="fotoloom-bench-out-",
                                       dir=roots[target])
                outs.append(out)
                ca, url_file, urls = album.ca, album.url_file, album.urls
                commands = {
                    "program": [album.download_command(cli, out, args.wrap)],
                    "wget2": [["wget2", "--max-threads=10", "--no-http2",
                               "-q", "--no-use-server-timestamps",
                               f"--ca-certificate={ca}", "-P", out, "-i",
                               url_file]],
                    "curl": [["curl", "-sS", "-Z", "--parallel-max", "10",
                              "--cacert", ca, "--output-dir", out,
                              "--remote-name-all", *urls]],
                    "aria2c": [["aria2c", "-q", "-j", "10",
                                f"--ca-certificate={ca}", "-d", out, "-i",
                                url_file, "--allow-overwrite=true",
                                "--auto-file-renaming=false"]],
                    CEILING: ceiling_commands(ca, urls, out),
                }
                # Round 0 warms the caches and counts for none; each later
                # round starts with another tool.
                for round_ in range(args.runs + 1):
                    shift = round_ % len(args.tools)
                    for tool in args.tools[shift:] + args.tools[:shift]:
                        shutil.rmtree(out, ignore_errors=True)
                        os.makedirs(out)
                        subprocess.run(["sync"])
                        run, _ = run_together(
                            commands[tool], album.log, out, album.env,
                            len(urls), album.total_bytes)
                        if round_ > 0:
                            results.setdefault((shape, target, tool),
                                               []).append(run)
                shutil.rmtree(out, ignore_errors=True)
    finally:
        for out in outs:
            shutil.rmtree(out, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--targets", default="tmpfs,disk")
    parser.add_argument("--tools",
                        default=f"program,wget2,curl,aria2c,{CEILING}",
                        help="comma-separated tools to run")
    parser.add_argument("--wrap", default="",
                        help="command put in front of the program")
    args = parser.parse_args()
    args.shapes = args.shapes.split(",")
    args.targets = args.targets.split(",")
    args.tools = args.tools.split(",")
    for name, known in (("shape", SHAPES), ("target", ("tmpfs", "disk")),
                        ("tool", ("program", *PEERS, CEILING))):
        unknown = [v for v in getattr(args, name + "s") if v not in known]
        if unknown:
            sys.exit(f"unknown {name}: {', '.join(unknown)}")
    cli = os.path.join(os.path.abspath(args.build), "app", "cli",
                       "fotoloom-cli")
    for tool in (cli, "nginx", *args.tools):
        if tool not in ("program", CEILING) and shutil.which(tool) is None:
            sys.exit(f"missing {tool}")

    results = {}
    for shape in args.shapes:
        bench_shape(args, cli, shape, results)

    print(f"{args.runs} interleaved rounds after a warm-up; whole processes, "
          f"start to exit; load {os.getloadavg()[0]:.1f}")
    print(f"{'album':11} {'files':6} {'tool':11} {'min s':>7} "
          f"{'median s':>8} {'first ms':>8} {'part s':>7} "
          f"{'user us/photo':>13} {'cpu s':>7} {'peak MB':>8}")
    medians = {}
    for (shape, target, tool), runs in results.items():
        times = [r.seconds for r in runs]
        firsts = [r.first_request for r in runs]
        part = statistics.median(r.download_part() for r in runs)
        user = statistics.median(r.user for r in runs)
        cpu = statistics.median(r.cpu for r in runs)
        medians[(shape, target, tool)] = {
            "time": statistics.median(times), "part": part, "user": user,
            "cpu": cpu, "first": statistics.median(firsts)}
        photos = SHAPES[shape][0]
        print(f"{shape:11} {target:6} {tool:11} {min(times):7.3f} "
              f"{statistics.median(times):8.3f} "
              f"{statistics.median(firsts) * 1000:8.1f} {part:7.3f} "
              f"{user / photos * 1e6:13.0f} {cpu:7.3f} "
              f"{max(r.peak for r in runs):8.1f}")
    for (shape, target, tool), theirs in medians.items():
        ours = medians.get((shape, target, "program"))
        if tool != "program" and ours is not None:
            print(f"{shape} {target}: {tool} time / program's "
                  f"{theirs['time'] / ours['time']:.2f}, download part "
                  f"{theirs['part'] / ours['part']:.2f}, program's user CPU "
                  f"/ {tool}'s {ours['user'] / theirs['user']:.2f}")
    for shape in args.shapes:
        ours = medians.get((shape, "tmpfs", "program"))
        if ours is None:
            continue
        for peer in PEERS:
            theirs = medians.get((shape, "tmpfs", peer))
            if theirs is not None:
                print(f"RATIO download-{shape} {peer} "
                      f"{theirs['time'] / ours['time']:.3f}")
        theirs = medians.get((shape, "tmpfs", "wget2"))
        if theirs is not None:
            print(f"RATIO download-part-{shape} wget2 "
                  f"{theirs['part'] / ours['part']:.3f}")
            print(f"RATIO cpu-{shape} wget2 "
                  f"{theirs['user'] / ours['user']:.3f}")
        theirs = medians.get((shape, "tmpfs", CEILING))
        if theirs is not None:
            print(f"RATIO ceiling-{shape} {CEILING} "
                  f"{theirs['time'] / ours['time']:.3f}")
    ours = medians.get((args.shapes[0], "tmpfs", "program"))
    theirs = medians.get((args.shapes[0], "tmpfs", "wget2"))
    if ours is not None and theirs is not None and ours["first"] > 0:
        print(f"RATIO first-request wget2 "
              f"{theirs['first'] / ours['first']:.3f}")


if __name__ == "__main__":
    main()
