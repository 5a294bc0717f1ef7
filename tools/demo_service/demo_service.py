#!/usr/bin/env python3
"""The demo service: plays the login host, the main site, the album host and
the image hosts of the photo service on 127.0.0.1 over HTTPS.

Usage: demo_service.py --state-dir DIR [--knobs FILE] [--ca-dir DIR]
                       [--photo-root DIR --photo-host URL] [--host-name NAME]

Each host listens on a port of its own (port 0: the system picks). When all
listeners are up, DIR/service.json names them ({"login": "127.0.0.1:P",
"main": ..., "album": ..., "image": ..., "ca": path}), DIR/service.ports holds
the same as lines "<role> <host:port>" (and "ca <path>"), DIR/service.env
the environment that points the program at them, and one line "ready" is
printed. Every request is appended to DIR/requests.log, one line of
tab-separated fields each: role, method, path, query, and "-" (no Cookie
header) or "=" followed by the Cookie header. The service ends
on SIGTERM or SIGINT, or when the process that started it ends.

With --photo-root, the photo files of every album are written beneath that
folder as <size>/<pic_name percent-encoded>, and the album host's replies
as album/*.json (see replies.export), again whenever the knobs change; with
--photo-host the photo entries name that host, so that another web server
(nginx in the benchmark) serves the files. With --host-name the hosts are
named NAME:P instead of 127.0.0.1:P (the tests under Wine use "localhost").
"""

import argparse
import json
import os
import signal
import socketserver
import ssl
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import handlers  # noqa: E402
import local_ca  # noqa: E402
import png_image  # noqa: E402
import replies  # noqa: E402
import service_model  # noqa: E402


class PhotoStore:
    """Photo pictures by name and size, made once and kept."""

    def __init__(self, limit=512):
        self._lock = threading.Lock()
        self._pictures = {}
        self._limit = limit

    def get(self, name, segment, target_bytes):
        key = (name, segment, target_bytes)
        with self._lock:
            picture = self._pictures.get(key)
        if picture is None:
            picture = png_image.photo(name, segment, target_bytes)
            with self._lock:
                if len(self._pictures) >= self._limit:
                    self._pictures.pop(next(iter(self._pictures)))
                self._pictures[key] = picture
        return picture


class TlsServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    """One host: a thread per connection, TLS set up on that thread."""
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, handler, context):
        super().__init__(("127.0.0.1", 0), handler)
        self.context = context

    def finish_request(self, request, client_address):
        request.settimeout(30)
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(request, client_address)
        finally:
            try:
                request.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass  # a client that went away is not the service's error


def write_atomically(path, text):
    write_bytes_atomically(path, text.encode("utf-8"))


def write_bytes_atomically(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def exported_name(pic_name):
    """The file name of an exported photo: every byte but letters, digits
    and "_.-~" percent-encoded, so that any pic_name gives one flat name."""
    return urllib.parse.quote(pic_name, safe="")


def write_photo_files(model, root, sizes, store, written):
    """Writes the listed photos beneath root; `written` (path -> what was
    written there) spares the pictures a knob change leaves as they were,
    and `store` shares them with the photo host."""
    albums, likes = model.albums()
    photos = [p for a in albums for p in a["photos"]] + likes
    target_bytes = model.knobs()["photo_bytes"]
    for size in sizes:
        os.makedirs(os.path.join(root, size), exist_ok=True)
        for entry in photos:
            name = entry["pic_name"]
            path = os.path.join(root, size, exported_name(name))
            key = (name, size, target_bytes)
            if written.get(path) == key:
                continue
            write_bytes_atomically(path, store.get(name, size, target_bytes))
            written[path] = key


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--knobs")
    parser.add_argument("--ca-dir")
    parser.add_argument("--photo-root")
    parser.add_argument("--photo-host")
    parser.add_argument("--photo-sizes", default="large")
    # The name the service gives its hosts in its addresses and replies; it
    # listens on 127.0.0.1 whatever the name. Wine's HTTPS works only with
    # "localhost".
    parser.add_argument("--host-name", default="127.0.0.1")
    args = parser.parse_args()

    state = os.path.abspath(args.state_dir)
    os.makedirs(state, exist_ok=True)
    ca_pem, server_pem, server_key = local_ca.ensure(
        args.ca_dir or os.path.join(state, "ca"))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(server_pem, server_key)

    servers = {}
    for cls in (handlers.LoginHandler, handlers.MainHandler,
                handlers.AlbumHandler, handlers.ImageHandler):
        servers[cls.role] = TlsServer(cls, context)
    hosts = {role: f"{args.host_name}:{s.server_address[1]}"
             for role, s in servers.items()}
    knob_path = args.knobs or os.path.join(state, "knobs.json")
    sizes = args.photo_sizes.split(",")

    photos = PhotoStore()
    exported = {}

    def export():
        if args.photo_root:
            write_photo_files(model, args.photo_root, sizes, photos, exported)
            replies.export(model, args.photo_root)

    model = service_model.Model(knob_path, os.path.join(state, "requests.log"),
                                hosts["image"], on_reload=export)
    if args.photo_host:
        model.set_photo_host(args.photo_host)
    for server in servers.values():
        server.model, server.hosts, server.photos = model, hosts, photos
    model.knobs()  # the first read exports the photos

    # A short poll, since each shutdown waits for its server's next look.
    threads = [threading.Thread(target=s.serve_forever, args=(0.05,),
                                daemon=True)
               for s in servers.values()]
    for thread in threads:
        thread.start()

    write_atomically(os.path.join(state, "service.json"),
                     json.dumps({**hosts, "ca": ca_pem, "pid": os.getpid()},
                                indent=1))
    write_atomically(os.path.join(state, "service.ports"), "".join(
        f"{role} {host}\n" for role, host in hosts.items()) +
        f"ca {ca_pem}\npid {os.getpid()}\n")
    write_atomically(os.path.join(state, "service.env"), "".join(
        f"export {name}='{value}'\n" for name, value in (
            ("FOTOLOOM_LOGIN_HOST", hosts["login"]),
            ("FOTOLOOM_MAIN_SITE", hosts["main"]),
            ("FOTOLOOM_ALBUM_HOST", hosts["album"]),
            ("SSL_CERT_FILE", ca_pem))))
    print("ready", flush=True)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    parent = os.getppid()
    while not stop.wait(0.5):
        if os.getppid() != parent:
            break
    for server in servers.values():
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    main()
