#!/usr/bin/env python3
"""The reference for the site scraper benchmarks: Python's re cutting the same
Tanglebrook page into the same reply (fields between markers, the row or
chapter pattern, every value Base64 of its GBK bytes, the JSON text).

    site_scrapers_reference.py book|search PAGE_FILE ITERATIONS

prints the nanoseconds one cut takes, averaged over the iterations.
"""

import base64
import json
import re
import sys
import time

BASE = "https://www.tanglebrook.example"
ROW = re.compile(r'<tr id="nr">[\s\S]*?f="(.*?)">(.*?)</a>[\s\S]*?k">(.*?)</a>[\s\S]*?">(.*?)</td>'
                 r'[\s\S]*?">(\d*)</td>[\s\S]*?"center">(.*?)</td>', re.I | re.M)
CHAPTER = re.compile(r'<li class="chapter"><a href="(.*?)">(.*?)</a></li>', re.I | re.M)


def between(text, start, end):
    i = text.find(start)
    if i < 0:
        return ""
    i += len(start)
    j = text.find(end, i)
    return "" if j < 0 else text[i:j]


def enc(text):
    return base64.b64encode(text.encode("gbk", "replace")).decode()


def book(body):
    text = body.split(b"\0", 1)[0].decode("gbk", "replace")
    name = between(text, "<h1>", "</h1>")
    reply = {"Success": "Turn", "Name": enc(name),
             "Author": enc(between(text, "<p>作&nbsp;&nbsp;&nbsp;&nbsp;者：", "</p>")),
             "Stats": enc("——"), "Type": "",
             "Introduction": enc(between(text, '<div id="intro">\n\t\t\t\t\t<p>', "</p>")),
             "Url": enc(BASE + "/book/1003/"),
             "Time": enc(between(text, "<p>最后更新：", "</p>")), "PicUrl": ""}
    chapters = {}
    for i, m in enumerate(CHAPTER.finditer(text), 1):
        chapters[str(i)] = {"Title": enc(m.group(2)), "Url": enc(BASE + m.group(1))}
    reply["Chapter"] = chapters
    return json.dumps(reply, ensure_ascii=False, separators=(",", ":"))


def search(body):
    text = body.split(b"\0", 1)[0].decode("gbk", "replace")
    pages = int(between(text, 'class="last">', "</a>") or 0)
    rows = {}
    for i, m in enumerate(ROW.finditer(text), 1):
        rows[str(i)] = {"Name": enc(m.group(2)), "Author": enc(m.group(4)), "Stats": "",
                        "Type": enc(m.group(6)), "Introduction": enc("点击查看"),
                        "Url": enc(m.group(1)), "Time": enc(m.group(5)), "PicUrl": "",
                        "LastChapter": enc(m.group(3))}
    return json.dumps({"Return": 1, "TNOfPages": pages, "Book": rows}, separators=(",", ":"))


def main():
    kind, path, iterations = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(path, "rb") as f:
        body = f.read()
    cut = book if kind == "book" else search
    cut(body)
    start = time.perf_counter_ns()
    for _ in range(iterations):
        cut(body)
    print((time.perf_counter_ns() - start) / iterations)


if __name__ == "__main__":
    main()
