"""A local certificate authority for the demo service, made with openssl.

The authority and one server certificate (127.0.0.1 and localhost) are made
on first use in a folder and reused afterwards. The program trusts the
authority through SSL_CERT_FILE; nothing is added to the system's store.
"""

import fcntl
import os
import subprocess


def _run(args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def ensure(folder):
    """Returns (ca certificate, server certificate, server key) paths."""
    os.makedirs(folder, exist_ok=True)
    ca_pem = os.path.join(folder, "ca.pem")
    server_pem = os.path.join(folder, "server.pem")
    server_key = os.path.join(folder, "server.key")
    with open(os.path.join(folder, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not (os.path.exists(ca_pem) and os.path.exists(server_pem)):
            _make(folder)
    return ca_pem, server_pem, server_key


def _make(folder):
    old_mask = os.umask(0o077)  # the keys stay private
    try:
        # An RSA authority: Wine's crypt32 rejects an ECDSA certificate
        # signature whose r or s is shorter than the curve (one in 128).
        _run(["genpkey", "-algorithm", "RSA", "-pkeyopt",
              "rsa_keygen_bits:2048", "-out", "ca.key"], folder)
        _run(["req", "-x509", "-new", "-key", "ca.key", "-sha256",
              "-days", "3650", "-subj", "/CN=Fotoloom demo CA",
              "-addext", "basicConstraints=critical,CA:TRUE",
              "-addext", "keyUsage=critical,keyCertSign,cRLSign",
              "-out", "ca.pem.tmp"], folder)
        _run(["ecparam", "-name", "prime256v1", "-genkey", "-noout",
              "-out", "server.key"], folder)
        _run(["req", "-new", "-key", "server.key", "-subj", "/CN=127.0.0.1",
              "-out", "server.csr"], folder)
        with open(os.path.join(folder, "server.ext"), "w") as ext:
            ext.write("basicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature\n"
                      "extendedKeyUsage=serverAuth\n"
                      "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        _run(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem.tmp",
              "-CAkey", "ca.key", "-CAcreateserial", "-days", "825",
              "-sha256", "-extfile", "server.ext", "-out", "server.pem.tmp"],
             folder)
        os.replace(os.path.join(folder, "server.pem.tmp"),
                   os.path.join(folder, "server.pem"))
        os.replace(os.path.join(folder, "ca.pem.tmp"),
                   os.path.join(folder, "ca.pem"))
    finally:
        os.umask(old_mask)
