#!/usr/bin/env python3
"""Starts Linux programs on behalf of tests that run under Wine.

  linux_child_broker.py WORKING_FOLDER

Wine starts a Linux program from CreateProcess but gives no handle to wait
for it, no exit code and no pipes, so a test that needs a Python server asks
this broker instead. It listens on 127.0.0.1, an ephemeral port, prints
"127.0.0.1:PORT" on its first line of output once it listens, and serves until SIGTERM, which it
passes on to the children that still run.

One connection carries one child. The test sends one line: tab-separated
fields, each hex-encoded UTF-8: the output file ("" for a pipe back to the
test), then the arguments. Arguments and the output file that are Windows
paths ("Z:\\tmp\\x") become the Linux paths they name in the Wine prefix
(WINEPREFIX/dosdevices/z:/tmp/x). The broker answers "S pid\\n" once the
child runs, or "F hex-reason\\n". Without an output file, the child's
standard output then arrives as frames "O n\\n" followed by n bytes; its
standard error goes to the broker's. When the child has ended (and its output
is all sent), "X code\\n" follows: the exit code, or 128 + the signal.

Every child runs in WORKING_FOLDER, never in the folder the broker was
started from: a Windows path that reaches a Linux program inside a longer
argument (a shell's redirection, say) is a plain relative file name there,
and must not land in the source tree.

The test may send "I\\n" (close the child's stdin) and "K\\n" (SIGTERM). When
the test's side of the connection closes, the child's stdin closes and it
gets SIGTERM, so that no child outlives its test.
"""

import os
import re
import signal
import socket
import subprocess
import sys
import threading

DRIVE_PATH = re.compile(r"^([A-Za-z]):[\\/](.*)$", re.S)


def linux_path(text):
    match = DRIVE_PATH.match(text)
    if not match:
        return text
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    rest = match.group(2).replace("\\", "/")
    drive = os.path.join(prefix, "dosdevices", match.group(1).lower() + ":")
    return os.path.realpath(os.path.join(drive, rest))


def exit_code(status):
    return 128 - status if status < 0 else status


class Child:
    def __init__(self, connection, folder):
        self.connection = connection
        self.folder = folder
        self.send_lock = threading.Lock()

    def send(self, data):
        with self.send_lock:
            try:
                self.connection.sendall(data)
            except OSError:
                pass

    def read_request(self):
        line = b""
        while not line.endswith(b"\n"):
            piece = self.connection.recv(65536)
            if not piece:
                return None
            line += piece
        fields = [bytes.fromhex(f.decode()).decode() for f in line[:-1].split(b"\t")]
        return fields[0], fields[1:]

    def run(self):
        request = self.read_request()
        if request is None or not request[1]:
            return
        output, arguments = request
        arguments = [linux_path(a) for a in arguments]
        try:
            sink = open(linux_path(output), "wb") if output else subprocess.PIPE
            process = subprocess.Popen(
                arguments, cwd=self.folder, stdin=subprocess.PIPE, stdout=sink,
                stderr=subprocess.STDOUT if output else None)
        except OSError as error:
            self.send(b"F " + str(error).encode().hex().encode() + b"\n")
            return
        if output:
            sink.close()
        self.send(b"S %d\n" % process.pid)
        with LIVE_LOCK:
            LIVE.add(process)
        relay = threading.Thread(target=self.relay, args=(process,))
        relay.start()
        watcher = threading.Thread(target=self.hang_up_on_end,
                                   args=(process, relay))
        watcher.start()
        self.obey(process)
        close_quietly(process.stdin)
        terminate(process)
        process.wait()
        watcher.join()
        with LIVE_LOCK:
            LIVE.discard(process)
        self.send(b"X %d\n" % exit_code(process.returncode))

    def relay(self, process):
        if process.stdout is None:
            return
        while True:
            piece = process.stdout.read1(65536)
            if not piece:
                return
            self.send(b"O %d\n" % len(piece) + piece)

    def obey(self, process):
        """Commands from the test until it hangs up or the child has ended."""
        while True:
            try:
                commands = self.connection.recv(4096)
            except OSError:
                return
            if not commands:
                return
            for command in commands.split(b"\n"):
                if command == b"I":
                    close_quietly(process.stdin)
                elif command == b"K":
                    terminate(process)

    def hang_up_on_end(self, process, relay):
        # Ends obey()'s read once the child is gone and its output sent.
        process.wait()
        relay.join()
        try:
            self.connection.shutdown(socket.SHUT_RD)
        except OSError:
            pass


def close_quietly(stream):
    try:
        stream.close()
    except OSError:
        pass


def terminate(process):
    if process.poll() is None:
        try:
            process.terminate()
        except OSError:
            pass


LIVE = set()
LIVE_LOCK = threading.Lock()


def serve(connection, folder):
    with connection:
        Child(connection, folder).run()


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.exit("usage: linux_child_broker.py WORKING_FOLDER")
    folder = os.path.realpath(sys.argv[1])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("127.0.0.1:%d" % listener.getsockname()[1], flush=True)

    def stop(*_):
        with LIVE_LOCK:
            for process in LIVE:
                terminate(process)
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, folder),
                         daemon=True).start()


if __name__ == "__main__":
    main()
