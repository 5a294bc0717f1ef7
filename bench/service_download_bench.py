#!/usr/bin/env python3
"""Download benchmark: one album of 640 photos of about 200 KB each, fetched
over HTTPS by the program (its real window, offscreen, driven by the
autopilot) and, from the same server in the same run, by wget2
(--max-threads=10), curl (-Z --parallel-max 10) and aria2c (-j 10).

The photos and the album host's replies (exported by the demo service as
files) are served by nginx so that the server is not the bottleneck; the
demo service plays the login host and the main site and names nginx as the
photo host. Prints wall times (best and median of the runs), peak memory, and the
program's time against each peer as its last lines.

Usage: bench/service_download_bench.py --build BUILD_DIR [--runs N]
           [--out-root DIR] [--tools program,wget2,...] [--wrap "COMMAND"]
(--wrap runs the program under a profiler, e.g.
 --wrap "perf record -g -o /tmp/program.data --"; the program's own timing
 still counts only the download.)
(BUILD_DIR holds tools/fotoloom_demo_driver, built with the GUI. The
program writes each photo to a temporary file and renames it into place;
the peers write in place. --out-root /dev/shm takes the folder's file
system out of the comparison.)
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


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(path, process, seconds=60):
    deadline = time.time() + seconds
    while not os.path.exists(path):
        if process.poll() is not None or time.time() > deadline:
            sys.exit(f"{path} did not appear")
        time.sleep(0.05)


def run_measured(arguments, env=None, cwd=None):
    """(wall seconds, peak resident kB, stdout) of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(arguments, env=env, cwd=cwd,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{arguments[0]} failed ({process.returncode}):\n"
                 + output.decode(errors="replace"))
    return wall, usage.ru_maxrss, output.decode(errors="replace")


def start_nginx(work, port, root, cert, key):
    prefix = os.path.join(work, "nginx")
    os.makedirs(os.path.join(prefix, "logs"), exist_ok=True)
    user = "user root;\n" if os.geteuid() == 0 else ""
    config = os.path.join(prefix, "nginx.conf")
    with open(config, "w") as f:
        f.write(f"""{user}worker_processes 4;
daemon off;
pid {prefix}/nginx.pid;
error_log {prefix}/logs/error.log warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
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
  server {{
    listen 127.0.0.1:{port} ssl;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    ssl_session_cache shared:tls:10m;
    root {root};
    # The album host: the demo service's replies, exported as files.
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
      try_files /album/likes-$arg_uid-$arg_page-$arg_count.json =404;
    }}
  }}
}}
""")
    return subprocess.Popen(["nginx", "-p", prefix, "-c", config],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def count_files(folder):
    return sum(len(files) for _, _, files in os.walk(folder))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--photos", type=int, default=640)
    parser.add_argument("--bytes", type=int, default=200000)
    parser.add_argument("--out-root", help="where every tool writes its "
                        "photos (default: beside the served files)")
    parser.add_argument("--system-store", metavar="PEM", help="trust the "
                        "test authority as part of this bundle, e.g. "
                        "/etc/ssl/certs/ca-certificates.crt")
    parser.add_argument("--tools", default="program,wget2,curl,aria2c",
                        help="comma-separated tools to run")
    parser.add_argument("--wrap", default="",
                        help="command put in front of the program")
    args = parser.parse_args()
    driver = os.path.join(os.path.abspath(args.build), "tools",
                          "fotoloom_demo_driver")
    for tool in (driver, "nginx", "wget2", "curl", "aria2c"):
        if shutil.which(tool) is None:
            sys.exit(f"missing {tool}")

    work = tempfile.mkdtemp(prefix="fotoloom-bench-")
    os.chmod(work, 0o755)  # nginx's workers read the photos
    processes = []
    try:
        port = free_port()
        photos = os.path.join(work, "photos")
        state = os.path.join(work, "service")
        os.makedirs(state)
        with open(os.path.join(state, "knobs.json"), "w") as f:
            json.dump({"confirm_after_polls": 1, "likes": 0,
                       "photo_bytes": args.bytes,
                       "albums": [{"caption": "bench",
                                   "photos": args.photos}]}, f)
        service = subprocess.Popen(
            [sys.executable, os.path.join(TOP, "tools", "demo_service",
                                          "demo_service.py"),
             "--state-dir", state, "--photo-root", photos,
             "--photo-host", f"https://127.0.0.1:{port}"],
            stdout=subprocess.DEVNULL)
        processes.append(service)
        wait_for(os.path.join(state, "service.env"), service)
        hosts = dict(line.split(" ", 1) for line in
                     open(os.path.join(state, "service.ports")).read().split("\n")
                     if line)
        ca = hosts["ca"]
        ca_dir = os.path.dirname(ca)
        nginx = start_nginx(work, port, photos,
                            os.path.join(ca_dir, "server.pem"),
                            os.path.join(ca_dir, "server.key"))
        processes.append(nginx)
        if args.system_store:
            # The test authority inside the system's bundle, as a user's
            # machine would trust: loading the bundle then weighs in.
            bundle = os.path.join(work, "bundle.pem")
            with open(bundle, "w") as f:
                f.write(open(args.system_store).read() + open(ca).read())
            ca = bundle
        names = sorted(os.listdir(os.path.join(photos, "large")))
        urls = [f"https://127.0.0.1:{port}/large/{name}" for name in names]
        total_bytes = sum(os.path.getsize(os.path.join(photos, "large", n))
                          for n in names)
        url_file = os.path.join(work, "urls.txt")
        with open(url_file, "w") as f:
            f.write("\n".join(urls) + "\n")
        for _ in range(100):  # nginx up?
            if subprocess.run(["curl", "-sf", "--cacert", ca, "-o", "/dev/null",
                               urls[0]]).returncode == 0:
                break
            time.sleep(0.05)

        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SSL_CERT_FILE=ca,
                   FOTOLOOM_LOGIN_HOST=hosts["login"],
                   FOTOLOOM_MAIN_SITE=hosts["main"],
                   FOTOLOOM_ALBUM_HOST=f"127.0.0.1:{port}")
        out = tempfile.mkdtemp(prefix="fotoloom-bench-out-",
                               dir=args.out_root or work)

        def fresh():
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            return out

        def program():
            wall, rss, text = run_measured(
                [*args.wrap.split(), driver, "--profile",
                 f"https://{hosts['main']}/u/{OWNER_UID}", "--row", "0",
                 "--size", "超清", "--program-folder", fresh()], env=env)
            download_ms = next(int(line.split(": ")[1]) for line in
                               text.splitlines()
                               if line.startswith("download_ms: "))
            return download_ms / 1000, rss

        def peer(arguments):
            def run():
                wall, rss, _ = run_measured(arguments(fresh()), env=env)
                return wall, rss
            return run

        tools = {
            "program": program,
            "wget2": peer(lambda d: [
                "wget2", "--max-threads=10", "--no-http2", "-q",
                f"--ca-certificate={ca}", "-P", d, "-i", url_file]),
            "curl": peer(lambda d: [
                "curl", "-sS", "-Z", "--parallel-max", "10", "--cacert", ca,
                "--output-dir", d, "--remote-name-all", *urls]),
            "aria2c": peer(lambda d: [
                "aria2c", "-q", "-j", "10", f"--ca-certificate={ca}",
                "-d", d, "-i", url_file, "--allow-overwrite=true",
                "--auto-file-renaming=false"]),
        }
        chosen = args.tools.split(",")
        unknown = [name for name in chosen if name not in tools]
        if unknown:
            sys.exit(f"unknown tools: {', '.join(unknown)}")
        tools = {name: tools[name] for name in chosen}
        results = {name: [] for name in tools}
        for _ in range(args.runs):
            for name, run in tools.items():
                seconds, rss = run()
                files = count_files(out)
                if files != len(urls):
                    sys.exit(f"{name} saved {files} of {len(urls)} photos")
                results[name].append((seconds, rss))

        print(f"{len(urls)} photos, {total_bytes / 1e6:.1f} MB, "
              f"{args.runs} runs each, photos served by nginx over HTTPS")
        print(f"{'tool':8} {'best s':>8} {'median s':>9} {'peak MB':>8}")
        best = {}
        for name, runs in results.items():
            times = [t for t, _ in runs]
            best[name] = min(times)
            print(f"{name:8} {min(times):8.3f} {statistics.median(times):9.3f} "
                  f"{max(r for _, r in runs) / 1024:8.1f}")
        print("(program: from choosing 下载相册 to the final status; peers: "
              "the whole process)")
        for name in ("wget2", "curl", "aria2c"):
            if "program" not in best or name not in best:
                continue
            print(f"ratio program/{name}: {best['program'] / best[name]:.2f}")
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(work, ignore_errors=True)
        if args.out_root:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
