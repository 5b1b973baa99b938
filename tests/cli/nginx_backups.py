#!/usr/bin/env python3
"""The rule that the README gives for nginx keeps the backups of a protected tree from being
served: mirvane-cli protects a tree with backups beside its pages, Debian's nginx serves it on
the loopback address with a configuration of this test's own (its prefix, pid file, logs and
temporary folders in a scratch folder), once with the rule and once without, and the protected
page must be served while its backup is refused, where without the rule the backup gives the
original page away. Exits 77 (skipped) when nginx is not installed.

Usage: nginx_backups.py MIRVANE_CLI
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIPPED = 77

# The rule as the README, the manual page and the installer's README give it.
RULE = r"""
        location ~* \.bak$ {
            return 404;
        }
"""

CONFIG = """
daemon off;
master_process on;
worker_processes 1;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log;
events {{ worker_connections 64; }}
http {{
    access_log {prefix}/access.log;
    client_body_temp_path {prefix}/client_body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    server {{
        listen 127.0.0.1:{guarded};
        root {root};
{rule}
    }}
    server {{
        listen 127.0.0.1:{open};
        root {root};
    }}
}}
"""

GBK_PAGE = b"<html><body>\xd6\xd0\xce\xc4 index\r\n</body></html>\r\n"
UTF8_PAGE = b"<html><head><meta charset=utf-8></head><p>\xe4\xb8\xad\xe6\x96\x87</p></html>\r\n"


def free_ports(count):
    """Ports of the loopback address that nothing listens on now."""
    sockets = []
    for _ in range(count):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        sockets.append(s)
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


def fetch(port, path):
    """The status and the body of a GET on the loopback address."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def main():
    cli = sys.argv[1]
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    if not os.access(nginx, os.X_OK):
        print("nginx is not installed (scripts/install-deps.sh installs it): skipped")
        return SKIPPED
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED: " + what)

    with tempfile.TemporaryDirectory(prefix="mirvane-nginx-") as scratch:
        # The served tree may be read by nginx's workers, whoever they run as.
        os.chmod(scratch, 0o755)
        root = os.path.join(scratch, "www")
        os.makedirs(os.path.join(root, "sub"))
        for name, page in (("index.html", GBK_PAGE), ("sub/page.htm", UTF8_PAGE)):
            with open(os.path.join(root, name), "wb") as out:
                out.write(page)
        for folder in (root, os.path.join(root, "sub")):
            os.chmod(folder, 0o755)
        run = subprocess.run([cli, "encode-folder", root, "-rb"], capture_output=True,
                             env=dict(os.environ, LC_ALL="C.UTF-8"))
        check(run.returncode == 0, "mirvane-cli encode-folder -rb exits 0: " + run.stderr.decode())
        check(b"--backup-dir" in run.stderr, "the run says that its backups lie beside the pages")
        with open(os.path.join(root, "index.html"), "rb") as page:
            protected = page.read()
        check(protected != GBK_PAGE, "the page is protected")

        prefix = os.path.join(scratch, "nginx")
        os.makedirs(prefix)
        guarded, unguarded = free_ports(2)
        with open(os.path.join(prefix, "nginx.conf"), "w") as config:
            config.write(CONFIG.format(prefix=prefix, root=root, guarded=guarded, open=unguarded,
                                       rule=RULE))
        server = subprocess.Popen([nginx, "-p", prefix, "-c", os.path.join(prefix, "nginx.conf"),
                                   "-e", os.path.join(prefix, "error.log")])
        try:
            # The master writes its pid file once its sockets listen.
            pid_file = os.path.join(prefix, "nginx.pid")
            for _ in range(400):
                if os.path.exists(pid_file) and os.path.getsize(pid_file) > 0:
                    break
                if server.poll() is not None:
                    break
                time.sleep(0.025)
            if server.poll() is not None or not os.path.exists(pid_file):
                with open(os.path.join(prefix, "error.log"), errors="replace") as log:
                    print(log.read())
                check(False, "nginx starts")
            else:
                status, body = fetch(guarded, "/index.html")
                check(status == 200 and body == protected, "the protected page is served: %d"
                      % status)
                # The rule takes ".Bak" in any case.
                for path in ("/index.html.Bak", "/sub/page.htm.Bak"):
                    status, body = fetch(guarded, path)
                    check(status in (403, 404), "%s is refused: %d" % (path, status))
                    check(GBK_PAGE not in body and UTF8_PAGE not in body,
                          "%s gives no original away" % path)
                # Without the rule the backup gives the page's source away.
                status, body = fetch(unguarded, "/index.html.Bak")
                check(status == 200 and body == GBK_PAGE,
                      "without the rule nginx serves the backup: %d" % status)
        finally:
            # Only the server this test started, by its process id.
            if server.poll() is None:
                server.send_signal(signal.SIGQUIT)
                try:
                    server.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    server.kill()
                    server.wait()
    if failures:
        return 1
    print("nginx serves the protected page and refuses its backups")
    return 0


if __name__ == "__main__":
    sys.exit(main())
