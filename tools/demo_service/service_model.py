"""What the demo service knows: the knobs, the accounts, the albums and
photos, the QR codes and sessions it has issued, and the request log.

Knobs come from a JSON file that is read again whenever it changes, so a
test can change the service's behaviour between two steps. Every key is
optional; see README.md beside this file.
"""

import copy
import hashlib
import json
import os
import secrets
import threading

import fault_knobs

DEFAULT_KNOBS = {
    "account": {"uid": "5012345678", "nick": "演示账号"},
    "owner": {"uid": "1234567890", "nick": "样例用户"},
    "albums": [
        {"caption": "微博配图", "photos": 40, "type": "3",
         "created_at": "2014-07-26"},
        {"caption": "头像相册", "photos": 3, "type": 18,
         "created_at": "2013-02-11"},
        {"caption": "旅行: 2014/夏 \U0001F30A", "photos": 5, "type": "3",
         "created_at": "2014-08-30"},
    ],
    "likes": 21,
    # Checks answered "waiting" and "scanned" before the confirmation.
    "confirm_after_polls": 4,
    # "auto": confirmed after confirm_after_polls checks; "manual": only
    # after a request to /control/confirm on the login host.
    "confirm": "auto",
    # Checks after which an unconfirmed code expires (0: never).
    "expire_after_polls": 0,
    # Replies of the state check, one per check, before the normal answers:
    # a number (that state code), {"code": N, "alt": false} (no data.alt),
    # or {"raw": "text"} (the reply's whole body).
    "check_script": [],
    # Whole reply bodies by path, in place of the normal ones (after the
    # session check).
    "raw_replies": {},
    # Faults of page requests, by "<album_id>:<page>" or "likes:<page>":
    # "status500", "drop" (connection closed without an answer), "empty",
    # "malformed", or "slow:<ms>".
    "page_faults": {},
    # Faults of photo requests, by pic_name: "status404", "status500",
    # "drop", "empty", "slow:<ms>", "html200" (an HTML page with status
    # 200), "untyped" (the picture without a Content-Type), "script" (a
    # shell script sent as image/png with status 200), "short" (half
    # the announced bytes, then the connection closes), "stall" (no answer
    # while the client stays), "drip:<ms>" (the headers, then one byte per
    # <ms>). A stalled or dripping request writes its pic_name to the file
    # "held" in the state folder once it has arrived.
    "photo_faults": {},
    # Every photo request waits this long first.
    "photo_delay_ms": 0,
    # Size of the "large" photos in bytes (0: small pictures).
    "photo_bytes": 0,
    # pic_host of the photo entries (empty: the demo's own image host).
    "photo_host": "",
    # Scheme of the fourth cross-domain address (the one that sets the
    # session cookies).
    "cross_domain_scheme": "https",
    # Main-site paths answered with a 302 to another address; "{login}",
    # "{main}", "{album}" and "{image}" stand for the demo's hosts.
    "redirects": {},
}


def _text_id(seed, length=32):
    alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    digest = hashlib.sha256(seed.encode()).digest()
    while len(digest) < length:
        digest += hashlib.sha256(digest).digest()
    return "".join(alphabet[b % len(alphabet)] for b in digest[:length])


def _digits(seed, length=16):
    digest = hashlib.sha256(seed.encode()).hexdigest()
    return str(int(digest, 16))[:length]


class Model:
    """Shared state of all listeners; every method is thread-safe."""

    def __init__(self, knob_path, log_path, image_host, on_reload=None):
        self._lock = threading.Lock()
        self._knob_path = knob_path
        self._knob_text = b""  # the knob file's content when last read
        self._knobs = copy.deepcopy(DEFAULT_KNOBS)
        self._log_path = log_path
        self._image_host = image_host
        self._qr = {}          # qrid -> {"polls", "confirmed", "alt"}
        self._alts = {}        # alt -> uid
        self._tickets = {}     # ticket -> uid
        self._sessions = {}    # SUB value -> uid
        self._script_used = 0
        self._manual_confirm = set()
        self._albums_cache = None
        self._replies = {}     # reply bodies made once, until the knobs change
        self._photo_host = ""
        self._on_reload = on_reload
        self.faults = fault_knobs.FaultState()

    def set_photo_host(self, host):
        """Names `host` as the pic_host of every photo entry."""
        with self._lock:
            self._photo_host = host
            self._albums_cache = None

    # Knobs -------------------------------------------------------------

    def knobs(self):
        with self._lock:
            reloaded = self._reload_locked()
            knobs = self._knobs
        if reloaded and self._on_reload:
            self._on_reload()
        return knobs

    def _reload_locked(self):
        """True when the knob file had changed and was read again. The file
        is small and read on every request: time stamps are too coarse to
        notice two quick changes."""
        if not self._knob_path:
            return False
        try:
            with open(self._knob_path, "rb") as f:
                content = f.read()
        except FileNotFoundError:
            content = None
        if content == self._knob_text:
            return False
        self._knob_text = content
        knobs = copy.deepcopy(DEFAULT_KNOBS)
        if content:
            knobs.update(json.loads(content.decode("utf-8")))
        self._knobs = knobs
        self._script_used = 0
        self._albums_cache = None
        self._replies = {}
        return True

    # Albums and photos -------------------------------------------------

    def albums(self):
        """The owner's albums with ids and photo entries."""
        knobs = self.knobs()
        with self._lock:
            if self._albums_cache is not None:
                return self._albums_cache
            owner = knobs["owner"]["uid"]
            albums = []
            for index, wanted in enumerate(fault_knobs.wanted_albums(knobs)):
                album_id = str(wanted.get("album_id") or
                               "38" + _digits(f"{owner}/{index}", 14))
                albums.append({
                    "album_id": album_id,
                    "caption": wanted.get("caption", ""),
                    "type": wanted.get("type", "3"),
                    "created_at": wanted.get("created_at", "2015-01-01"),
                    "photos": self._photos_locked(
                        knobs, album_id, wanted.get("photos", 0),
                        wanted.get("names"), wanted),
                    "count": wanted.get("count"),
                    "count_missing": bool(wanted.get("count_missing")),
                })
            likes = self._photos_locked(knobs, "likes", knobs["likes"],
                                        knobs.get("like_names"), {})
            self._albums_cache = (albums, likes)
            return self._albums_cache

    def _photos_locked(self, knobs, album_id, count, names, wanted):
        host = (self._photo_host or knobs["photo_host"] or
                f"https://{self._image_host}")
        photos = []
        for index in range(int(count)):
            pid = "006" + _text_id(f"{album_id}/{index}", 29)
            name = names[index] if names and index < len(names) else \
                pid + ".png"
            photos.append({
                "photo_id": _digits(f"photo/{album_id}/{index}", 16),
                "pic_host": host,
                "pic_name": name,
                "pic_pid": pid,
                "caption": f"第{index + 1}张照片 #{album_id}",
                "created_at": "2016-05-%02d" % (index % 28 + 1),
                "timestamp": 1462060800 + index * 3600,
                "mid": _digits(f"mid/{album_id}/{index}", 16),
            })
            # Per photo: a value in place of the default, None to leave
            # the field out.
            for field, knob in (("caption", "captions"),
                                ("timestamp", "timestamps"),
                                ("created_at", "photo_dates")):
                given = wanted.get(knob)
                if given is not None and index < len(given):
                    if given[index] is None:
                        del photos[-1][field]
                    else:
                        photos[-1][field] = given[index]
        return photos

    def reply(self, key, make):
        """The body made by `make()` for `key`, made once per knob state
        (the page replies of big albums are asked for in bursts)."""
        self.knobs()
        with self._lock:
            body = self._replies.get(key)
        if body is None:
            body = make()
            with self._lock:
                self._replies[key] = body
        return body

    def all_photo_names(self):
        """Every pic_name the service lists, as a set."""
        def names():
            albums, likes = self.albums()
            return frozenset([p["pic_name"] for a in albums
                              for p in a["photos"]] +
                             [p["pic_name"] for p in likes])
        return self.reply(("names",), names)

    # Sign-in -----------------------------------------------------------

    def new_qr(self):
        qrid = _text_id(secrets.token_hex(8), 24)
        with self._lock:
            self._qr[qrid] = {"polls": 0, "alt": None}
        return qrid

    def confirm_pending(self):
        """Marks every unconfirmed code as confirmed (manual mode)."""
        with self._lock:
            self._manual_confirm.update(self._qr)
            return len(self._qr)

    def check(self, qrid):
        """(retcode, msg, alt or None, raw body or None) for one check."""
        knobs = self.knobs()
        with self._lock:
            script = knobs["check_script"]
            if self._script_used < len(script):
                entry = script[self._script_used]
                self._script_used += 1
                if isinstance(entry, dict) and "raw" in entry:
                    return None, None, None, entry["raw"]
                code = entry["code"] if isinstance(entry, dict) else entry
                with_alt = not (isinstance(entry, dict) and
                                entry.get("alt") is False)
                alt = self._issue_alt_locked(knobs) \
                    if code == 20000000 and with_alt else None
                return code, _MESSAGES.get(code, "未知状态"), alt, None
            state = self._qr.get(qrid)
            if state is None:
                return 50114015, _MESSAGES[50114015], None, None
            state["polls"] += 1
            polls = state["polls"]
            expire = knobs["expire_after_polls"]
            if expire and polls > expire and state["alt"] is None:
                del self._qr[qrid]
                return 50114008, _MESSAGES[50114008], None, None
            if knobs["confirm"] == "manual":
                confirmed = qrid in self._manual_confirm
                scanned = confirmed
            else:
                confirmed = polls >= knobs["confirm_after_polls"]
                scanned = polls >= knobs["confirm_after_polls"] - 1
            if confirmed:
                if state["alt"] is None:
                    state["alt"] = self._issue_alt_locked(knobs)
                return 20000000, _MESSAGES[20000000], state["alt"], None
            if scanned:
                return 50114002, _MESSAGES[50114002], None, None
            return 50114001, _MESSAGES[50114001], None, None

    def _issue_alt_locked(self, knobs):
        alt = "ALT-" + secrets.token_urlsafe(18)
        self._alts[alt] = knobs["account"]["uid"]
        return alt

    def redeem_alt(self, alt):
        """A one-time cross-domain ticket for a valid sign-in token."""
        with self._lock:
            uid = self._alts.pop(alt, None)
            if uid is None:
                return None
            ticket = "ST-" + secrets.token_urlsafe(18)
            self._tickets[ticket] = uid
            return ticket

    def redeem_ticket(self, ticket):
        """The session cookie values for a valid ticket, or None."""
        with self._lock:
            uid = self._tickets.pop(ticket, None)
            if uid is None:
                return None
            sub = "_2A25" + secrets.token_urlsafe(30)
            self._sessions[sub] = uid
            return sub, "0033WrSXqPxfM725Ws9jqgMF55529P9D9W5" + \
                secrets.token_hex(8)

    def session_uid(self, cookie_header):
        """The signed-in uid of a request's Cookie header, or None."""
        if not cookie_header:
            return None
        for pair in cookie_header.split(";"):
            name, _, value = pair.strip().partition("=")
            if name == "SUB":
                with self._lock:
                    uid = self._sessions.get(value)
                if uid and fault_knobs.session_accepted(self.faults,
                                                        self.knobs()):
                    return uid
        return None

    # Request log -------------------------------------------------------

    def mark_held(self, name):
        """Notes in <state>/held that a request for `name` is being held,
        so that a test can act once it has arrived."""
        if not self._log_path:
            return
        path = os.path.join(os.path.dirname(self._log_path), "held")
        with self._lock:
            with open(path, "a", encoding="utf-8") as f:
                f.write(name + "\n")

    def log(self, fields):
        """Appends one request as a line of tab-separated fields, each with
        "%", tab, CR and LF percent-encoded."""
        if not self._log_path:
            return
        line = "\t".join(_log_field(f) for f in fields) + "\n"
        with self._lock:
            with open(self._log_path, "a", encoding="utf-8",
                      errors="surrogateescape") as f:
                f.write(line)


def _log_field(text):
    return (text.replace("%", "%25").replace("\t", "%09")
            .replace("\r", "%0D").replace("\n", "%0A"))


_MESSAGES = {
    50114001: "未使用",
    50114002: "成功扫描,请在手机点击确认以登录",
    50114003: "该二维码已过期,请重新扫描",
    50114008: "二维码已失效",
    50114015: "二维码不存在或已失效",
    20000000: "登录成功",
}
