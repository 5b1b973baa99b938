#!/usr/bin/env python3
"""The Win32 windows, mirvane.exe, driven under Wine on a display of their own: the tabs, the
File tab's transforms, the checks of the folder operations, a folder job and the backup job
with their result window, the close refused while a job runs, and the same tree giving the
same files and rows through the windows and through mirvane-cli.exe.

  test_win32.py MIRVANE_EXE MIRVANE_CLI_EXE [SCREENSHOT_DIR]

Runs once with code page 936 (zh_CN.UTF-8) and, unless MIRVANE_WIN32_LOCALES says otherwise,
once more with code page 1252 (C.UTF-8). Ends with the line "N passed, M failed".
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import control, window, messages  # noqa: E402

MAIN = "frmMain"
RESULT = "frmResult"
PAGE = b"<html>\r\n<head><title>t</title></head>\r\n<body>\r\n<p>page %d</p>\r\n</body>\r\n</html>\r\n"


class Session:
    """One Wine prefix (one code page) on the shared display, and mirvane.exe in it."""

    def __init__(self, display, locale, exe, cli, shots):
        self.display = display
        self.locale = locale
        self.prefix = harness.WinePrefix(display, locale)
        self.exe = exe
        self.cli = cli
        self.shots = shots
        self.work = tempfile.mkdtemp(prefix="mirvane-win32-test-")
        self.app = None

    def start(self):
        self.stop_app()
        self.app = harness.App(self.display, [self.exe], wine=self.prefix)
        self.app.wait_ready(timeout=60)
        return self.app

    def stop_app(self):
        if self.app:
            self.app.stop()
            self.app = None

    def close(self):
        self.stop_app()
        self.prefix.remove()
        shutil.rmtree(self.work, ignore_errors=True)

    def win(self, path):
        return self.prefix.windows_path(path)

    def shot(self, title, name):
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            self.app.screenshot(title, os.path.join(self.shots, "%s-%s.png" % (name, self.code_page())))

    def code_page(self):
        return "936" if self.locale.startswith("zh_CN") else "1252"

    def cli_rows(self, *args):
        """The rows mirvane-cli.exe prints with --json for a command, as dicts."""
        result = subprocess.run([harness.WINE, self.cli] + list(args) + ["--json"],
                                env=self.prefix.env(), capture_output=True, timeout=120)
        rows = []
        for line in result.stdout.decode("utf-8", "replace").splitlines():
            line = line.strip()
            if line.startswith("{"):
                row = json.loads(line)
                if row.get("type") == "file":
                    rows.append(row)
        return rows


# --- driving the windows ------------------------------------------------------------------------
def point_in(win, rect):
    ox, oy = win["clientOrigin"]
    scale = win["scale"]
    left, top, width, height = rect
    return ox + round((left + width / 2) * scale), oy + round((top + height / 2) * scale)


def click_at(app, x, y):
    harness._run(["xdotool", "mousemove", "--sync", str(x), str(y)], env=app.env)
    harness._run(["xdotool", "click", "1"], env=app.env)


def select_tab(app, index):
    main = window(app.state(), MAIN)
    click_at(app, *point_in(main, main["tabRects"][index]))
    app.wait_for(lambda s: window(s, MAIN)["tab"] == index, "tab %d" % index)


def dismiss(app, message):
    """Closes an open message box with Enter and waits until it has gone."""
    app.key("Return", title=message["title"])
    app.wait_no_message()


def expect_message(app, text, title, icon="information"):
    message = app.wait_message(text)
    assert message["title"] == title, message
    assert message["icon"] == icon, message
    return message


def set_check(app, name, ticked):
    if control(app.state(), MAIN, name)["checked"] != ticked:
        app.click(MAIN, name)
        app.wait_for(lambda s: control(s, MAIN, name)["checked"] == ticked, name)


def make_tree(root, pages, subfolder_pages=0, size=0):
    """Pages a0.htm... in root, b0.html... in root/sub; a style sheet that is no page."""
    os.makedirs(os.path.join(root, "sub"), exist_ok=True)
    filler = b"<p>" + b"x" * size + b"</p>\r\n" if size else b""
    for i in range(pages):
        with open(os.path.join(root, "a%d.htm" % i), "wb") as f:
            f.write(PAGE % i + filler)
    for i in range(subfolder_pages):
        with open(os.path.join(root, "sub", "B%d.HTML" % i), "wb") as f:
            f.write(PAGE % (100 + i))
    with open(os.path.join(root, "style.css"), "wb") as f:
        f.write(b"body{}")


def tree_files(root):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def wait_job_end(app, timeout=120):
    return app.wait_for(lambda s: control(s, RESULT, "edtAllSuccess")["text"] == "yes",
                        "the job's end", timeout)


def compare_rows(session, gui_state, gui_root, cli_rows, cli_root):
    """The window's rows and the command line's: status, name, extension, folder relative to
    the root, remark; in the same order."""
    # The window may show them sorted by a column: in the order of their numbers here.
    rows = sorted(window(gui_state, RESULT)["list"]["rows"], key=lambda row: int(row[0]))
    assert len(rows) == len(cli_rows), (len(rows), len(cli_rows))
    gui_prefix = session.win(gui_root).lower() + "\\"
    cli_prefix = session.win(cli_root).lower() + "\\"
    for shown, printed in zip(rows, cli_rows):
        columns = printed["columns"]
        assert shown[4].lower().startswith(gui_prefix), shown
        assert columns[4].lower().startswith(cli_prefix), columns
        assert shown[4].lower()[len(gui_prefix):] == columns[4].lower()[len(cli_prefix):], \
            (shown, columns)
        for index in (1, 2, 3, 6):
            assert shown[index] == columns[index], (index, shown, columns)


# --- the tests ----------------------------------------------------------------------------------
def test_main_window(session):
    """Caption, size, tab captions, every control of the layout at its place, and a screenshot
    of each tab."""
    app = session.app
    state = app.state()
    main = window(state, MAIN)
    assert main["title"] == "Mirvane v2.5", main["title"]
    assert [round(v / main["scale"]) for v in main["clientSize"]] == [482, 273], main["clientSize"]
    assert main["tabs"] == ["  文件  ", "  目录  ", "  备份  ", "  帮助  ", "  关于  "], main["tabs"]
    assert main["tab"] == 0
    layout = {
        "edtSourceFile": [86, 53, 309, 24], "btnBrowseSource": [398, 53, 45, 23],
        "edtTargetFile": [86, 102, 309, 24], "btnEncodeFile": [145, 158, 72, 23],
        "btnDecodeFile": [243, 158, 72, 23], "chkBackupFile": [86, 106, 125, 17],
        "chkContainSubFloder": [238, 106, 125, 17], "chkRestoreFile": [63, 106, 110, 17],
        "chkDeleteFile": [188, 106, 110, 17], "chkContainSubBackupFloder": [317, 106, 110, 17],
        "btnOperationBackupFile": [190, 158, 72, 23], "Memo_Help": [26, 27, 422, 185],
        "imgWebSite": [88, 30, 300, 60], "Image_Icon": [118, 109, 35, 35],
        "PageControl_Page": [0, 0, 482, 273],
    }
    for name, rect in layout.items():
        assert control(state, MAIN, name)["rect"] == rect, (name, control(state, MAIN, name))
    texts = {"btnEncodeFloder": "加密", "btnDecodeFloder": "解密", "btnOperationBackupFile": "执行",
             "chkBackupFile": "操作前备份文件", "lblWebSite": "https://mirvane.example.org/",
             "lblEMail": "author@mirvane.example.org", "StaticText11": "版本: v2.5 ( build 20050916 )"}
    for name, text in texts.items():
        assert control(state, MAIN, name)["text"] == text, (name, control(state, MAIN, name))
    help_lines = control(state, MAIN, "Memo_Help")["text"].split("\r\n")
    assert len(help_lines) == 67 and help_lines[20] == "=" * 45, len(help_lines)
    assert control(state, MAIN, "Memo_Help")["readOnly"]
    for index, name in enumerate(["file", "folder", "backup", "help", "about"]):
        select_tab(app, index)
        time.sleep(0.3)
        session.shot("Mirvane v2.5", "main-%d-%s" % (index, name))
    select_tab(app, 0)


def test_focus_order_and_button_keys(session):
    """Tab walks each tab's controls in their order; Enter and Space click a focused button."""
    app = session.app
    orders = [
        (0, ["edtSourceFile", "edtTargetFile", "btnBrowseSource", "btnBrowseTarget",
             "btnEncodeFile", "btnDecodeFile"]),
        (1, ["edtSourceFloder", "chkBackupFile", "chkContainSubFloder", "btnBrowseFloder",
             "btnDecodeFloder", "btnEncodeFloder"]),
        (2, ["edtBackupFloder", "chkRestoreFile", "chkDeleteFile", "btnBrowseBackupFloder",
             "btnOperationBackupFile", "chkContainSubBackupFloder"]),
    ]
    for tab, order in orders:
        select_tab(app, tab)
        app.click(MAIN, order[0])
        app.wait_for(lambda s: window(s, MAIN)["focus"] == order[0], order[0])
        for name in order[1:]:
            app.key("Tab")
            app.wait_for(lambda s, name=name: window(s, MAIN)["focus"] == name,
                         "the focus on %s" % name)
    # The File tab's decode button, focused, with an empty source field.
    select_tab(app, 0)
    app.click(MAIN, "edtSourceFile")
    for _ in range(5):
        app.key("Tab")
    app.wait_for(lambda s: window(s, MAIN)["focus"] == "btnDecodeFile", "btnDecodeFile")
    for key in ("Return", "space"):
        app.key(key, title="Mirvane v2.5")
        dismiss(app, expect_message(app, "来源文件不存在!", "提示"))


def test_file_tab(session):
    """The single-file transforms and their messages, and the protected page on disk."""
    app = session.app
    select_tab(app, 0)
    folder = os.path.join(session.work, "file-tab")
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, "page.htm")
    with open(source, "wb") as f:
        f.write(PAGE % 1)
    protected = os.path.join(folder, "protected.htm")
    decoded = os.path.join(folder, "decoded.htm")
    cases = [
        # source, target, button, message, caption, icon
        ("", "", "btnEncodeFile", "来源文件不存在!", "提示", "information"),
        (folder, "", "btnDecodeFile", "来源文件不存在!", "提示", "information"),
        ("", "", "btnBrowseTarget", "请选择有效的来源文件!", "提示", "information"),
        (source, "", "btnEncodeFile", "文件加密失败!", "出错了", "warning"),
        (source, os.path.join(folder, "no-such", "x.htm"), "btnEncodeFile", "文件加密失败!",
         "出错了", "warning"),
        (source, protected, "btnEncodeFile", "文件加密成功!", "好消息", "information"),
        (protected, decoded, "btnDecodeFile", "文件解密成功!", "好消息", "information"),
    ]
    for source_text, target_text, button, text, caption, icon in cases:
        app.set_edit(MAIN, "edtSourceFile", session.win(source_text) if source_text else "")
        app.set_edit(MAIN, "edtTargetFile", session.win(target_text) if target_text else "")
        app.click(MAIN, button)
        message = expect_message(app, text, caption, icon)
        if text == "文件加密成功!":
            session.shot(caption, "message-good-news")
        dismiss(app, message)
    with open(protected, "rb") as f:
        assert b"unescape" in f.read()
    with open(decoded, "rb") as f:
        assert f.read() == PAGE % 1
    assert not os.path.exists(os.path.join(folder, "no-such"))


def test_folder_checks(session):
    """Each check of the folder and backup operations says its message and starts nothing."""
    app = session.app
    empty = os.path.join(session.work, "empty")
    os.makedirs(empty, exist_ok=True)
    nested = os.path.join(session.work, "nested")
    os.makedirs(os.path.join(nested, "sub"), exist_ok=True)
    with open(os.path.join(nested, "sub", "p.htm"), "wb") as f:
        f.write(PAGE % 1)
    a_file = os.path.join(nested, "sub", "p.htm")
    nothing_html = "文件目录中无[*.htm]或者[*.html]文件,操作失败!"
    cases = [
        # tab, edit, folder, ticked boxes, button, message
        (1, "edtSourceFloder", "", [], "btnEncodeFloder", "请选择有效的文件目录!"),
        (1, "edtSourceFloder", os.path.join(session.work, "missing"), [], "btnDecodeFloder",
         "文件目录不存在!"),
        (1, "edtSourceFloder", a_file, [], "btnEncodeFloder", "文件目录不存在!"),
        (1, "edtSourceFloder", empty, [], "btnEncodeFloder", nothing_html),
        (1, "edtSourceFloder", nested, [], "btnDecodeFloder", nothing_html),
        (2, "edtBackupFloder", "", [], "btnOperationBackupFile", "请选择有效的文件目录!"),
        (2, "edtBackupFloder", empty, [], "btnOperationBackupFile", "请选择针对备份文件的操作类别!"),
        (2, "edtBackupFloder", empty, ["chkRestoreFile"], "btnOperationBackupFile",
         "文件目录中无[*.Bak]文件,操作失败!"),
    ]
    for tab, edit, folder, ticked, button, text in cases:
        select_tab(app, tab)
        app.set_edit(MAIN, edit, session.win(folder) if folder else "")
        for box in ("chkRestoreFile", "chkDeleteFile") if tab == 2 else ():
            set_check(app, box, box in ticked)
        app.click(MAIN, button)
        message = expect_message(app, text, "提示")
        if text == "文件目录不存在!":
            session.shot("提示", "message-missing-folder")
        dismiss(app, message)
        state = app.state()
        assert window(state, MAIN)["visible"] and not window(state, RESULT)["visible"], text
    set_check(app, "chkRestoreFile", False)


def test_folder_job_and_backups(session):
    """A folder encode with backups and subfolders, then the backup job restoring and deleting:
    the rows, the gauge, the files, each the same as mirvane-cli.exe gives on a copy of the tree;
    sorting by a header, selecting every row, and closing the result window."""
    app = session.app
    gui_root = os.path.join(session.work, "gui")
    cli_root = os.path.join(session.work, "cli")
    for root in (gui_root, cli_root):
        make_tree(root, 3, 2)
    originals = tree_files(gui_root)

    select_tab(app, 1)
    app.set_edit(MAIN, "edtSourceFloder", session.win(gui_root))  # no final "\": shown as typed
    set_check(app, "chkBackupFile", True)
    set_check(app, "chkContainSubFloder", True)
    app.click(MAIN, "btnEncodeFloder")
    state = wait_job_end(app)
    result = window(state, RESULT)
    assert result["visible"] and not window(state, MAIN)["visible"]
    assert control(state, RESULT, "lblTitle")["text"] == "加密html文件"
    assert control(state, RESULT, "edtRootFloder")["text"] == session.win(gui_root)
    assert control(state, RESULT, "edtCurrentFloder")["text"] == ""
    assert result["gauge"] == {"min": 0, "max": 5, "progress": 5, "percent": 100}, result["gauge"]
    assert len(result["list"]["rows"]) == 5
    assert all(row[1] == "完成" for row in result["list"]["rows"]), result["list"]["rows"]
    assert control(state, RESULT, "StatusBar_Count")["text"] == "完成: 5 个文件    失败: 0 个文件"
    # The main window's controls are unlocked already, while it is hidden.
    assert control(state, MAIN, "btnEncodeFloder")["enabled"]
    assert not control(state, MAIN, "edtSourceFloder")["readOnly"]
    session.shot("Mirvane", "result-encode")

    compare_rows(session, state, gui_root,
                 session.cli_rows("encode-folder", session.win(cli_root), "--recursive", "--backup"),
                 cli_root)
    encoded = tree_files(gui_root)
    assert encoded == tree_files(cli_root)
    for name, content in originals.items():
        if name.lower().endswith((".htm", ".html")):
            assert encoded[name + ".Bak"] == content, name
            assert b"unescape" in encoded[name], name
    assert encoded["style.css"] == originals["style.css"]

    # A click on the number column's header sorts by it, a second the other way round.
    list_control = control(state, RESULT, "ListView_List")
    left, top, _, _ = list_control["client"]
    header = [left + 6, top + 3, 4, 4]
    click_at(app, *point_in(result, header))
    app.wait_for(lambda s: window(s, RESULT)["list"]["sortColumn"] == 0, "sorted by number")
    click_at(app, *point_in(result, header))
    state = app.wait_for(lambda s: not window(s, RESULT)["list"]["sortAscending"],
                         "sorted by number, descending")
    assert [row[0] for row in window(state, RESULT)["list"]["rows"]] == ["5", "4", "3", "2", "1"]
    # A row clicked, then Ctrl+A selects them all.
    click_at(app, *point_in(result, [left + 60, top + 30, 4, 4]))
    app.wait_for(lambda s: len(window(s, RESULT)["list"]["selected"]) == 1, "one row selected")
    # End and Home go to the last and the first row.
    app.key("End", title="Mirvane")
    app.wait_for(lambda s: window(s, RESULT)["list"]["selected"] == [4], "End: the last row")
    app.key("Home", title="Mirvane")
    app.wait_for(lambda s: window(s, RESULT)["list"]["selected"] == [0], "Home: the first row")
    app.key("ctrl+a", title="Mirvane")
    app.wait_for(lambda s: window(s, RESULT)["list"]["selected"] == [0, 1, 2, 3, 4],
                 "every row selected")

    # Closing the result window brings the main window back on the tab it was left on.
    app.close_window("Mirvane")
    state = app.wait_for(lambda s: window(s, MAIN)["visible"] and not window(s, RESULT)["visible"],
                         "the main window back")
    assert window(state, MAIN)["tab"] == 1

    select_tab(app, 2)
    app.set_edit(MAIN, "edtBackupFloder", session.win(gui_root) + "\\")
    for box in ("chkRestoreFile", "chkDeleteFile", "chkContainSubBackupFloder"):
        set_check(app, box, True)
    app.click(MAIN, "btnOperationBackupFile")
    state = app.wait_for(lambda s: control(s, RESULT, "lblTitle")["text"] == "操作备份文件" and
                         control(s, RESULT, "edtAllSuccess")["text"] == "yes", "the backup job")
    result = window(state, RESULT)
    assert result["gauge"]["percent"] == 100 and len(result["list"]["rows"]) == 5
    compare_rows(session, state, gui_root,
                 session.cli_rows("backups", session.win(cli_root), "--restore", "--delete",
                                  "--recursive"), cli_root)
    assert tree_files(gui_root) == originals
    assert tree_files(cli_root) == originals
    app.close_window("Mirvane")
    app.wait_for(lambda s: window(s, MAIN)["visible"], "the main window back")


def test_close_refused_while_running(session):
    """Alt+F4 on the result window while a job runs: the window stays, the flag stays "no",
    the main window stays hidden, and a logout is refused; after the job's end the same request
    closes it."""
    app = session.app
    root = os.path.join(session.work, "big")
    make_tree(root, 2500, 0, size=20000)
    select_tab(app, 1)
    app.set_edit(MAIN, "edtSourceFloder", session.win(root))
    set_check(app, "chkBackupFile", False)
    set_check(app, "chkContainSubFloder", False)
    app.click(MAIN, "btnEncodeFloder")
    started = time.monotonic()
    app.wait_for(lambda s: window(s, RESULT)["visible"] and
                 control(s, RESULT, "edtAllSuccess")["text"] == "no", "the result window",
                 timeout=60)
    refused = 0
    for _ in range(2):
        app.close_window("Mirvane")
        time.sleep(0.5)
        state = app.state()
        if control(state, RESULT, "edtAllSuccess")["text"] != "no":
            break
        assert window(state, RESULT)["visible"] and not window(state, MAIN)["visible"]
        refused += 1
    assert refused, ("the job ended before a close request could be made (%.1f s, gauge %s); "
                     "make the tree larger" % (time.monotonic() - started,
                                               window(app.state(), RESULT)["gauge"]))
    # A logout asks first: refused while the job runs, and the program goes on.
    logout = subprocess.run([harness.WINE, "wineboot", "--end-session"], env=session.prefix.env(),
                            capture_output=True, timeout=60)
    assert logout.returncode != 0, "a logout was let through while a job ran"
    assert app.process.poll() is None, "the program ended at a logout while a job ran"
    # The window goes on showing the job while it runs: it is never starved by the reports.
    progress = window(app.state(), RESULT)["gauge"]["progress"]
    app.wait_for(lambda s: progress < window(s, RESULT)["gauge"]["progress"] < 2500 and
                 len(window(s, RESULT)["list"]["rows"]) > 0, "the gauge moving during the job",
                 timeout=30)
    state = app.wait_for(lambda s: control(s, RESULT, "edtAllSuccess")["text"] == "yes" and
                         window(s, RESULT)["visible"], "the job's end with the window still shown",
                         timeout=300)
    assert window(state, RESULT)["gauge"]["percent"] == 100
    assert len(window(state, RESULT)["list"]["rows"]) == 2500
    print("  the job took %.1f s" % (time.monotonic() - started))
    app.close_window("Mirvane")
    app.wait_for(lambda s: window(s, MAIN)["visible"], "the main window back")
    app.close_window("Mirvane v2.5")
    app.wait_exit(timeout=20)


def test_high_dpi(session):
    """At 144 dots per inch the windows are half as large again, every place the same in
    device-independent pixels."""
    session.stop_app()
    key = r"HKCU\Control Panel\Desktop"
    harness._run([harness.WINE, "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                  "144", "/f"], env=session.prefix.env(), timeout=60)
    try:
        app = session.start()
        state = app.state()
        main = window(state, MAIN)
        assert main["dpi"] == 144 and main["clientSize"] == [723, 410], main
        # The controls' sizes as laid out, measured back from their windows.
        for name in ("btnEncodeFile", "edtSourceFile", "chkBackupFile", "Memo_Help"):
            placed = control(state, MAIN, name)
            assert all(abs(a - b) <= 1 for a, b in zip(placed["client"][2:], placed["rect"][2:])), \
                placed
        session.shot("Mirvane v2.5", "main-0-file-144dpi")
    finally:
        session.stop_app()
        harness._run([harness.WINE, "reg", "delete", key, "/v", "LogPixels", "/f"],
                     env=session.prefix.env(), check=False, timeout=60)


def test_open_folder_never_runs_a_file(session):
    """"打开所在文件夹" on a row opens its folder; once the folder has been replaced by a
    program of the same name, it says the folder is missing and runs nothing."""
    app = session.app
    root = os.path.join(session.work, "open")
    folder = os.path.join(root, "run.bat")
    os.makedirs(folder)
    with open(os.path.join(folder, "a.htm"), "wb") as f:
        f.write(PAGE % 1)
    marker = os.path.join(root, "ran.txt")
    select_tab(app, 1)
    app.set_edit(MAIN, "edtSourceFloder", session.win(root))
    set_check(app, "chkBackupFile", False)
    set_check(app, "chkContainSubFloder", True)
    app.click(MAIN, "btnEncodeFloder")
    state = wait_job_end(app)
    assert len(window(state, RESULT)["list"]["rows"]) == 1
    result = window(state, RESULT)
    left, top, _, _ = control(state, RESULT, "ListView_List")["client"]
    row = point_in(result, [left + 60, top + 30, 4, 4])

    def open_folder():
        harness._run(["xdotool", "mousemove", "--sync", str(row[0]), str(row[1])], env=app.env)
        harness._run(["xdotool", "click", "3"], env=app.env)
        time.sleep(0.5)
        harness._run(["xdotool", "key", "--delay", "100", "Down", "Down", "Return"], env=app.env)

    # A program in the folder's place is never run.
    shutil.rmtree(folder)
    with open(folder, "wb") as f:
        f.write(b"echo ran > \"%s\"\r\n" % session.win(marker).encode())
    open_folder()
    dismiss(app, expect_message(app, "文件目录不存在!", "提示"))
    time.sleep(2)
    assert not os.path.exists(marker), "the file in the folder's place was run"
    # The folder back: it opens, with no message.
    os.remove(folder)
    os.makedirs(folder)
    open_folder()
    time.sleep(2)
    assert not messages(app.state()), messages(app.state())
    # The shell's folder window may hold the focus: the next test starts afresh.
    session.stop_app()


# The tests, and whether each runs in the code page 1252 run too: the windows' texts, the
# file transforms and a folder job there; focus, checks and the close request do not depend on
# the code page.
TESTS = [(test_main_window, True), (test_focus_order_and_button_keys, False),
         (test_file_tab, True), (test_folder_checks, False), (test_folder_job_and_backups, True),
         (test_close_refused_while_running, False), (test_open_folder_never_runs_a_file, False),
         (test_high_dpi, False)]


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    exe, cli = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shots = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    locales = os.environ.get("MIRVANE_WIN32_LOCALES", "zh_CN.UTF-8 C.UTF-8").split()
    only = os.environ.get("MIRVANE_WIN32_TESTS", "").split()
    passed = failed = 0
    with harness.Display() as display:
        for locale in locales:
            session = Session(display, locale, exe, cli, shots)
            try:
                for test, every_code_page in TESTS:
                    if only and test.__name__ not in only:
                        continue
                    if not every_code_page and locale != locales[0]:
                        continue
                    name = "%s [%s]" % (test.__name__, locale)
                    started = time.monotonic()
                    try:
                        if session.app is None or session.app.process.poll() is not None:
                            session.start()
                        test(session)
                        passed += 1
                        print("PASS %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
                    except Exception:  # noqa: BLE001 - every failure is reported, then the next test
                        failed += 1
                        print("FAIL %s\n%s" % (name, traceback.format_exc()), flush=True)
                        session.stop_app()
            finally:
                session.close()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
