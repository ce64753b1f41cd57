"""The pages of the three local sites, rendered from the sample library.

Tanglebrook and Fernquill serve GBK pages, Ashgrove UTF-8 pages. The page
shapes are what the plug-ins' markers and patterns cut from, so a change here
is a change of the sites the plug-ins were written against.
"""

import base64
import html
import os
import re
import urllib.parse

import sample_library as lib

COVER_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "covers")

TANGLEBROOK = "www.tanglebrook.example"
FERNQUILL = "www.fernquill.example"
FERNQUILL_IMG = "img.fernquill.example"
ASHGROVE = ("www.ashgrove.example", "m.ashgrove.example", "read.ashgrove.example")
ASHGROVE_BASE = "read.ashgrove.example"
HOSTS = (TANGLEBROOK, FERNQUILL, FERNQUILL_IMG) + ASHGROVE

PAGE_SIZE = 20

# Fernquill pastes these into every chapter; the plug-in strips them again.
FERNQUILL_AD = ("<div class='gad2'><script type='text/javascript'>try{mad1();} catch(ex){}"
                "</script></div>")
FERNQUILL_NOTICE = "你正在阅读,如有错误,请及时联系我们纠正！"


def tanglebrook_id(book):
    return 1000 + book.number


def fernquill_id(book):
    return 5000 + book.number


def ashgrove_id(book):
    return 3000 + book.number


def ashgrove_path(book):
    i = ashgrove_id(book)
    return "/%d_%d/" % (i // 1000, i)


def cover_bytes(book):
    with open(os.path.join(COVER_DIR, book.cover), "rb") as f:
        return f.read()


def cover_type(book):
    return "image/png" if book.cover.endswith(".png") else "image/jpeg"


def cover_ext(book):
    return book.cover.rsplit(".", 1)[1]


class Page:
    def __init__(self, status, body, content_type="text/html"):
        self.status = status
        self.body = body
        self.content_type = content_type


def _html(status, text, charset):
    return Page(status, text.encode(charset, "replace"), "text/html; charset=" + charset)


def not_found(charset="utf-8"):
    return _html(404, "<html><head><title>404 Not Found</title></head>"
                 "<body><h2>404 Not Found</h2></body></html>", charset)


def _book_by(id_func, value):
    try:
        value = int(value)
    except ValueError:
        return None
    for b in lib.BOOKS:
        if id_func(b) == value:
            return b
    return None


def _query(query, charset):
    """The query's values, percent-decoded in the site's charset; None when
    the bytes are not text in that charset."""
    try:
        return urllib.parse.parse_qs(query, keep_blank_values=True, encoding=charset,
                                     errors="strict")
    except UnicodeDecodeError:
        return None


def _page_number(values, key):
    try:
        return max(1, int(values.get(key, ["1"])[0]))
    except ValueError:
        return 1


def _keyword_results(values, key):
    if values is None:
        return []
    return lib.search(values.get(key, [""])[0])


# ---------------------------------------------------------------- Tanglebrook

def _tb_search(query):
    values = _query(query, "gbk")
    found = _keyword_results(values, "searchkey")
    page = _page_number(values or {}, "page")
    base = "https://" + TANGLEBROOK
    out = ['<!DOCTYPE html>\n<html><head><meta http-equiv="Content-Type" '
           'content="text/html; charset=gbk" /><title>搜索结果 - Tanglebrook</title></head>\n'
           '<body>\n<div id="main">\n']
    if not found:
        out.append('<div class="blocknote">没有找到符合条件的小说，请换个关键字再试。</div>\n'
                   '</div></body></html>\n')
        return _html(200, "".join(out), "gbk")
    pages = (len(found) + PAGE_SIZE - 1) // PAGE_SIZE
    out.append('<table class="grid" width="100%" align="center">\n<caption>搜索结果</caption>\n'
               '<tr><th>文章名称</th><th>最新章节</th><th>作者</th><th>更新</th><th>类别</th></tr>\n')
    for b in found[(page - 1) * PAGE_SIZE:page * PAGE_SIZE]:
        bid = tanglebrook_id(b)
        stamp = {"s": str(b.epoch_seconds()), "ms": str(b.epoch_seconds() * 1000 + 250),
                 "": ""}[b.stamp_kind]
        out.append('<tr id="nr">\n'
                   '<td class="odd"><a href="%s/book/%d/">%s</a></td>\n'
                   '<td class="even"><a href="%s/book/%d/%d.html" target="_blank">%s</a></td>\n'
                   '<td class="odd">%s</td>\n'
                   '<td class="even">%s</td>\n'
                   '<td class="odd" align="center">%s</td>\n'
                   '</tr>\n' % (base, bid, b.name, base, bid, b.chapter_count, b.latest_title(),
                                b.author, stamp, b.genre))
    link = "/modules/article/search.php?" + query.split("&page=")[0] + "&page="
    out.append('</table>\n<div class="pages"><div class="pagelink" id="pagelink">'
               '<em id="pagestats">%d/%d</em><a href="%s1" class="first">1</a>'
               '<a href="%s%d" class="next">&gt;</a><a href="%s%d" class="last">%d</a>'
               '</div></div>\n</div></body></html>\n'
               % (page, pages, link, link, min(page + 1, pages), link, pages, pages))
    return _html(200, "".join(out), "gbk")


def _tb_book(book):
    bid = tanglebrook_id(book)
    out = ['<!DOCTYPE html>\n<html><head><meta http-equiv="Content-Type" '
           'content="text/html; charset=gbk" /><title>%s - Tanglebrook</title></head>\n<body>\n'
           % book.name,
           '<div id="maininfo">\n<div id="info">\n<h1>%s</h1>\n' % book.name,
           '<p>作&nbsp;&nbsp;&nbsp;&nbsp;者：%s</p>\n' % book.author,
           '<p>动&nbsp;&nbsp;&nbsp;&nbsp;作：<a href="#">加入书架</a></p>\n',
           '<p>最后更新：%s</p>\n' % book.updated_text(),
           '<p>最新章节：<a href="/book/%d/%d.html">%s</a></p>\n</div>\n'
           % (bid, book.chapter_count, book.latest_title()),
           '<div id="intro">\n\t\t\t\t\t<p>%s</p>\n</div>\n</div>\n' % book.intro,
           "<div id=\"fmimg\"><img alt='%s' src='/files/article/image/%ds.%s' width='120' "
           "height='150' /></div>\n" % (book.name, bid, cover_ext(book)),
           '<div id="list"><dl>\n<dt>《%s》正文</dt>\n' % book.name]
    for n in range(1, book.chapter_count + 1):
        out.append('<li class="chapter"><a href="/book/%d/%d.html">%s</a></li>\n'
                   % (bid, n, book.chapter_title(n)))
    out.append('</dl></div>\n</body></html>\n')
    return _html(200, "".join(out), "gbk")


def _tb_chapter(book, n):
    body = "<br />\r\n<br />\r\n".join("&nbsp;&nbsp;&nbsp;&nbsp;" + p for p in book.paragraphs(n))
    text = ('<!DOCTYPE html>\n<html><head><meta http-equiv="Content-Type" '
            'content="text/html; charset=gbk" /><title>%s</title></head>\n<body>\n'
            '<div class="bookname"><h1>%s</h1></div>\n'
            '<div id="content">%s</div>\n'
            '<div class="bottem"><a href="/book/%d/">目录</a></div>\n</body></html>\n'
            % (book.chapter_title(n), book.chapter_title(n), body, tanglebrook_id(book)))
    return _html(200, text, "gbk")


def tanglebrook(path, query):
    if path == "/modules/article/search.php":
        return _tb_search(query)
    m = re.fullmatch(r"/book/(\d+)/", path)
    if m and _book_by(tanglebrook_id, m.group(1)):
        return _tb_book(_book_by(tanglebrook_id, m.group(1)))
    m = re.fullmatch(r"/book/(\d+)/(\d+)\.html", path)
    if m:
        book = _book_by(tanglebrook_id, m.group(1))
        if book and 1 <= int(m.group(2)) <= book.chapter_count:
            return _tb_chapter(book, int(m.group(2)))
    m = re.fullmatch(r"/files/article/image/(\d+)s\.(jpg|png)", path)
    if m:
        book = _book_by(tanglebrook_id, m.group(1))
        if book and cover_ext(book) == m.group(2):
            return Page(200, cover_bytes(book), cover_type(book))
    return not_found("gbk")


# ------------------------------------------------------------------ Fernquill

def fernquill_cover_address(book):
    return "https://%s/pic/%d.%s" % (FERNQUILL_IMG, fernquill_id(book), cover_ext(book))


def _fq_search(query):
    values = _query(query, "utf-8")
    found = _keyword_results(values, "keyword")
    page = _page_number(values or {}, "pn")
    out = ['<!DOCTYPE html>\n<html><head><meta charset="gbk"/><title>搜索 - Fernquill</title>\n'
           '<link rel="stylesheet" href="/css/site.css"/></head>\n<body>\n'
           '<div class="search-result">\n<ul class="list">\n']
    for b in found[(page - 1) * PAGE_SIZE:page * PAGE_SIZE]:
        bid = fernquill_id(b)
        out.append('<li>\n'
                   '<span class="s1"><i class="blue">%s</i></span>\n'
                   '<span class="s2"><a href="/xs/%d/index.html">%s</a></span>\n'
                   '<span class="s3"><a href="/book/%d/%d.html">%s</a></span>\n'
                   '<div class="s4">%s</div>\n'
                   '<div class="s5"><span class="time">%s</span></div>\n'
                   '</li>\n' % (b.genre, bid, b.name, bid, b.chapter_count, b.latest_title(),
                                b.author, b.updated.strftime("%Y-%m-%d %H:%M")))
    out.append('</ul>\n</div>\n<div class="pages">\n')
    pages = (len(found) + PAGE_SIZE - 1) // PAGE_SIZE
    link = "/search.htm?" + query.split("&pn=")[0] + "&pn="
    for p in range(1, pages + 1):
        cur = ' class="cur"' if p == page else ""
        out.append('<a href="%s%d"%s>%d</a>\n' % (link, p, cur, p))
    if page < pages:
        out.append('<a href="%s%d">下一页</a>\n' % (link, page + 1))
    out.append('</div>\n</body></html>\n')
    return _html(200, "".join(out), "gbk")


def _fq_index(book):
    bid = fernquill_id(book)
    base = "https://" + FERNQUILL
    if book.number % 2:
        # Most books hide the real cover address in Base64 behind the cover host.
        image = "http://%s/cover/%s" % (
            FERNQUILL_IMG, base64.b64encode(fernquill_cover_address(book).encode()).decode())
    else:
        image = fernquill_cover_address(book)
    meta = [("og:type", "novel"), ("og:title", book.name), ("og:description", book.intro),
            ("og:image", image), ("og:novel:category", book.genre),
            ("og:novel:author", book.author), ("og:novel:book_name", book.name),
            ("og:novel:read_url", "%s/book/%d" % (base, bid)), ("og:novel:status", book.status),
            ("og:novel:update_time", book.updated_text()),
            ("og:novel:latest_chapter_name", book.latest_title()),
            ("og:novel:latest_chapter_url", "%s/book/%d/%d.html" % (base, bid, book.chapter_count))]
    out = ['<!DOCTYPE html>\n<html><head><meta charset="gbk"/><title>%s - Fernquill</title>\n'
           % book.name]
    out += ['<meta property="%s" content="%s"/>\n' % kv for kv in meta]
    out.append('</head>\n<body>\n<div class="book-info">\n<h1>%s</h1>\n<ul class="info">\n'
               '<li>作者：%s</li>\n<li>类别：%s</li>\n<li>写作进度：%s</li>\n'
               '<li>更新时间：%s</li>\n</ul>\n<p class="intro">%s</p>\n'
               '<a class="read" href="/book/%d/">章节目录</a>\n</div>\n</body></html>\n'
               % (book.name, book.author, book.genre, book.status, book.updated_text(),
                  book.intro, bid))
    return _html(200, "".join(out), "gbk")


def _fq_list(book):
    bid = fernquill_id(book)
    out = ['<!DOCTYPE html>\n<html><head><meta charset="gbk"/><title>%s 章节目录</title></head>\n'
           '<body>\n<div class="catalog">\n<h2>%s</h2>\n<ul>\n' % (book.name, book.name)]
    for n in range(1, book.chapter_count + 1):
        out.append('<li ><a href="/book/%d/%d.html">%s</a></li>\n' % (bid, n, book.chapter_title(n)))
    out.append('</ul>\n</div>\n</body></html>\n')
    return _html(200, "".join(out), "gbk")


def _fq_chapter(book, n):
    paras = book.paragraphs(n)
    parts = ["\t\u3000\u3000" + p for p in paras]
    parts.insert(1, FERNQUILL_AD)
    body = "<br/><br/>\r\n".join(parts[:2]) + "\r\n" + "<br/><br/>\r\n".join(parts[2:])
    text = ('<!DOCTYPE html>\n<html><head><meta charset="gbk"/><title>%s</title></head>\n<body>\n'
            '<div class="title"><h1>%s</h1></div>\n'
            '<div id="txtContent">\r\n%s\r\n%s\r\n</div>\n'
            '<div class="nav"><a href="/book/%d/">目录</a></div>\n</body></html>\n'
            % (book.chapter_title(n), book.chapter_title(n), body, FERNQUILL_NOTICE,
               fernquill_id(book)))
    return _html(200, text, "gbk")


def fernquill(path, query):
    if path == "/search.htm":
        return _fq_search(query)
    m = re.fullmatch(r"/xs/(\d+)/index\.html", path)
    if m and _book_by(fernquill_id, m.group(1)):
        return _fq_index(_book_by(fernquill_id, m.group(1)))
    m = re.fullmatch(r"/book/(\d+)/", path)
    if m and _book_by(fernquill_id, m.group(1)):
        return _fq_list(_book_by(fernquill_id, m.group(1)))
    m = re.fullmatch(r"/book/(\d+)/(\d+)\.html", path)
    if m:
        book = _book_by(fernquill_id, m.group(1))
        if book and 1 <= int(m.group(2)) <= book.chapter_count:
            return _fq_chapter(book, int(m.group(2)))
    return not_found("gbk")


def fernquill_img(path, query):
    m = re.fullmatch(r"/pic/(\d+)\.(jpg|png)", path)
    if m:
        book = _book_by(fernquill_id, m.group(1))
        if book and cover_ext(book) == m.group(2):
            return Page(200, cover_bytes(book), cover_type(book))
    m = re.fullmatch(r"/cover/([A-Za-z0-9+/=]+)", path)
    if m:
        try:
            target = base64.b64decode(m.group(1)).decode()
        except ValueError:
            return not_found("gbk")
        parsed = urllib.parse.urlsplit(target)
        if parsed.hostname == FERNQUILL_IMG and parsed.path.startswith("/pic/"):
            return fernquill_img(parsed.path, "")
    return not_found("gbk")


# ------------------------------------------------------------------- Ashgrove

def _ag_search(query):
    values = _query(query, "utf-8")
    found = _keyword_results(values, "keyword")
    page = _page_number(values or {}, "page")
    base = "https://" + ASHGROVE_BASE
    out = ['<!DOCTYPE html>\n<html><head><meta charset="utf-8"/><title>搜索结果 - Ashgrove</title>'
           '</head>\n<body>\n<div class="search-result-list">\n']
    if not found:
        out.append('<div class="search-result-none">没有找到相关的小说。</div>\n')
    for b in found[(page - 1) * PAGE_SIZE:page * PAGE_SIZE]:
        book_url = base + ashgrove_path(b)
        intro = b.intro.replace("。", "。\n", 1).rstrip("\n")
        out.append(
            '<div class="result-item result-game-item">\n'
            '  <div class="result-game-item-pic">\n'
            '    <a cpos="img" href="%s" class="result-game-item-pic-link" target="_blank">\n'
            '      <img src="%s/files/cover/%d.%s" class="result-game-item-pic-link-img" '
            'alt="%s" />\n'
            '    </a>\n  </div>\n'
            '  <div class="result-game-item-detail">\n'
            '    <h3 class="result-item-title result-game-item-title">\n'
            '      <a cpos="title" href="%s" title="%s" class="result-game-item-title-link" '
            'target="_blank">%s</a>\n    </h3>\n'
            '    <p class="result-game-item-desc">%s</p>\n'
            '    <div class="result-game-item-info">\n'
            '      <p class="result-game-item-info-tag">\n'
            '        <span class="result-game-item-info-tag-label">作者：</span>\n'
            '        <span>\n          %s\n        </span>\n      </p>\n'
            '      <p class="result-game-item-info-tag">\n'
            '        <span class="result-game-item-info-tag-label">类型：</span>\n'
            '        <span class="result-game-item-info-tag-title">%s</span>\n      </p>\n'
            '      <p class="result-game-item-info-tag">\n'
            '        <span class="result-game-item-info-tag-label">更新时间：</span>\n'
            '        <span class="result-game-item-info-tag-title">%s</span>\n      </p>\n'
            '      <p class="result-game-item-info-tag">\n'
            '        <span class="result-game-item-info-tag-label">最新章节：</span>\n'
            '        <a cpos="newchapter" href="%s%d.html" class="result-game-item-info-tag-item" '
            'target="_blank">%s</a>\n      </p>\n'
            '    </div>\n  </div>\n</div>\n'
            % (book_url, base, ashgrove_id(b), cover_ext(b), b.name, book_url, b.name, b.name,
               intro, b.author, b.genre, b.updated.strftime("%Y-%m-%d"), book_url,
               b.chapter_count, b.latest_title()))
    out.append('</div>\n</body></html>\n')
    return _html(200, "".join(out), "utf-8")


def _ag_book(book, host):
    path = ashgrove_path(book)
    meta = [("og:type", "novel"), ("og:title", book.name), ("og:description", book.intro),
            ("og:image", "https://%s/files/cover/%d.%s" % (host, ashgrove_id(book),
                                                           cover_ext(book))),
            ("og:novel:category", book.genre), ("og:novel:author", book.author),
            ("og:novel:book_name", book.name), ("og:novel:read_url", "https://%s%s" % (host, path)),
            ("og:novel:status", book.status), ("og:novel:update_time", book.updated_text()),
            ("og:novel:latest_chapter_name", book.latest_title()),
            ("og:novel:latest_chapter_url", "https://%s%s%d.html" % (host, path,
                                                                     book.chapter_count))]
    out = ['<!DOCTYPE html>\n<html><head><meta charset="utf-8"/><title>%s - Ashgrove</title>\n'
           % book.name]
    out += ['<meta property="%s" content="%s"/>\n' % (k, html.escape(v, quote=False))
            for k, v in meta]
    out.append('</head>\n<body>\n<div id="info"><h1>%s</h1><p>作者：%s</p></div>\n'
               '<div id="list">\n<dl>\n<dt>《%s》正文</dt>\n' % (book.name, book.author, book.name))
    for n in range(1, book.chapter_count + 1):
        extra = ' class="empty"' if n % 7 == 0 else ""
        out.append('<dd><a href="%s%d.html"%s>%s</a></dd>\n'
                   % (path, n, extra, book.chapter_title(n)))
    out.append('</dl>\n</div>\n</body></html>\n')
    return _html(200, "".join(out), "utf-8")


def _ag_chapter(book, n):
    body = "<br/><br/>".join("\t&nbsp;&nbsp;&nbsp;&nbsp;" + p for p in book.paragraphs(n))
    if n % 2:
        # Odd chapters carry a byte-order mark in front and a stray ";" behind,
        # as pages pasted from another editor do.
        body = "\ufeff" + body + ";"
    text = ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"/><title>%s</title></head>\n'
            '<body>\n\t<div class="bookname">\n\t\t<h1>%s</h1>\n\t</div>\n'
            '\t<div id="content">%s</div>\n</body></html>\n'
            % (book.chapter_title(n), book.chapter_title(n), body))
    return _html(200, text, "utf-8")


def ashgrove(host, path, query):
    if path == "/search.php":
        return _ag_search(query)
    m = re.fullmatch(r"/(\d+)_(\d+)/", path)
    if m:
        book = _book_by(ashgrove_id, m.group(2))
        if book and path == ashgrove_path(book):
            return _ag_book(book, host)
    m = re.fullmatch(r"(/\d+_\d+/)(\d+)\.html", path)
    if m:
        book = _book_by(ashgrove_id, m.group(1).split("_")[1].strip("/"))
        if book and m.group(1) == ashgrove_path(book) and 1 <= int(m.group(2)) <= book.chapter_count:
            return _ag_chapter(book, int(m.group(2)))
    m = re.fullmatch(r"/files/cover/(\d+)\.(jpg|png)", path)
    if m:
        book = _book_by(ashgrove_id, m.group(1))
        if book and cover_ext(book) == m.group(2):
            return Page(200, cover_bytes(book), cover_type(book))
    return not_found()


def render(host, target):
    """The page for a request target (path and query) on a site host, or None
    when the host is not one of the local sites."""
    host = host.lower()
    path, _, query = target.partition("?")
    if host == TANGLEBROOK:
        return tanglebrook(path, query)
    if host == FERNQUILL:
        return fernquill(path, query)
    if host == FERNQUILL_IMG:
        return fernquill_img(path, query)
    if host in ASHGROVE:
        return ashgrove(host, path, query)
    return None
