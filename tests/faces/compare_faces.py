#!/usr/bin/env python3
"""Runs one small tree through every face of the program and checks that they agree: the
Linux mirvane-cli --json, mirvane-cli.exe --json under Wine, the Qt windows and the Win32
windows (mirvane.exe under Wine). Each encodes a fresh copy of the tree with backups,
subfolders included, in code page 936; the files left must be the same byte for byte, and the
rows the same: status, name, extension, folder relative to the root (with "/", lower-cased as
the rows are) and remark. The date column is each system's own format and is left out.

    compare_faces.py --cli build/cli/mirvane-cli [--app build/app/mirvane]
                     [--exe build-windows/cli/mirvane-cli.exe] [--win32 build-windows/win32/mirvane.exe]

The Linux command line is the reference; a face whose program is not given, or does not exist,
is skipped with a note. MIRVANE_SHOTS=DIR keeps a PNG of each face's result window.
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import control, window  # noqa: E402

SHOTS = os.environ.get("MIRVANE_SHOTS")


def make_tree(root):
    """Nested folders, pages in either case of extension, a file that is no page, a GBK page
    that says so, one that does not (read in code page 936), a UTF-8 page with its byte-order
    mark and a UTF-16 page, which fails (it holds NUL bytes)."""
    files = {
        "index.htm": b"<html><body><p>plain ASCII page</p></body></html>\r\n",
        "notes.txt": b"not a page\n",
        "News/gbk-meta.HTML": b'<meta charset="gbk">\r\n<p>\xd6\xd0\xce\xc4 \xa1\xa4</p>\r\n',
        "News/gbk-plain.htm": b"<p>\xc4\xe3\xba\xc3 936</p>\r\n",
        "News/Deep/utf8.html": b"\xef\xbb\xbf<p>\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80</p>\n",
        "News/Deep/utf16.htm": "\ufeff<p>wide</p>".encode("utf-16-le"),
        "News/Deep/style.css": b"body{}\n",
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def listing(root):
    """Every file below root: its path relative to root, and a digest of its bytes."""
    result = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                result[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()[:16]
    return result


def normalize_rows(rows, root):
    """Rows as (status, name, extension, folder relative to root, remark), sorted; root is
    the folder as the face names it."""
    prefix = root.replace("\\", "/").lower().rstrip("/") + "/"
    result = []
    for cells in rows:
        folder = cells[4].replace("\\", "/")
        if not folder.startswith(prefix):
            raise AssertionError("row folder %r is not below %r" % (cells[4], root))
        result.append((cells[1], cells[2], cells[3], folder[len(prefix):], cells[6]))
    return sorted(result)


def run_cli(command, root, env):
    out = subprocess.run(command, env=env, capture_output=True, timeout=120)
    rows = []
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        if line.strip():
            entry = json.loads(line)
            if entry.get("type") == "file":
                rows.append(entry["columns"])
    if not rows:
        raise AssertionError("%s wrote no rows (status %d): %s"
                             % (command[0], out.returncode, out.stderr.decode("utf-8", "replace")))
    return normalize_rows(rows, root)


def run_windows(app, root_text, shot_name):
    """Drives a face's windows: the Folder tab, the folder typed, both boxes ticked, 加密; the
    rows once the operation has ended; then both windows closed and the program ended."""
    app.wait_ready(timeout=60)
    app.select_tab(1)
    app.set_edit("frmMain", "edtSourceFloder", root_text)
    for box in ("chkBackupFile", "chkContainSubFloder"):
        app.click("frmMain", box)
    app.wait_for(lambda s: control(s, "frmMain", "chkBackupFile")["checked"] and
                 control(s, "frmMain", "chkContainSubFloder")["checked"], "both boxes ticked")
    app.click("frmMain", "btnEncodeFloder")
    state = app.wait_for(lambda s: window(s, "frmResult")["visible"] and
                         control(s, "frmResult", "edtAllSuccess")["text"] == "yes",
                         "the operation's end", timeout=60)
    result = window(state, "frmResult")
    rows = result["list"]["rows"]
    gauge = result["gauge"]
    if (gauge["progress"], gauge["percent"]) != (len(rows), 100):
        app.fail("the gauge %s does not match the %d rows" % (gauge, len(rows)))
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        app.screenshot(result["title"], os.path.join(SHOTS, shot_name + ".png"))
    app.close_window(result["title"])
    app.wait_for(lambda s: window(s, "frmMain")["visible"], "the main window back")
    app.close_window(window(state, "frmMain")["title"])
    app.wait_exit(timeout=30)
    return normalize_rows(rows, root_text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="the Linux mirvane-cli")
    parser.add_argument("--app", help="the Linux windows, mirvane")
    parser.add_argument("--exe", help="mirvane-cli.exe, run under Wine")
    parser.add_argument("--win32", help="mirvane.exe, the Win32 windows, run under Wine")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="mirvane-faces-compare-")
    display = prefix = None
    results = {}  # face -> (rows, files)
    notes = []
    try:
        def fresh(face):
            root = os.path.join(work, face)
            make_tree(root)
            return root

        linux_env = dict(os.environ, LC_ALL="C.UTF-8")
        root = fresh("cli")
        rows = run_cli([os.path.abspath(args.cli), "encode-folder", "--json", "--backup",
                        "--recursive", "--codepage", "936", root], root, linux_env)
        results["mirvane-cli"] = (rows, listing(root))

        def usable(path, what):
            if path and os.path.isfile(path):
                return True
            notes.append("skipped %s: %s" % (what, "%s does not exist" % path if path
                                             else "not given"))
            return False

        if usable(args.app, "the Qt windows"):
            display = display or harness.Display()
            root = fresh("qt")
            # The C locale's code page is 936, as the command line's --codepage 936.
            with harness.App(display, [os.path.abspath(args.app)],
                             env=dict(os.environ, LC_ALL="C")) as app:
                rows = run_windows(app, root, "compare-qt")
            results["Qt windows"] = (rows, listing(root))

        want_exe = usable(args.exe, "mirvane-cli.exe")
        want_win32 = usable(args.win32, "the Win32 windows")
        if want_exe or want_win32:
            display = display or harness.Display()
            # zh_CN.UTF-8 gives Wine's processes code page 936.
            prefix = harness.WinePrefix(display, locale="zh_CN.UTF-8")
        if want_exe:
            root = fresh("exe")
            rows = run_cli([harness.WINE, os.path.abspath(args.exe), "encode-folder", "--json",
                            "--backup", "--recursive", prefix.windows_path(root)],
                           prefix.windows_path(root), prefix.env())
            results["mirvane-cli.exe"] = (rows, listing(root))
        if want_win32:
            root = fresh("win32")
            with harness.App(display, [os.path.abspath(args.win32)], wine=prefix) as app:
                rows = run_windows(app, prefix.windows_path(root) + "\\", "compare-win32")
            results["Win32 windows"] = (rows, listing(root))
    finally:
        if prefix:
            prefix.remove()
        if display:
            display.stop()
        shutil.rmtree(work, ignore_errors=True)

    for note in notes:
        print("-- " + note)
    reference_rows, reference_files = results.pop("mirvane-cli")
    failures = 0
    for face, (rows, files) in results.items():
        if rows != reference_rows:
            failures += 1
            print("FAIL %s: rows differ from mirvane-cli's" % face)
            for row in sorted(set(reference_rows) - set(rows)):
                print("  only mirvane-cli: %s" % (row,))
            for row in sorted(set(rows) - set(reference_rows)):
                print("  only %s: %s" % (face, row))
        if files != reference_files:
            failures += 1
            print("FAIL %s: files differ from mirvane-cli's" % face)
            for name in sorted(set(files) | set(reference_files)):
                if files.get(name) != reference_files.get(name):
                    print("  %s: mirvane-cli %s, %s %s" % (name, reference_files.get(name), face,
                                                        files.get(name)))
        if rows == reference_rows and files == reference_files:
            print("ok   %s: %d rows and %d files as mirvane-cli's"
                  % (face, len(rows), len(files)))
    print("-- mirvane-cli: %d rows, %d files" % (len(reference_rows), len(reference_files)))
    for row in reference_rows:
        print("   %s" % (row,))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
