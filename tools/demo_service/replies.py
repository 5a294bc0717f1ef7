"""The album host's reply bodies, shared by its handler and by the export
that lets another web server answer for it (the benchmark's nginx)."""

import json
import os


def service_json(value):
    """JSON text as the service writes it: \\u escapes and "\\/"."""
    return json.dumps(value, ensure_ascii=True,
                      separators=(",", ":")).replace("/", "\\/")


def page_of(photos, page, count):
    if page < 1 or count < 1:
        return []
    return photos[(page - 1) * count:page * count]


def listed_albums(model):
    """The album list's entries, made once per knob state: a list of many
    thousand albums is asked for page by page."""
    def make():
        albums, _ = model.albums()
        owner = model.knobs()["owner"]["uid"]
        listed = []
        for album in albums:
            photos = album["count"] if album["count"] is not None else \
                len(album["photos"])
            cover = album["photos"][0] if album["photos"] else None
            counts = {"photos": photos, "likes": 0, "comments": 0,
                      "retweets": 0}
            if album["count_missing"]:
                del counts["photos"]
            listed.append({
                "album_id": album["album_id"], "uid": owner,
                "caption": album["caption"], "type": album["type"],
                "count": counts,
                "cover_pic": (f"{cover['pic_host']}/thumb300/"
                              f"{cover['pic_name']}") if cover else "",
                "created_at": album["created_at"],
                "updated_at_int": 1518144634,
                "description": "", "is_private": False,
            })
        return listed
    return model.reply(("listed",), make)


def album_list(model, page, count):
    """A page of the album list; `album_page_size` in the knobs overrides
    the count asked for (a service that sends a long list at once)."""
    count = int(model.knobs().get("album_page_size") or count)

    def make():
        listed = listed_albums(model)
        return service_json({"code": 0, "result": True, "data": {
            "total": len(listed), "album_list": page_of(listed, page, count)}})
    return model.reply(("albums", page, count), make)


def photo_page(model, album, page, count):
    return model.reply(("photos", album["album_id"], page, count),
                       lambda: service_json({"code": 0, "result": True, "data": {
                           "album_id": album["album_id"],
                           "total": len(album["photos"]),
                           "photo_list": page_of(album["photos"], page,
                                                 count)}}))


def likes_page(model, page, count):
    _, likes = model.albums()
    return model.reply(("likes", page, count),
                       lambda: service_json({"code": 0, "result": True, "data": {
                           "total": len(likes),
                           "photos_list": page_of(likes, page, count)}}))


def export(model, root):
    """Writes the replies that the program asks for beneath `root`/album:
    albums-<uid>-1-20.json, photos-<album_id>-<page>-32.json and
    likes-<uid>-<page>-20.json. Past the last page of an album comes one
    empty page, as the live service answers a program that reads on past
    the count it was told."""
    folder = os.path.join(root, "album")
    os.makedirs(folder, exist_ok=True)
    uid = model.knobs()["owner"]["uid"]
    albums, likes = model.albums()
    bodies = {f"albums-{uid}-1-20.json": album_list(model, 1, 20)}
    for album in albums:
        for page in range(1, (len(album["photos"]) + 31) // 32 + 2):
            bodies[f"photos-{album['album_id']}-{page}-32.json"] = \
                photo_page(model, album, page, 32)
    for page in range(1, (len(likes) + 19) // 20 + 1):
        bodies[f"likes-{uid}-{page}-20.json"] = likes_page(model, page, 20)
    for name, body in bodies.items():
        with open(os.path.join(folder, name), "w", encoding="ascii") as f:
            f.write(body)
