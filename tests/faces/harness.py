"""Drives the program's windows from outside: its own X server, a Wine prefix of its own, the
program started in its test mode (--test-state=PATH), and input sent with xdotool.

The test mode writes the state of the windows to a JSON file whenever it changes; the
harness reads it, waits for conditions on it, and finds where to click from the controls'
rectangles. Standard library only; the tools are Xvfb, xdotool, xwd and Wine.
"""

import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("WINESERVER", "/usr/lib/wine/wineserver")


class HarnessError(AssertionError):
    """A condition that did not hold in time, or a window or control that is not there."""


def _run(args, env=None, check=True, timeout=30):
    # Wine's own tools write in the console's code page (936 in a zh_CN locale), not UTF-8.
    result = subprocess.run(args, env=env, capture_output=True, text=True, errors="replace",
                            timeout=timeout)
    if check and result.returncode != 0:
        raise HarnessError("%s failed (%d): %s" % (" ".join(args), result.returncode,
                                                   result.stderr.strip()))
    return result


class Display:
    """An Xvfb server on a free display, found by the server itself (-displayfd)."""

    def __init__(self, size="1280x1024x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.process.kill()
            self.process.wait()
            raise HarnessError("Xvfb did not report a display")
        self.name = ":" + number.decode().strip()

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.name
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class WinePrefix:
    """A throwaway Wine prefix: initialised, windows unmanaged (else each takes seconds to
    close), no menu entries written, and for code page 1252 runs the dialog fonts replaced
    by one that has the Chinese texts. The locale decides the code page: zh_CN.UTF-8 gives
    936, C.UTF-8 gives 1252."""

    def __init__(self, display, locale="zh_CN.UTF-8"):
        self.path = tempfile.mkdtemp(prefix="mirvane-faces-wine-")
        self.locale = locale
        self.display = display
        env = self.env()
        _run([WINE, "wineboot", "--init"], env=env, check=False, timeout=180)
        self.reg_add(r"HKCU\Software\Wine\X11 Driver", "Managed", "N")
        if not locale.startswith("zh_CN"):
            key = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes"
            for font in ("MS Shell Dlg", "MS Shell Dlg 2"):
                self.reg_add(key, font, "WenQuanYi Micro Hei")
        _run([WINESERVER, "-w"], env=env, check=False, timeout=60)

    def env(self, base=None):
        env = self.display.env(base)
        env.update(WINEPREFIX=self.path, WINEDEBUG="-all", LC_ALL=self.locale,
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        return env

    def reg_add(self, key, name, value):
        _run([WINE, "reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"],
             env=self.env(), timeout=60)

    def windows_path(self, path):
        """The Windows name of a POSIX path: Wine's drive Z: is the root."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def remove(self):
        # Ends this prefix's own server (and the processes it holds) and waits for it, since
        # it saves the registry into the prefix as it goes; then removes the prefix.
        _run([WINESERVER, "-k"], env=self.env(), check=False, timeout=30)
        _run([WINESERVER, "-w"], env=self.env(), check=False, timeout=30)
        shutil.rmtree(self.path, ignore_errors=True)


# Sending a window the close request a window manager's close button sends
# (WM_PROTOCOLS / WM_DELETE_WINDOW), through the system's X library.
class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_close_request(display_name, window_id):
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display_name.encode())
    if not connection:
        raise HarnessError("cannot open display " + display_name)
    try:
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window_id
        event.client.message_type = xlib.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = xlib.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        xlib.XSendEvent(connection, window_id, 0, 0, ctypes.byref(event))
        xlib.XFlush(connection)
    finally:
        xlib.XCloseDisplay(connection)


def xwd_to_png(xwd, png_path):
    """Writes an xwd dump of a 24- or 32-bit true-colour window as an RGB PNG."""
    header = struct.unpack(">25I", xwd[:100])
    header_size, _, _, _, width, height, _, byte_order = header[:8]
    bits_per_pixel, bytes_per_line = header[11], header[12]
    red_mask, green_mask, blue_mask = header[14:17]
    ncolors = header[19]
    if bits_per_pixel not in (24, 32):
        raise HarnessError("xwd: %d bits per pixel are not handled" % bits_per_pixel)
    data = xwd[header_size + 12 * ncolors:]
    step = bits_per_pixel // 8
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [(mask, shift(mask)) for mask in (red_mask, green_mask, blue_mask)]
    raw = bytearray()
    for y in range(height):
        line = data[y * bytes_per_line:y * bytes_per_line + width * step]
        raw.append(0)
        if step == 4:
            pixels = struct.unpack("%s%dI" % (order, width), line)
        else:
            pixels = [int.from_bytes(line[i:i + 3], "little" if order == "<" else "big")
                      for i in range(0, len(line), 3)]
        for pixel in pixels:
            raw.extend(((pixel & mask) >> s) & 0xFF for mask, s in shifts)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(png_path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
        out.write(chunk(b"IEND", b""))


class App:
    """One program started in its test mode on a display: a Linux program, or a Windows one
    under Wine when a WinePrefix is given."""

    def __init__(self, display, command, state_dir=None, wine=None, env=None, cwd=None):
        self.display = display
        self.wine = wine
        self.own_dir = state_dir is None
        self.dir = state_dir or tempfile.mkdtemp(prefix="mirvane-faces-state-")
        self.state_path = os.path.join(self.dir, "state.json")
        self.last_state = None
        state_arg = wine.windows_path(self.state_path) if wine else self.state_path
        if wine:
            self.env = wine.env(env)
            args = [WINE] + list(command) + ["--test-state=" + state_arg]
        else:
            self.env = display.env(env)
            # The windows are driven on the X server, whatever platform the caller's tests use.
            self.env["QT_QPA_PLATFORM"] = "xcb"
            args = list(command) + ["--test-state=" + state_arg]
        self.log_path = os.path.join(self.dir, "output.log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen(args, env=self.env, cwd=cwd, stdout=self.log,
                                        stderr=subprocess.STDOUT)

    # --- the state ---------------------------------------------------------------------------
    def state(self):
        """The last state written, or None before the first one."""
        try:
            with open(self.state_path, "rb") as f:
                self.last_state = json.loads(f.read().decode("utf-8"))
        except FileNotFoundError:
            pass
        return self.last_state

    def wait_for(self, predicate, what, timeout=10.0):
        """Waits until predicate(state) is true and returns that state; fails with the last
        state when it does not hold in time or the program ended."""
        deadline = time.monotonic() + timeout
        while True:
            state = self.state()
            if state is not None:
                try:
                    if predicate(state):
                        return state
                except (KeyError, IndexError, TypeError):
                    pass
            if self.process.poll() is not None:
                self.fail("the program ended (status %s) while waiting for %s"
                          % (self.process.returncode, what))
            if time.monotonic() > deadline:
                self.fail("timed out after %.1f s waiting for %s" % (timeout, what))
            time.sleep(0.05)

    def fail(self, message):
        raise HarnessError("%s\nlast state:\n%s\nprogram output:\n%s"
                           % (message, describe(self.last_state), self.output()[-3000:]))

    def output(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_ready(self, timeout=20.0):
        return self.wait_for(lambda s: window(s, "frmMain")["visible"], "the main window",
                             timeout)

    def wait_message(self, text=None, timeout=10.0):
        """Waits for an open message box (with that text, when given) and returns its entry."""
        def found(state):
            return any(w["name"] == "message" and (text is None or w["text"] == text)
                       for w in state["windows"])
        state = self.wait_for(found, "a message box" + (" saying %r" % text if text else ""),
                              timeout)
        return [w for w in state["windows"] if w["name"] == "message" and
                (text is None or w["text"] == text)][0]

    def wait_no_message(self, timeout=10.0):
        return self.wait_for(lambda s: not messages(s), "no message box open", timeout)

    # --- the X windows -----------------------------------------------------------------------
    def xwindow(self, title, timeout=10.0, only_visible=True):
        """The id of the process's top-level X window with that title (a mapped one unless
        only_visible is false)."""
        deadline = time.monotonic() + timeout
        while True:
            ids = (self._search(title, True, only_visible) or
                   self._search(title, False, only_visible))
            if ids:
                return ids[-1]
            if time.monotonic() > deadline:
                self.fail("no window titled %r" % title)
            time.sleep(0.1)

    def _search(self, title, by_pid, only_visible):
        args = ["xdotool", "search"] + (["--onlyvisible"] if only_visible else [])
        if by_pid and not self.wine:
            args += ["--pid", str(self.process.pid)]
        # Wine's windows carry the pid of Wine's own process, which need not be the one
        # started, so they are found by title alone (the display is the harness's own).
        args += ["--name", "^%s$" % _regex_escape(title)]
        result = _run(args, env=self.env, check=False)
        return [int(line) for line in result.stdout.split()]

    def geometry(self, xwin):
        """Position and size of an X window on the screen."""
        out = _run(["xdotool", "getwindowgeometry", "--shell", str(xwin)], env=self.env).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))

    def client_origin(self, win_state, xwin):
        """The screen position of a window's client area. A Qt window on a server without a
        window manager has no frame: its X window is its client area. A Wine window draws its
        own frame inside its X window: the borders are what the client area leaves of the
        X window, the caption taking the rest at the top."""
        x, y, width, height = self.geometry(xwin)
        if "clientOrigin" in win_state:
            return tuple(win_state["clientOrigin"])
        scale = win_state.get("scale", 1.0)
        client_w = client_h = 0
        for control in win_state.get("controls", []):
            left, top, w, h = control.get("client") or control["rect"]
            client_w = max(client_w, left + w)
            client_h = max(client_h, top + h)
        border = max(0, (width - round(client_w * scale)) // 2)
        caption = max(0, height - round(client_h * scale) - 2 * border)
        return (x + border, y + border + caption)

    def control_point(self, window_name, control_name, where=(0.5, 0.5), at=None):
        """The screen point of a place inside a control: its middle by default, where as
        fractions of its size, or at as device-independent pixels from its top-left corner."""
        state = self.state()
        win = window(state, window_name)
        control = find_control(win, control_name)
        if "screen" in control and at is None:
            # A face that gives the control's place on the screen in pixels.
            left, top, w, h = control["screen"]
            return (left + round(w * where[0]), top + round(h * where[1]))
        xwin = self.xwindow(win["title"])
        scale = win.get("scale", 1.0)
        if "client" in control:
            left, top, w, h = control["client"]
        else:
            left, top, w, h = control["rect"]
            if "tab" in win and control["kind"] != "tab":
                page_x, page_y = win.get("pageOrigin", (4, 24))
                left, top = left + page_x, top + page_y
        ox, oy = self.client_origin(win, xwin)
        dx, dy = at if at is not None else (w * where[0], h * where[1])
        return (ox + round((left + dx) * scale), oy + round((top + dy) * scale))

    # --- input -------------------------------------------------------------------------------
    def click(self, window_name, control_name, where=(0.5, 0.5), at=None):
        x, y = self.control_point(window_name, control_name, where, at)
        _run(["xdotool", "mousemove", "--sync", str(x), str(y)], env=self.env)
        _run(["xdotool", "click", "1"], env=self.env)

    def select_tab(self, index, window_name="frmMain", tab_control="PageControl_Page"):
        """Shows a page of the page control: a click on its tab (the tabs are about 64
        device-independent pixels wide, the first at the left), else Ctrl+Tab until it shows."""
        def shown(state):
            return window(state, window_name)["tab"] == index
        if shown(self.state()):
            return self.last_state
        self.click(window_name, tab_control, at=(34 + 64 * index, 12))
        try:
            return self.wait_for(shown, "page %d" % index, timeout=2)
        except HarnessError:
            pass
        self.focus(window(self.state(), window_name)["title"])
        for _ in range(8):
            self.key("ctrl+Tab")
            try:
                return self.wait_for(shown, "page %d" % index, timeout=1)
            except HarnessError:
                pass
        return self.wait_for(shown, "page %d after Ctrl+Tab" % index, timeout=1)

    def focus(self, title):
        xwin = self.xwindow(title)
        _run(["xdotool", "windowfocus", "--sync", str(xwin)], env=self.env, check=False)
        return xwin

    def key(self, *keys, title=None):
        """Presses keys (xdotool names: Tab, space, Return, alt+F4, ctrl+c), into the window
        with that title when one is given, else where the keyboard focus is."""
        if title:
            self.focus(title)
        _run(["xdotool", "key", "--clearmodifiers", "--delay", "30"] + list(keys), env=self.env)

    def type_text(self, text):
        # xdotool types non-ASCII text only through keysym remapping: tests keep to ASCII.
        _run(["xdotool", "type", "--clearmodifiers", "--delay", "5", text], env=self.env)

    def set_edit(self, window_name, control_name, text, timeout=10.0):
        """Clicks into an edit, selects all of its text and types the new one; waits until
        the state shows it."""
        win = window(self.state(), window_name)
        self.focus(win["title"])
        self.click(window_name, control_name)
        # The selected text is deleted first: typing nothing must leave the edit empty.
        self.key("ctrl+a", "BackSpace")
        self.type_text(text)
        self.wait_for(lambda s: find_control(window(s, window_name), control_name)["text"] == text,
                      "%s to read %r" % (control_name, text), timeout)

    def close_window(self, title, only_visible=True):
        """What a window manager's close button does: a close request to the window (to a
        Wine window, Alt+F4, which Wine's own frame handles)."""
        if self.wine:
            self.key("alt+F4", title=title)
        else:
            send_close_request(self.display.name, self.xwindow(title, only_visible=only_visible))

    def screenshot(self, title, png_path):
        xwin = self.xwindow(title)
        dump = subprocess.run(["xwd", "-silent", "-id", str(xwin)], env=self.env,
                              capture_output=True, check=True, timeout=30).stdout
        xwd_to_png(dump, png_path)
        return png_path

    # --- the end -----------------------------------------------------------------------------
    def wait_exit(self, timeout=10.0):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end within %.1f s" % timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        if self.own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def _regex_escape(text):
    return "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in text)


# --- reading a state -------------------------------------------------------------------------
def window(state, name):
    for win in state["windows"]:
        if win["name"] == name:
            return win
    raise KeyError(name)


def messages(state):
    return [w for w in state["windows"] if w["name"] == "message"]


def find_control(win, name):
    for control in win["controls"]:
        if control["name"] == name:
            return control
    raise KeyError(name)


def control(state, window_name, control_name):
    return find_control(window(state, window_name), control_name)


def describe(state, max_rows=20):
    """A readable state for a failure message, long lists cut short."""
    if state is None:
        return "(no state written)"
    state = json.loads(json.dumps(state))
    for win in state.get("windows", []):
        for c in win.get("controls", []):
            if c.get("kind") == "memo":
                c["text"] = c["text"][:60] + "..."
        rows = win.get("list", {}).get("rows")
        if rows and len(rows) > max_rows:
            win["list"]["rows"] = rows[:max_rows] + [["... %d rows in all" % len(rows)]]
    return json.dumps(state, ensure_ascii=False, indent=1)
