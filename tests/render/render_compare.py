#!/usr/bin/env python3
"""Shows pages and their protected pages in headless Chromium and compares what it shows.

For each page: document.compatMode, document.characterSet, the query that a link (and so a
form) sends for a Chinese character, document.title, and a screenshot at a fixed window size,
pixel by pixel.

  render_compare.py --cli build/cli/mirvane-cli            the fixture table (a CTest test)
  render_compare.py --cli ... --tree /usr/share/doc/x/html  a real tree, protected in a copy
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77
WIDTH, HEIGHT = 800, 900

# Sent to every page: it writes what the browser decided into the DOM that --dump-dom prints.
PROBE = (b"<script>(function(){var a=document.createElement('a');a.href='?q=\\u4e2d';"
         b"document.documentElement.setAttribute('data-probe',document.compatMode+'|'+"
         b"document.characterSet+'|'+a.search+'|'+document.title);})()</script>")

STYLE = (b"<style>body{font:16px sans-serif} table{border:1px solid} td{padding:2px}"
         b" img{border:1px solid red;width:20px;height:20px}</style>")
# A body whose layout differs between the modes: a table's font size, an image's line box,
# a percentage height.
BODY = (b"<div style='height:50%;background:#cde'>half</div>"
        b"<table><tr><td>cell</td></tr></table><div><img alt=''></div><p>TEXT</p>")
FORM = (b"<form action='echo.htm' accept-charset=''><input name=q value='VALUE'>"
        b"<textarea name=t>VALUE</textarea><input type=submit value=Go></form>")

XHTML = (b'<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN"\r\n'
         b'    "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">')
HTML401 = b'<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd">'


def page(doctype, head, text, form=b""):
    return (doctype + b"\r\n<html><head>" + head + b"<title>t</title>" + STYLE + b"</head>\r\n<body>" +
            BODY.replace(b"TEXT", text) + form + PROBE + b"</body></html>\r\n")


ZH_UTF8 = "中文网页".encode("utf-8")
ZH_GBK = "中文网页".encode("gbk")
ZH_PROSE_GBK = ("欢迎光临本站。这里有最新的产品信息和技术文章，请随时与我们联系。"
                "本公司成立于一九九八年，主要从事网站建设与软件开发。").encode("gbk")

# name, bytes, expected probe of the source (compat mode and charset)[, the locale it is
# protected under: C by default]
FIXTURES = [
    ("html5-utf8", page(b"<!DOCTYPE html>", b'<meta charset="utf-8">', ZH_UTF8), "CSS1Compat|UTF-8"),
    ("xhtml10t-1252", page(XHTML, b'<meta http-equiv="Content-Type" content="text/html; '
                           b'charset=iso-8859-1">', "café naïve".encode("cp1252")),
     "CSS1Compat|windows-1252"),
    ("html401strict-gbk", page(HTML401, b'<meta charset="gb2312">', ZH_GBK), "CSS1Compat|GBK"),
    ("none-quirks", page(b"", b'<meta charset="utf-8">', b"quirks"), "BackCompat|UTF-8"),
    ("bom-utf8", b"\xef\xbb\xbf" + page(b"<!DOCTYPE html>", b"", ZH_UTF8), "CSS1Compat|UTF-8"),
    ("undeclared-utf8", page(b"<!DOCTYPE html>", b"", ZH_UTF8), "CSS1Compat|UTF-8"),
    ("undeclared-ascii-form", page(b"<!DOCTYPE html>", b"", b"plain",
                                   FORM.replace(b"VALUE", b"a%b")), "CSS1Compat|windows-1252"),
    ("form-gbk", page(b"<!DOCTYPE html>", b'<meta charset="gbk">', ZH_GBK,
                      FORM.replace(b"VALUE", ZH_GBK)), "CSS1Compat|GBK"),
    # Undeclared legacy pages protected under UTF-8 locales: read in the charset detected
    # from their bytes, as the browser reads the source.
    ("undeclared-gbk-c-utf8", page(b"<!DOCTYPE html>", b"", ZH_PROSE_GBK), "CSS1Compat|GBK",
     "C.UTF-8"),
    ("undeclared-gbk-short-zh-utf8", page(b"<!DOCTYPE html>", b"", ZH_GBK), "CSS1Compat|GBK",
     "zh_CN.UTF-8"),
]

def headed(doctype, head, body=b"<p>TEXT</p>"):
    """A page with its own head: the title and the words for crawlers are the case."""
    return (doctype + b"\r\n<html><head>" + head + STYLE + b"</head>\r\n<body>" + body + PROBE +
            b"</body></html>\r\n")


# The head words that the protected page carries for crawlers: the same title, and nothing
# that shows.
FIXTURES += [
    ("title-words-gbk", headed(b"<!DOCTYPE html>", b'<meta charset="gbk">\r\n<title>' +
                               "中文\r\n  网页 &amp; 标题".encode("gbk") + b"</title>\r\n"
                               b'<meta name="description" content="' +
                               "描述\r\n第二行".encode("gbk") + b'">'
                               b"<META NAME=keywords CONTENT='a, \"b\"'>", ZH_GBK),
     "CSS1Compat|GBK"),
    ("title-lone-cr-1252", headed(b"", b'<meta charset="windows-1252"><title>caf\xe9\rna\xefve &lt;x&gt;</title>',
                                  b"<p>caf\xe9</p>"), "BackCompat|windows-1252"),
    ("title-end-in-comment", headed(b"<!DOCTYPE html>", b'<meta charset="utf-8">'
                                    b"<title>a<!-- </title> -->b</title>"), "CSS1Compat|UTF-8"),
    ("title-after-script", headed(b"<!DOCTYPE html>", b'<meta charset="utf-8"><script>'
                                  b'var t = "<title>no</title>";</script><title>yes</title>'),
     "CSS1Compat|UTF-8"),
    ("title-in-svg-only", headed(b"<!DOCTYPE html>", b'<meta charset="utf-8">',
                                 b"<svg width=20 height=20><title>svg</title>"
                                 b"<rect width=20 height=20 /></svg><p>x</p>"), "CSS1Compat|UTF-8"),
    ("title-in-body", headed(b"<!DOCTYPE html>", b'<meta charset="utf-8">',
                             b"<p>x</p><title>late</title>"), "CSS1Compat|UTF-8"),
]
ECHO = b"<!DOCTYPE html><p>echo</p>"


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def show(browser, path, work):
    """The probe and the screenshot of one page."""
    profile = tempfile.mkdtemp(dir=work, prefix="profile-")
    shot = path + ".png"
    command = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
               "--no-first-run", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--user-data-dir=" + profile, "--hide-scrollbars",
               "--force-device-scale-factor=1", "--window-size=%d,%d" % (WIDTH, HEIGHT),
               "--screenshot=" + shot, "--dump-dom", "file://" + path]
    env = dict(os.environ, LC_ALL="C", LANG="C")
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            timeout=300, env=env)
    shutil.rmtree(profile, ignore_errors=True)
    dom = result.stdout.decode("utf-8", "replace")
    match = re.search(r'data-probe="([^"]*)"', dom)
    return (match.group(1) if match else None), shot


def pixels(png):
    """The rows of an 8-bit PNG as bytes, filters undone."""
    with open(png, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(png + " is not a PNG file")
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", chunk[:10])
            if depth != 8 or colour not in (0, 2, 4, 6):
                raise ValueError(png + ": unsupported PNG format")
            channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += chunk
    raw = zlib.decompress(idat)
    stride, bpp = width * channels, channels
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = row[x - bpp] if x >= bpp else 0
            up = prior[x]
            corner = prior[x - bpp] if x >= bpp else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                row[x] = (row[x] + pred) & 0xFF
        rows.append(bytes(row))
        prior = row
    return (width, height, channels), rows


def same_pixels(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        if fa.read() == fb.read():
            return True
    return pixels(a) == pixels(b)


def compare(browser, source, protected, work, retry=True):
    """None when the two pages show alike, else what differs."""
    probe_source, shot_source = show(browser, source, work)
    probe_protected, shot_protected = show(browser, protected, work)
    if probe_source is None or probe_protected is None:
        return "no probe: %s / %s" % (probe_source, probe_protected)
    if probe_source != probe_protected:
        return "probe %s / %s" % (probe_source, probe_protected)
    if not (os.path.exists(shot_source) and os.path.exists(shot_protected)):
        return "no screenshot"
    if not same_pixels(shot_source, shot_protected):
        # Chromium does not always raster a page the same way twice (an antialiased edge one
        # level apart): a second look at both tells that from a real difference.
        if not retry:
            return "pixels differ"
        again = compare(browser, source, protected, work, retry=False)
        return "pixels differ" if again else "unstable"
    return None


def encode(cli, path, locale="C"):
    env = dict(os.environ, LC_ALL=locale, LANG=locale)
    subprocess.run([cli, "encode", path, path], check=True, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_fixtures(cli, browser, work):
    src, prot = os.path.join(work, "src"), os.path.join(work, "prot")
    os.makedirs(src)
    os.makedirs(prot)
    for folder in (src, prot):
        with open(os.path.join(folder, "echo.htm"), "wb") as f:
            f.write(ECHO)
    jobs = []
    for name, data, expected, *locale in FIXTURES:
        for folder in (src, prot):
            with open(os.path.join(folder, name + ".htm"), "wb") as f:
                f.write(data)
        encode(cli, os.path.join(prot, name + ".htm"), *locale)
        jobs.append((name, expected))
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        futures = {name: pool.submit(show_both, browser, src, prot, name, work)
                   for name, _ in jobs}
        for name, expected in jobs:
            probes, problem = futures[name].result()
            if problem is None and not probes[0].startswith(expected):
                problem = "source probe %s, expected %s" % (probes[0], expected)
            print("%-20s %-40s %s" % (name, probes[0], problem or "same"))
            failures += problem is not None
    return failures


def show_both(browser, src, prot, name, work):
    source, protected = os.path.join(src, name + ".htm"), os.path.join(prot, name + ".htm")
    probe_source, shot_source = show(browser, source, work)
    probe_protected, shot_protected = show(browser, protected, work)
    if probe_source is None or probe_protected is None:
        return (str(probe_source), str(probe_protected)), "no probe"
    if probe_source != probe_protected:
        return (probe_source, probe_protected), "probe differs: " + probe_protected
    if not (os.path.exists(shot_source) and os.path.exists(shot_protected)):
        return (probe_source, probe_protected), "no screenshot"
    if not same_pixels(shot_source, shot_protected):
        return (probe_source, probe_protected), "pixels differ"
    return (probe_source, probe_protected), None


def run_tree(cli, browser, tree, work, limit, every=1):
    """Protects a copy of the tree in place and compares every page (or the first limit)."""
    copy = os.path.join(work, "tree")
    shutil.copytree(tree, copy, symlinks=True)
    pages = sorted(os.path.relpath(os.path.join(d, f), copy)
                   for d, _, files in os.walk(copy) for f in files
                   if f.lower().endswith((".htm", ".html")))
    pages = pages[::every]
    if limit:
        pages = pages[:limit]
    # The probe at each page's end, the same on both sides.
    for page_path in pages:
        with open(os.path.join(copy, page_path), "ab") as f:
            f.write(PROBE)
    protected_copy = os.path.join(work, "protected")
    shutil.copytree(copy, protected_copy, symlinks=True)
    env = dict(os.environ, LC_ALL="C", LANG="C")
    subprocess.run([cli, "encode-folder", protected_copy, "--recursive"], env=env,
                   stdout=subprocess.DEVNULL)
    same, unstable, differ = 0, 0, []
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        results = pool.map(lambda p: (p, compare(browser, os.path.join(copy, p),
                                                 os.path.join(protected_copy, p), work)), pages)
        for page_path, problem in results:
            if problem is None:
                same += 1
            elif problem == "unstable":
                unstable += 1
                print("ALIKE ON A SECOND LOOK %s" % page_path, flush=True)
            else:
                differ.append((page_path, problem))
                print("DIFFERS %s: %s" % (page_path, problem), flush=True)
    print("%d of %d pages show alike, %d more on a second look" % (same, len(pages), unstable))
    return len(differ)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--tree")
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--every", type=int, default=1, help="every n-th page of the tree")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    browser = chromium()
    if browser is None:
        print("SKIPPED: chromium is not installed (scripts/install-deps.sh installs it)")
        return SKIP
    work = tempfile.mkdtemp(prefix="mirvane-render-")
    try:
        if args.tree:
            failures = run_tree(os.path.abspath(args.cli), browser, args.tree, work, args.limit,
                                args.every)
        else:
            failures = run_fixtures(os.path.abspath(args.cli), browser, work)
    finally:
        if args.keep:
            print("work folder:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
