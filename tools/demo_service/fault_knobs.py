"""Knobs that make the demo service behave as the real one does on a bad
day: many albums over several pages, throttling, stalled and cut-off photo
transfers, an expired session, photo hosts that want a Referer.

Each knob is a key of knobs.json of its own (see README.md); every count
("the first N requests") starts again whenever the knobs change.
"""

import email.utils
import threading
import time
import urllib.parse


class FaultState:
    """What the knobs have used up so far; every method is thread-safe.
    `clock` and `sleep` are the time the knobs see, replaceable by tests."""

    def __init__(self):
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._knobs = None   # the knob state the counts belong to
        self._counts = {}    # key -> uses so far
        self._started = {}   # key -> clock() of the first use
        self.clock = time.monotonic
        self.sleep = time.sleep

    def _reset_locked(self, knobs):
        if knobs is not self._knobs:
            self._knobs = knobs
            self._counts = {}
            self._started = {}

    def take(self, knobs, key, limit):
        """True while `key` has been used fewer than `limit` times (None: no
        limit); counts this use when it is True."""
        with self._lock:
            self._reset_locked(knobs)
            used = self._counts.get(key, 0)
            if limit is not None and used >= limit:
                return False
            self._counts[key] = used + 1
            return True

    def gather(self, knobs, count, seconds, key="gather"):
        """Holds each of the first `count` callers of `key` until `count` of
        them wait at once; True when they all came (or the caller is not
        among the first), False after `seconds` without them."""
        with self._changed:
            self._reset_locked(knobs)
            arrived = self._counts.get(key, 0)
            if arrived >= count:
                return True
            self._counts[key] = arrived + 1
            self._changed.notify_all()
            return self._changed.wait_for(
                lambda: self._knobs is not knobs or
                self._counts.get(key, 0) >= count, timeout=seconds)

    def within(self, knobs, key, seconds):
        """True within `seconds` of the first call for `key` (None: always)."""
        now = self.clock()
        with self._lock:
            self._reset_locked(knobs)
            started = self._started.setdefault(key, now)
        return seconds is None or now - started < seconds


def _limit(times):
    """The "times" of a knob: 1 unless given, "all" for no limit."""
    if times is None:
        return 1
    return None if times == "all" else int(times)


# Albums ----------------------------------------------------------------

def wanted_albums(knobs):
    """The knob's albums followed by `extra_albums` generated ones:
    {"count": N, "photos": P} makes N albums "相册 <k>" of P photos (2)."""
    albums = list(knobs["albums"])
    extra = knobs.get("extra_albums") or {}
    for k in range(int(extra.get("count", 0))):
        albums.append({"caption": f"相册 {len(albums) + 1}",
                       "photos": int(extra.get("photos", 2)), "type": "3",
                       "created_at": "2016-%02d-%02d" % (k % 12 + 1,
                                                         k % 28 + 1)})
    return albums


# Sessions --------------------------------------------------------------

def session_accepted(state, knobs):
    """Whether a valid session cookie still counts: `session_expired` true
    refuses every one, a number N accepts only the first N requests that
    carry one."""
    expired = knobs.get("session_expired", False)
    if expired is True:
        return False
    if expired is False or expired is None:
        return True
    return state.take(knobs, ("session",), int(expired))


# Throttling ------------------------------------------------------------

def gather_refused(handler):
    """Acts out `gather_main` N: each of the first N requests to the main
    site waits until N wait at once; after 30 s without them it gets 504.
    True when the request has been answered so."""
    if handler.role != "main":
        return False
    knobs = handler.model.knobs()
    count = int(knobs.get("gather_main") or 0)
    if not count or handler.model.faults.gather(knobs, count, 30,
                                                "gather_main"):
        return False
    handler.reply(504, "text/html; charset=utf-8",
                  "<html><body>504 not gathered</body></html>")
    return True


def throttle(handler, path):
    """Answers the request with the first `throttle` rule that applies to
    it; True when it did. A rule: {"role" (album), "path" (a prefix; any),
    "status" (418), "first" (N requests), "seconds" (a window from the first
    matching request), "retry_after" (a number or text for the header),
    "retry_after_date" (seconds ahead, sent as an HTTP-date)}. Without
    "first" and "seconds" a rule throttles every matching request; with
    both, requests that fit both."""
    knobs = handler.model.knobs()
    state = handler.model.faults
    for index, rule in enumerate(knobs.get("throttle") or []):
        if rule.get("role", "album") != handler.role or \
                not path.startswith(rule.get("path", "")):
            continue
        if not state.within(knobs, ("throttle", index), rule.get("seconds")):
            continue
        if "first" in rule and \
                not state.take(knobs, ("throttle", index), int(rule["first"])):
            continue
        headers = []
        if "retry_after" in rule:
            headers.append(("Retry-After", str(rule["retry_after"])))
        elif "retry_after_date" in rule:
            headers.append(("Retry-After", email.utils.formatdate(
                time.time() + float(rule["retry_after_date"]), usegmt=True)))
        status = int(rule.get("status", 418))
        handler.reply(status, "text/html; charset=utf-8",
                      f"<html><body>{status}</body></html>", headers)
        return True
    return False


# Photo transfers -------------------------------------------------------

def _referer_refused(handler):
    if not handler.model.knobs().get("require_referer"):
        return False
    referer = urllib.parse.urlsplit(handler.headers.get("Referer", ""))
    return referer.netloc != handler.host_of("main")


def _send_head(handler, length):
    handler.send_response(200)
    handler.send_header("Content-Type", "image/png")
    handler.send_header("Content-Length", str(length))
    handler.end_headers()


def photo_fault(handler, segment, name):
    """Acts out the photo knobs for photo `name`; True when the request has
    been answered:
    - `gather_photos` N: each of the first N photo requests waits until N
      wait at once; after 30 s without them, 504;
    - `require_referer`: without a Referer on the main site, 403;
    - `stalls` by pic_name, {"after": bytes (half), "ms": 60000, "times"}:
      the whole length is announced, `after` bytes are sent, then nothing
      for `ms`, then the rest;
    - `short_bodies` by pic_name, {"bytes": sent (half), "times"}: the whole
      length is announced, `bytes` are sent and the connection is closed.
    "times" is how many requests of that photo it happens to (1; "all")."""
    gather = int(handler.model.knobs().get("gather_photos") or 0)
    if gather and not handler.model.faults.gather(
            handler.model.knobs(), gather, 30):
        handler.reply(504, "text/html; charset=utf-8",
                      "<html><body>504 not gathered</body></html>")
        return True
    if _referer_refused(handler):
        handler.reply(403, "text/html; charset=utf-8",
                      "<html><body>403 Forbidden</body></html>")
        return True
    knobs = handler.model.knobs()
    state = handler.model.faults
    stall = (knobs.get("stalls") or {}).get(name)
    cut = (knobs.get("short_bodies") or {}).get(name)
    if stall is not None and \
            state.take(knobs, ("stall", name), _limit(stall.get("times"))):
        body = handler.server.photos.get(name, segment, knobs["photo_bytes"])
        after = min(int(stall.get("after", len(body) // 2)), len(body))
        _send_head(handler, len(body))
        handler.wfile.write(body[:after])
        handler.wfile.flush()
        state.sleep(int(stall.get("ms", 60000)) / 1000)
        handler.wfile.write(body[after:])
        return True
    if cut is not None and \
            state.take(knobs, ("short", name), _limit(cut.get("times"))):
        body = handler.server.photos.get(name, segment, knobs["photo_bytes"])
        sent = min(int(cut.get("bytes", len(body) // 2)), len(body) - 1)
        _send_head(handler, len(body))
        handler.wfile.write(body[:max(sent, 0)])
        handler.close_connection = True
        return True
    return False
