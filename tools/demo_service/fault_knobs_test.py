"""The demo service's fault knobs, through its real handlers on loopback
(plain HTTP here; TLS is the same code below the handlers).

Run: python3 -m unittest fault_knobs_test (from this folder).
"""

import email.utils
import http.client
import json
import os
import socketserver
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import demo_service  # noqa: E402
import handlers  # noqa: E402
import replies  # noqa: E402
import service_model  # noqa: E402


class PlainServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, handler):
        super().__init__(("127.0.0.1", 0), handler)

    def handle_error(self, request, client_address):
        pass


class DemoServiceKnobs(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.knob_path = os.path.join(cls.folder.name, "knobs.json")
        cls.servers = {}
        for handler in (handlers.LoginHandler, handlers.MainHandler,
                        handlers.AlbumHandler, handlers.ImageHandler):
            cls.servers[handler.role] = PlainServer(handler)
        cls.hosts = {role: f"127.0.0.1:{server.server_address[1]}"
                     for role, server in cls.servers.items()}
        cls.model = service_model.Model(cls.knob_path, None,
                                        cls.hosts["image"])
        photos = demo_service.PhotoStore()
        for server in cls.servers.values():
            server.model, server.hosts, server.photos = \
                cls.model, cls.hosts, photos
            threading.Thread(target=server.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.shutdown()
            server.server_close()
        cls.folder.cleanup()

    def setUp(self):
        self.set_knobs({})
        self.model.faults.clock = time.monotonic
        self.model.faults.sleep = time.sleep

    def set_knobs(self, knobs):
        with open(self.knob_path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(knobs, f)
        os.replace(self.knob_path + ".tmp", self.knob_path)

    def get(self, role, path, headers=None):
        """(status, headers, body) of one GET."""
        connection = http.client.HTTPConnection(self.hosts[role], timeout=10)
        try:
            connection.request("GET", path, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), \
                response.read()
        finally:
            connection.close()

    def session(self):
        """A Cookie header of a signed-in session, made the way the sign-in
        makes one."""
        qrid = self.model.new_qr()
        alt = None
        while alt is None:
            _, _, alt, _ = self.model.check(qrid)
        sub, subp = self.model.redeem_ticket(self.model.redeem_alt(alt))
        return {"Cookie": f"SUB={sub}; SUBP={subp}"}

    def owner(self):
        return service_model.DEFAULT_KNOBS["owner"]["uid"]

    def album_page(self, cookie, page, count=20):
        status, _, body = self.get(
            "album", f"/albums/get_all?uid={self.owner()}&page={page}"
            f"&count={count}", cookie)
        self.assertEqual(status, 200)
        return json.loads(body)

    def a_photo(self):
        albums, _ = self.model.albums()
        return albums[0]["photos"][0]["pic_name"]

    def test_photo_names_of_any_character_are_served_percent_encoded(self):
        names = ["猫\U0001F600 #1.png", "q?.png", "Ñandú 100%.png"]
        self.set_knobs({"albums": [{"caption": "旅行\U0001F600",
                                    "photos": 3, "names": names}]})
        albums, _ = self.model.albums()
        self.assertEqual(albums[0]["caption"], "旅行\U0001F600")
        for name in names:
            quoted = urllib.parse.quote(name.encode("utf-8"), safe="")
            status, headers, body = self.get("image", "/large/" + quoted)
            self.assertEqual(status, 200, name)
            self.assertEqual(headers["Content-Type"], "image/png")
            self.assertTrue(body.startswith(b"\x89PNG"))
        # Unencoded, "?" starts a query and the name is cut there.
        self.assertEqual(self.get("image", "/large/q?.png")[0], 404)

    def test_captions_and_dates_can_be_set_or_left_out_per_photo(self):
        self.set_knobs({"albums": [{"caption": "a", "photos": 3,
                                    "captions": ["海", None],
                                    "timestamps": [None, "1462060800"],
                                    "photo_dates": [None, None, "2020-02-29"]
                                    }]})
        photos = self.model.albums()[0][0]["photos"]
        self.assertEqual(photos[0]["caption"], "海")
        self.assertNotIn("timestamp", photos[0])
        self.assertNotIn("created_at", photos[0])
        self.assertNotIn("caption", photos[1])
        self.assertEqual(photos[1]["timestamp"], "1462060800")
        self.assertNotIn("created_at", photos[1])
        # Past the lists, the defaults.
        self.assertEqual(photos[2]["caption"], "第3张照片 #" +
                         self.model.albums()[0][0]["album_id"])
        self.assertEqual(photos[2]["timestamp"], 1462060800 + 2 * 3600)
        self.assertEqual(photos[2]["created_at"], "2020-02-29")

    def test_extra_albums_come_over_several_pages(self):
        self.set_knobs({"extra_albums": {"count": 25, "photos": 1}})
        cookie = self.session()
        first = self.album_page(cookie, 1)
        second = self.album_page(cookie, 2)
        self.assertEqual(first["data"]["total"], 28)
        self.assertEqual(len(first["data"]["album_list"]), 20)
        self.assertEqual(len(second["data"]["album_list"]), 8)
        self.assertEqual(self.album_page(cookie, 3)["data"]["album_list"], [])
        captions = [a["caption"] for a in first["data"]["album_list"] +
                    second["data"]["album_list"]]
        self.assertEqual(len(set(captions)), 28)
        self.assertEqual(captions[3], "相册 4")
        self.assertEqual(second["data"]["album_list"][-1]["count"]["photos"],
                         1)

    def test_album_page_size_sends_the_list_in_pages_of_its_own(self):
        self.set_knobs({"albums": [],
                        "extra_albums": {"count": 45, "photos": 0},
                        "album_page_size": 40})
        cookie = self.session()
        first = self.album_page(cookie, 1)
        self.assertEqual(first["data"]["total"], 45)
        self.assertEqual(len(first["data"]["album_list"]), 40)
        self.assertEqual(len(self.album_page(cookie, 2)["data"]["album_list"]),
                         5)
        self.assertEqual(first["data"]["album_list"][0]["count"]["photos"], 0)

    def test_exported_pages_are_the_live_ones_up_to_the_empty_one(self):
        # A program reads on past the pages it was told of until one comes
        # back empty; the exported replies must hold that one too.
        self.set_knobs({"albums": [{"caption": "a", "photos": 64},
                                   {"caption": "b", "photos": 5}]})
        cookie = self.session()
        albums, _ = self.model.albums()
        with tempfile.TemporaryDirectory() as root:
            replies.export(self.model, root)
            for album in albums:
                pages = (len(album["photos"]) + 31) // 32
                for page in range(1, pages + 2):
                    path = os.path.join(root, "album", f"photos-"
                                        f"{album['album_id']}-{page}-32.json")
                    with self.subTest(album=album["caption"], page=page):
                        self.assertTrue(os.path.exists(path))
                        with open(path, encoding="ascii") as f:
                            exported = json.load(f)
                        status, _, body = self.get(
                            "album", f"/photos/get_all?album_id="
                            f"{album['album_id']}&page={page}&count=32"
                            f"&uid={self.owner()}&type={album['type']}",
                            cookie)
                        self.assertEqual(status, 200)
                        self.assertEqual(exported["data"]["photo_list"],
                                         json.loads(body)["data"]
                                         ["photo_list"])
                        self.assertEqual(exported["data"]["photo_list"] == [],
                                         page == pages + 1)

    def test_an_album_count_may_be_any_json_or_missing(self):
        self.set_knobs({"albums": [
            {"caption": "a", "photos": 3, "count": "3"},
            {"caption": "b", "photos": 3, "count_missing": True}]})
        listed = self.album_page(self.session(), 1)["data"]["album_list"]
        self.assertEqual(listed[0]["count"]["photos"], "3")
        self.assertNotIn("photos", listed[1]["count"])
        self.assertEqual(listed[1]["count"]["likes"], 0)

    def test_throttles_the_first_requests_of_a_role_or_path(self):
        cookie = self.session()
        self.set_knobs({"throttle": [
            {"role": "album", "status": 418, "first": 2, "retry_after": 30},
            {"role": "image", "path": "/large/", "status": 432,
             "retry_after_date": 60}]})
        for _ in range(2):
            status, headers, _ = self.get(
                "album", f"/albums/get_all?uid={self.owner()}", cookie)
            self.assertEqual((status, headers.get("Retry-After")), (418, "30"))
        self.assertEqual(self.album_page(cookie, 1)["code"], 0)

        name = self.a_photo()
        status, headers, _ = self.get("image", f"/large/{name}")
        self.assertEqual(status, 432)
        wait = email.utils.parsedate_to_datetime(headers["Retry-After"])
        self.assertAlmostEqual(wait.timestamp(), time.time() + 60, delta=5)
        self.assertEqual(self.get("image", f"/mw690/{name}")[0], 200)
        # New knobs count anew.
        self.set_knobs({"throttle": [{"role": "album", "first": 1}]})
        self.assertEqual(self.get("album", "/albums/get_all")[0], 418)
        self.assertEqual(self.get("album", "/albums/get_all")[0], 200)

    def test_throttles_for_a_time_window(self):
        now = [100.0]
        self.model.faults.clock = lambda: now[0]
        self.set_knobs({"throttle": [{"role": "main", "status": 403,
                                      "seconds": 60}]})
        self.assertEqual(self.get("main", "/")[0], 403)
        now[0] += 59
        self.assertEqual(self.get("main", "/")[0], 403)
        now[0] += 1
        self.assertEqual(self.get("main", "/")[0], 302)  # to the login host

    def test_a_photo_stalls_mid_body_then_goes_on(self):
        name = self.a_photo()
        _, _, whole = self.get("image", f"/large/{name}")
        self.set_knobs({"stalls": {name: {"after": 100, "ms": 45000}}})
        stalled = threading.Event()
        go_on = threading.Event()
        waits = []

        def sleep(seconds):
            waits.append(seconds)
            stalled.set()
            go_on.wait(10)
        self.model.faults.sleep = sleep

        connection = http.client.HTTPConnection(self.hosts["image"],
                                                timeout=10)
        connection.request("GET", f"/large/{name}")
        response = connection.getresponse()
        self.assertEqual(int(response.getheader("Content-Length")),
                         len(whole))
        self.assertEqual(response.read(100), whole[:100])
        self.assertTrue(stalled.wait(10))
        self.assertEqual(waits, [45.0])
        go_on.set()
        self.assertEqual(response.read(), whole[100:])
        connection.close()
        # Once only: the retry gets the photo at once.
        self.assertEqual(self.get("image", f"/large/{name}")[2], whole)
        self.assertEqual(waits, [45.0])

    def test_a_short_body_announces_more_than_it_sends(self):
        name = self.a_photo()
        _, _, whole = self.get("image", f"/large/{name}")
        self.set_knobs({"short_bodies": {name: {"bytes": 50,
                                                "times": "all"}}})
        for _ in range(2):
            with self.assertRaises(http.client.IncompleteRead) as cut:
                self.get("image", f"/large/{name}")
            self.assertEqual(cut.exception.partial, whole[:50])
            self.assertEqual(cut.exception.expected, len(whole) - 50)

    def test_an_expired_session_is_refused_everywhere(self):
        cookie = self.session()
        self.set_knobs({"session_expired": 1})
        self.assertEqual(self.album_page(cookie, 1)["code"], 0)
        refused = self.album_page(cookie, 1)
        self.assertEqual((refused["code"], refused["data"]), ("100001", None))
        self.set_knobs({"session_expired": True})
        status, headers, _ = self.get("main", "/", cookie)
        self.assertEqual(status, 302)
        self.assertTrue(headers["Location"].startswith(
            f"https://{self.hosts['login']}/"))
        self.set_knobs({})
        self.assertEqual(self.get("main", "/", cookie)[0], 200)

    def test_photos_wait_until_enough_are_in_flight_together(self):
        albums, _ = self.model.albums()
        names = [p["pic_name"] for p in albums[0]["photos"][:4]]
        self.set_knobs({"gather_photos": 3})
        statuses = {}
        arrived = threading.Barrier(4)

        def fetch(name):
            arrived.wait()
            statuses[name] = self.get("image", f"/large/{name}")[0]
        # The first three are answered only together; the fourth is past
        # the gathering and goes at once.
        threads = [threading.Thread(target=fetch, args=(n,))
                   for n in names[:3]]
        for thread in threads:
            thread.start()
        arrived.wait()
        for thread in threads:
            thread.join()
        self.assertEqual(self.get("image", f"/large/{names[3]}")[0], 200)
        self.assertEqual(statuses, {n: 200 for n in names[:3]})
        # One caller alone is never gathered: False once the wait is over.
        knobs = {"gather_photos": 2}
        self.assertFalse(self.model.faults.gather(knobs, 2, 0.05))

    def test_photo_hosts_may_want_a_referer(self):
        name = self.a_photo()
        self.set_knobs({"require_referer": True})
        self.assertEqual(self.get("image", f"/large/{name}")[0], 403)
        self.assertEqual(self.get("image", f"/large/{name}", {
            "Referer": "https://elsewhere.example/"})[0], 403)
        self.assertEqual(self.get("image", f"/large/{name}", {
            "Referer": f"https://{self.hosts['main']}/"})[0], 200)


if __name__ == "__main__":
    unittest.main()
