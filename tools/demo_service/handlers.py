"""HTTP handlers of the demo service, one class per host it plays.

Replies look like the real service's: the login host wraps JSON in the
callback named by the query, with non-ASCII text as \\u escapes and "/" as
"\\/"; the main site serves UTF-8 pages whose script assigns $CONFIG values;
the album host answers plain JSON with album ids as strings; the image host
serves PNG pictures. Requests without the session cookie are refused where
the real service refuses them.
"""

import http.server
import time
import urllib.parse

import fault_knobs
import png_image
import replies
from replies import service_json


class DemoHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    role = ""
    # Headers and body go out as two writes; with Nagle's algorithm the body
    # would wait for the client's delayed acknowledgement of the headers.
    disable_nagle_algorithm = True

    # Set on the server object: .model, .hosts (role -> "host:port").

    def version_string(self):
        return "nginx"

    def log_message(self, format, *args):  # the request log replaces it
        pass

    @property
    def model(self):
        return self.server.model

    def host_of(self, role):
        return self.server.hosts[role]

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        # The request line arrives as Latin-1; addresses carry UTF-8.
        path = urllib.parse.unquote_to_bytes(
            url.path.encode("latin-1")).decode("utf-8", "replace")
        query = url.query.encode("latin-1").decode("utf-8", "replace")
        self.query = dict(urllib.parse.parse_qsl(query,
                                                 keep_blank_values=True))
        cookie = self.headers.get("Cookie")
        self.model.log([self.role, "GET", path, query,
                        "-" if cookie is None else "=" + cookie])
        try:
            if not fault_knobs.gather_refused(self) and \
                    not fault_knobs.throttle(self, path):
                self.route(path)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def route(self, path):
        self.reply(404, "text/html; charset=utf-8",
                   b"<html><body>404 Not Found</body></html>")

    def send_head(self, status, content_type, length, headers=()):
        """The status line and headers; no Content-Type when it is None."""
        self.send_response(status)
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(length))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()

    def reply(self, status, content_type, body, headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_head(status, content_type, len(body), headers)
        self.wfile.write(body)

    def drop(self):
        """Ends the connection without an answer."""
        self.close_connection = True

    def raw_reply(self, path):
        return self.model.knobs()["raw_replies"].get(path)

    def apply_fault(self, fault, content_type):
        """Acts out a fault; True when the request has been answered."""
        if not fault:
            return False
        if fault.startswith("slow:"):
            time.sleep(int(fault[5:]) / 1000)
            return False
        if fault == "drop":
            self.drop()
        elif fault.startswith("status"):
            self.reply(int(fault[6:]), "text/html; charset=utf-8",
                       f"<html><body>{fault[6:]}</body></html>")
        elif fault == "empty":
            self.reply(200, content_type, b"")
        elif fault == "malformed":
            self.reply(200, content_type, b'{"code":0,"data":{"photo_list":[{')
        else:
            return False
        return True


class LoginHandler(DemoHandler):
    """login.sina.com.cn: QR codes, their states and the sign-in."""
    role = "login"

    def callback_reply(self, value, raw=None):
        callback = self.query.get("callback", "STK_0")
        body = raw if raw is not None else \
            f"window.{callback} && {callback}({service_json(value)});"
        self.reply(200, "application/javascript; charset=utf-8", body)

    def route(self, path):
        raw = self.raw_reply(path)
        if path == "/sso/qrcode/image":
            qrid = self.model.new_qr()
            image = (f"//{self.host_of('image')}/qrcode/{qrid}.png"
                     f"?size=180&qrid={qrid}")
            self.callback_reply({"retcode": 20000000, "msg": "succ",
                                 "data": {"qrid": qrid, "image": image}}, raw)
        elif path == "/sso/qrcode/check":
            code, msg, alt, script_raw = self.model.check(
                self.query.get("qrid", ""))
            if script_raw is not None:
                self.callback_reply(None, script_raw)
                return
            data = {"alt": alt} if alt else None
            self.callback_reply({"retcode": code, "msg": msg, "data": data},
                                raw)
        elif path == "/sso/login.php":
            self.sign_in(raw)
        elif path == "/control/confirm":
            count = self.model.confirm_pending()
            self.reply(200, "application/json", service_json(
                {"confirmed": count}))
        elif path in ("/signin", "/crossdomain2.php"):
            self.reply(200, "text/html; charset=utf-8",
                       "<html><head><title>登录 - 新浪微博</title></head>"
                       "<body>请先登录</body></html>")
        else:
            super().route(path)

    def sign_in(self, raw):
        knobs = self.model.knobs()
        ticket = self.model.redeem_alt(self.query.get("alt", ""))
        if ticket is None:
            self.callback_reply({"retcode": "101",
                                 "reason": "登录名或密码错误"}, raw)
            return
        account = knobs["account"]
        main, login = self.host_of("main"), self.host_of("login")
        album = self.host_of("album")
        urls = [
            f"https://{main}/ajaxlogin?ticket={ticket}&ssosavestate=1",
            f"https://{login}/crossdomain2.php?action=login&r=1",
            f"https://{album}/sso/crossdomain?action=login&savestate=1",
            f"{knobs['cross_domain_scheme']}://{main}/wbsso/login"
            f"?ticket={ticket}&ssosavestate=1",
        ]
        self.callback_reply({"retcode": "0", "uid": account["uid"],
                             "nick": account["nick"],
                             "crossDomainUrlList": urls}, raw)


class MainHandler(DemoHandler):
    """weibo.com: the cookie-setting sign-in address and the pages."""
    role = "main"

    def redirect_to_login(self):
        target = f"https://{self.host_of('login')}/signin?r=" + \
            urllib.parse.quote(self.path, safe="")
        self.reply(302, "text/html; charset=utf-8", "", [("Location", target)])

    def page(self, configs, title):
        script = "".join("$CONFIG['%s']='%s';" % (k, v.replace("'", "\\'"))
                         for k, v in configs)
        return (f"<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                f"<title>{title}</title><script type=\"text/javascript\">"
                f"var $CONFIG = {{}};\n{script}\n$CONFIG['lang']='zh-cn';"
                f"</script></head><body><div class=\"WB_frame\"></div>"
                f"</body></html>")

    def route(self, path):
        knobs = self.model.knobs()
        target = knobs["redirects"].get(path)
        if target is not None:
            for role in ("login", "main", "album", "image"):
                target = target.replace("{" + role + "}", self.host_of(role))
            self.reply(302, "text/html; charset=utf-8", "",
                       [("Location", target)])
            return
        if path == "/wbsso/login":
            self.cross_domain_sign_in()
            return
        if path == "/ajaxlogin":
            self.reply(200, "text/html; charset=utf-8", "<html></html>")
            return
        uid = self.model.session_uid(self.headers.get("Cookie"))
        if uid is None:
            self.redirect_to_login()
            return
        raw = self.raw_reply(path)
        if raw is not None:
            self.reply(200, "text/html; charset=utf-8", raw)
            return
        account, owner = knobs["account"], knobs["owner"]
        if path == "/":
            avatar = f"//{self.host_of('image')}/avatar/180/{account['uid']}.png"
            self.reply(200, "text/html; charset=utf-8", self.page(
                [("uid", account["uid"]), ("nick", account["nick"]),
                 ("avatar_large", avatar), ("islogin", "1")],
                "我的首页 微博-随时随地发现新鲜事"))
        elif path in (f"/u/{owner['uid']}", f"/{owner['uid']}"):
            self.reply(200, "text/html; charset=utf-8", self.page(
                [("uid", account["uid"]), ("oid", owner["uid"]),
                 ("onick", owner["nick"]), ("page_id", "100505" +
                                            owner["uid"])],
                f"{owner['nick']}的微博_微博"))
        else:
            super().route(path)

    def cross_domain_sign_in(self):
        cookies = self.model.redeem_ticket(self.query.get("ticket", ""))
        callback = self.query.get("callback", "sinaSSOController.doCrossDomainCallBack")
        if cookies is None:
            self.reply(200, "text/html; charset=utf-8",
                       f"{callback}({service_json({'result': False})});")
            return
        sub, subp = cookies
        host = self.host_of("main").split(":")[0]
        expires = time.strftime("%a, %d-%b-%Y %H:%M:%S GMT",
                                time.gmtime(time.time() + 30 * 86400))
        headers = [
            ("Set-Cookie", f"SUB={sub}; expires={expires}; path=/; "
                           f"domain={host}; httponly"),
            ("Set-Cookie", f"SUBP={subp}; expires={expires}; path=/; "
                           f"domain={host}"),
            ("Set-Cookie", f"ALF={int(time.time()) + 30 * 86400}; "
                           f"expires={expires}; path=/; domain={host}"),
        ]
        self.reply(200, "text/html; charset=utf-8",
                   f"{callback}({service_json({'result': True})});", headers)


class AlbumHandler(DemoHandler):
    """photo.weibo.com: the album list, photo pages and liked photos."""
    role = "album"
    json_type = "application/json; charset=utf-8"

    def route(self, path):
        if path == "/sso/crossdomain":
            self.reply(200, "text/html; charset=utf-8", "<html></html>")
            return
        if self.model.session_uid(self.headers.get("Cookie")) is None:
            self.reply(200, self.json_type, service_json(
                {"code": "100001", "msg": "请先登录", "data": None}))
            return
        raw = self.raw_reply(path)
        if raw is not None:
            self.reply(200, self.json_type, raw)
            return
        if path == "/albums/get_all":
            self.album_list()
        elif path == "/photos/get_all":
            self.photo_page()
        elif path == "/likes/get_photos":
            self.likes_page()
        else:
            super().route(path)

    def owner_matches(self):
        return self.query.get("uid") == self.model.knobs()["owner"]["uid"]

    def error(self, code, msg):
        self.reply(200, self.json_type, service_json(
            {"code": code, "result": False, "msg": msg, "data": None}))

    def number(self, name, default):
        try:
            return int(self.query.get(name, default))
        except ValueError:
            return default

    def album_list(self):
        if not self.owner_matches():
            self.error("100010", "用户不存在")
            return
        self.reply(200, self.json_type, replies.album_list(
            self.model, self.number("page", 1), self.number("count", 20)))

    def photo_page(self):
        albums, _ = self.model.albums()
        album_id = self.query.get("album_id", "")
        album = next((a for a in albums if a["album_id"] == album_id), None)
        if not self.owner_matches() or album is None:
            self.error("100010", "相册不存在")
            return
        if self.query.get("type") != str(album["type"]):
            self.error("100011", "相册类型错误")
            return
        page = self.number("page", 1)
        fault = self.model.knobs()["page_faults"].get(f"{album_id}:{page}")
        if self.apply_fault(fault, self.json_type):
            return
        self.reply(200, self.json_type, replies.photo_page(
            self.model, album, page, self.number("count", 32)))

    def likes_page(self):
        if not self.owner_matches():
            self.error("100010", "用户不存在")
            return
        page = self.number("page", 1)
        fault = self.model.knobs()["page_faults"].get(f"likes:{page}")
        if self.apply_fault(fault, self.json_type):
            return
        self.reply(200, self.json_type, replies.likes_page(
            self.model, page, self.number("count", 20)))


class ImageHandler(DemoHandler):
    """The image hosts: QR codes, avatars and photos in every size."""
    role = "image"

    def route(self, path):
        parts = path.strip("/").split("/")
        if len(parts) == 2 and parts[0] == "qrcode":
            self.reply(200, "image/png", png_image.qr_code(parts[1]))
        elif len(parts) == 3 and parts[0] == "avatar":
            self.reply(200, "image/png", png_image.avatar(parts[2]))
        elif len(parts) >= 2 and parts[0] in png_image.PHOTO_DIMENSIONS:
            self.photo(parts[0], "/".join(parts[1:]))
        else:
            super().route(path)

    def photo(self, segment, name):
        knobs = self.model.knobs()
        if name not in self.model.all_photo_names():
            super().route(name)
            return
        if fault_knobs.photo_fault(self, segment, name):
            return
        if knobs["photo_delay_ms"]:
            time.sleep(knobs["photo_delay_ms"] / 1000)
        fault = knobs["photo_faults"].get(name) or ""
        picture = self.server.photos.get(name, segment, knobs["photo_bytes"])
        if fault == "html200":
            self.reply(200, "text/html; charset=utf-8",
                       "<html><body>出错了</body></html>")
        elif fault == "untyped":
            self.reply(200, None, picture)
        elif fault == "script":
            self.reply(200, "image/png", b"#!/bin/sh\necho ran\n")
        elif fault == "short":
            self.send_head(200, "image/png", len(picture))
            self.wfile.write(picture[:len(picture) // 2])
            self.drop()
        elif fault == "stall":
            self.model.mark_held(name)
            self.hold()
        elif fault.startswith("drip:"):
            self.send_head(200, "image/png", len(picture))
            self.wfile.flush()
            self.model.mark_held(name)
            self.drip(picture, int(fault[5:]) / 1000)
        elif not self.apply_fault(fault, "image/png"):
            self.reply(200, "image/png", picture)

    def hold(self):
        """Answers nothing until the client goes away."""
        self.close_connection = True
        try:
            while self.connection.recv(1024):
                pass
        except OSError:
            pass

    def drip(self, body, pause):
        """One byte of the body per pause, until the client goes away."""
        self.close_connection = True
        try:
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(pause)
        except OSError:
            pass
