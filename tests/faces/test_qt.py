"""The Qt windows driven from outside, on an X server of their own: typed paths, clicks, keys
and close requests, checked against the state the program writes in its test mode and
against the files on disk.

    MIRVANE_APP=build/app/mirvane MIRVANE_CLI=build/cli/mirvane-cli python3 tests/faces/test_qt.py

MIRVANE_SHOTS=DIR keeps a PNG of each window the tests look at.
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import control, messages, window  # noqa: E402

APP = os.environ.get("MIRVANE_APP", "build/app/mirvane")
CLI = os.environ.get("MIRVANE_CLI", "build/cli/mirvane-cli")
SHOTS = os.environ.get("MIRVANE_SHOTS")

display = None


def setUpModule():
    global display
    display = harness.Display()


def tearDownModule():
    display.stop()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def result_ended(state):
    result = window(state, "frmResult")
    return result["visible"] and control(state, "frmResult", "edtAllSuccess")["text"] == "yes"


class QtWindows(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="mirvane-faces-qt-")
        self.root = self.tmp.name
        self.app = harness.App(display, [os.path.abspath(APP)], env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.addCleanup(self.tmp.cleanup)
        self.addCleanup(self.app.stop)
        self.state = self.app.wait_ready()
        self.main_title = window(self.state, "frmMain")["title"]

    def shot(self, title, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.app.screenshot(title, os.path.join(SHOTS, name + ".png"))

    def to_tab(self, index):
        """Ctrl+Tab from the page shown until the wanted one is."""
        self.app.focus(self.main_title)
        current = window(self.app.state(), "frmMain")["tab"]
        steps = (index - current) % 5
        if steps:
            self.app.key(*["ctrl+Tab"] * steps)
        return self.app.wait_for(lambda s: window(s, "frmMain")["tab"] == index,
                                 "page %d of the page control" % index)

    def answer_message(self, text, title="提示", icon="information"):
        """Waits for the message box, checks it and closes it with Return."""
        box = self.app.wait_message(text)
        self.assertEqual((box["title"], box["icon"]), (title, icon))
        self.app.key("Return", title=box["title"])
        return self.app.wait_no_message()

    def run_to_end(self, button):
        self.app.click("frmMain", button)
        state = self.app.wait_for(result_ended, "the operation's end", timeout=30)
        return window(state, "frmResult")

    def close_result(self):
        result = window(self.app.state(), "frmResult")
        self.app.close_window(result["title"])
        return self.app.wait_for(lambda s: not window(s, "frmResult")["visible"] and
                                 window(s, "frmMain")["visible"],
                                 "the result window closed and the main window back")

    def test_tabs_show_their_pages_in_order(self):
        # Each page shows its own controls and hides the others'.
        pages = [("edtSourceFile", "btnEncodeFile"), ("edtSourceFloder", "chkBackupFile"),
                 ("edtBackupFloder", "chkRestoreFile"), ("Memo_Help",), ("lblWebSite", "imgWebSite")]
        every = {name for page in pages for name in page}
        for index in [1, 2, 3, 4, 0]:
            state = self.to_tab(index)
            shown = {c["name"] for c in window(state, "frmMain")["controls"]
                     if c["visible"] and c["name"] in every}
            self.assertEqual(shown, set(pages[index]), "page %d" % index)
            if index == 3:
                memo = control(state, "frmMain", "Memo_Help")
                self.assertTrue(memo["readOnly"])
                self.assertIn("Mirvane", memo["text"])
            self.shot(self.main_title, "main-tab%d" % index)

    def test_file_tab_encodes_the_typed_source_into_the_typed_target(self):
        source = os.path.join(self.root, "page.htm")
        target = os.path.join(self.root, "out", "protected.htm")
        os.makedirs(os.path.dirname(target))
        write(source, b"<html><body><p>hello</p></body></html>\r\n")
        self.app.set_edit("frmMain", "edtSourceFile", source)
        self.app.set_edit("frmMain", "edtTargetFile", target)
        self.app.click("frmMain", "btnEncodeFile")
        box = self.app.wait_message("文件加密成功!")
        self.assertEqual((box["title"], box["icon"]), ("好消息", "information"))
        self.shot(box["title"], "message-encoded")
        self.app.key("Return", title=box["title"])
        self.app.wait_no_message()
        # The same protected page as the command line writes from the same source.
        expected = os.path.join(self.root, "expected.htm")
        subprocess.run([CLI, "encode", source, expected], check=True,
                       env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual(read(target), read(expected))
        self.assertEqual(read(source), b"<html><body><p>hello</p></body></html>\r\n")

    def test_folder_encode_with_backups_fills_the_result_window(self):
        pages = {"a.htm": b"<p>a</p>\n", "B.HTML": b"<p>b</p>\n", "sub/c.htm": b"<p>c</p>\n"}
        for name, data in pages.items():
            write(os.path.join(self.root, name), data)
        write(os.path.join(self.root, "notes.txt"), b"not a page")
        self.to_tab(1)
        self.app.set_edit("frmMain", "edtSourceFloder", self.root + "/")
        # The focus order from the folder edit: the backup box, then the subfolder box.
        self.app.key("Tab", "space", "Tab", "space")
        state = self.app.wait_for(
            lambda s: control(s, "frmMain", "chkBackupFile")["checked"] and
            control(s, "frmMain", "chkContainSubFloder")["checked"], "both boxes ticked")
        result = self.run_to_end("btnEncodeFloder")
        state = self.app.state()
        self.assertFalse(window(state, "frmMain")["visible"])
        self.assertEqual(result["gauge"], {"min": 0, "max": 3, "progress": 3, "percent": 100})
        self.assertEqual(result["list"]["columns"],
                         ["序号", "状态", "文件名", "扩展名", "路径", "日期", "备注"])
        rows = result["list"]["rows"]
        self.assertEqual(sorted((r[1], r[2], r[3], r[6]) for r in rows),
                         [("完成", "a.htm", ".htm", ""), ("完成", "b.html", ".html", ""),
                          ("完成", "c.htm", ".htm", "")])
        self.assertEqual([r[0] for r in rows], ["1", "2", "3"])
        folder = (self.root + "/").lower()
        self.assertEqual(sorted(r[4] for r in rows), [folder, folder, folder + "sub/"])
        titles = {c["name"]: c["text"] for c in result["controls"]}
        self.assertEqual(titles["lblTitle"], "加密html文件")
        self.assertEqual(titles["edtRootFloder"], self.root + "/")
        self.shot(result["title"], "result-encoded")
        for name, data in pages.items():
            path = os.path.join(self.root, name)
            self.assertEqual(read(path + ".Bak"), data, name)
            self.assertNotEqual(read(path), data, name)
        self.assertFalse(os.path.exists(os.path.join(self.root, "notes.txt.Bak")))
        # Closing the ended operation's window brings the main window back, unlocked.
        state = self.close_result()
        self.assertTrue(control(state, "frmMain", "btnEncodeFloder")["enabled"])
        self.assertFalse(control(state, "frmMain", "edtSourceFloder")["readOnly"])

    def test_backup_tab_restores_and_deletes_the_backups(self):
        pages = {"a.htm": b"<p>a</p>\n", "sub/b.html": b"<p>b</p>\n"}
        for name, data in pages.items():
            write(os.path.join(self.root, name), data)
        subprocess.run([CLI, "encode-folder", "-q", "--backup", "--recursive", self.root],
                       check=True, env=dict(os.environ, LC_ALL="C.UTF-8"),
                       stdout=subprocess.DEVNULL)
        self.to_tab(2)
        self.app.set_edit("frmMain", "edtBackupFloder", self.root)
        for box in ("chkRestoreFile", "chkDeleteFile", "chkContainSubBackupFloder"):
            self.app.click("frmMain", box)
        self.app.wait_for(lambda s: all(control(s, "frmMain", b)["checked"] for b in
                                        ("chkRestoreFile", "chkDeleteFile",
                                         "chkContainSubBackupFloder")), "three boxes ticked")
        result = self.run_to_end("btnOperationBackupFile")
        self.assertEqual(control(self.app.state(), "frmResult", "lblTitle")["text"], "操作备份文件")
        self.assertEqual(result["gauge"]["percent"], 100)
        self.assertEqual(sorted((r[1], r[2]) for r in result["list"]["rows"]),
                         [("完成", "a.htm.bak"), ("完成", "b.html.bak")])
        for name, data in pages.items():
            path = os.path.join(self.root, name)
            self.assertEqual(read(path), data, name)
            self.assertFalse(os.path.exists(path + ".Bak"), name)
        self.close_result()

    def test_each_check_says_what_is_wrong_and_starts_nothing(self):
        empty_of_pages = os.path.join(self.root, "no-pages")
        write(os.path.join(empty_of_pages, "readme.txt"), b"text")
        missing = os.path.join(self.root, "missing")
        cases = [
            # tab, edit, its text, boxes to tick, button, message
            (1, "edtSourceFloder", "", [], "btnEncodeFloder", "请选择有效的文件目录!"),
            (1, "edtSourceFloder", missing, [], "btnDecodeFloder", "文件目录不存在!"),
            (1, "edtSourceFloder", empty_of_pages, [], "btnEncodeFloder",
             "文件目录中无[*.htm]或者[*.html]文件,操作失败!"),
            (2, "edtBackupFloder", "", [], "btnOperationBackupFile", "请选择有效的文件目录!"),
            (2, "edtBackupFloder", missing, ["chkRestoreFile"], "btnOperationBackupFile",
             "文件目录不存在!"),
            (2, "edtBackupFloder", self.root, [], "btnOperationBackupFile",
             "请选择针对备份文件的操作类别!"),
            (2, "edtBackupFloder", empty_of_pages, ["chkDeleteFile"], "btnOperationBackupFile",
             "文件目录中无[*.Bak]文件,操作失败!"),
        ]
        for tab, edit, text, boxes, button, message in cases:
            with self.subTest(button=button, text=text, message=message):
                self.to_tab(tab)
                if text:
                    self.app.set_edit("frmMain", edit, text)
                else:
                    self.app.click("frmMain", edit)
                    self.app.key("ctrl+a", "BackSpace")
                    self.app.wait_for(lambda s: control(s, "frmMain", edit)["text"] == "",
                                      "an empty edit")
                for box in boxes:
                    self.app.click("frmMain", box)
                self.app.click("frmMain", button)
                self.answer_message(message)
                state = self.app.state()
                self.assertFalse(window(state, "frmResult")["visible"])
                self.assertTrue(control(state, "frmMain", button)["enabled"])
                for box in boxes:  # untick for the next case
                    self.app.click("frmMain", box)
        self.assertEqual(sorted(os.listdir(empty_of_pages)), ["readme.txt"])
        self.assertFalse(os.path.exists(missing))

    def test_close_is_refused_while_the_job_runs(self):
        # The job waits after its first page for as long as the hold file stands (the test
        # mode's hold): the close requests meet a running job however fast the machine is.
        count = 5
        pages = tempfile.TemporaryDirectory(prefix="mirvane-faces-qt-")
        self.addCleanup(pages.cleanup)
        for i in range(count):
            write(os.path.join(pages.name, "p%05d.htm" % i), b"<p>%d</p>\n" % i)
        hold = self.app.state_path + ".hold"
        write(hold, b"")
        self.addCleanup(lambda: os.path.exists(hold) and os.remove(hold))
        self.to_tab(1)
        self.app.set_edit("frmMain", "edtSourceFloder", pages.name)
        self.app.click("frmMain", "btnEncodeFloder")
        self.app.wait_for(lambda s: window(s, "frmResult")["visible"] and
                          window(s, "frmResult")["list"]["rows"], "the first row")
        # A close request to each window (the main one is hidden while the job runs), then a
        # click on the list: once the click shows as a selection, the close requests before it
        # have been handled.
        self.app.close_window(self.main_title, only_visible=False)
        self.app.close_window("Mirvane")
        self.app.click("frmResult", "ListView_List", where=(0.3, 0.1))
        state = self.app.wait_for(lambda s: window(s, "frmResult")["list"]["selected"],
                                  "a row selected after the close requests")
        self.assertEqual(len(window(state, "frmResult")["list"]["rows"]), 1)
        self.assertNotEqual(control(state, "frmResult", "edtAllSuccess")["text"], "yes")
        self.assertTrue(window(state, "frmResult")["visible"])
        self.assertIsNone(self.app.process.poll())
        os.remove(hold)
        # The job ends with every page done; then the window closes and the main one returns.
        state = self.app.wait_for(result_ended, "the operation's end", timeout=60)
        result = window(state, "frmResult")
        self.assertEqual(result["gauge"]["progress"], count)
        self.assertEqual(len(result["list"]["rows"]), count)
        self.close_result()
        # And the main window's close now ends the program.
        self.app.close_window(self.main_title)
        self.assertEqual(self.app.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
