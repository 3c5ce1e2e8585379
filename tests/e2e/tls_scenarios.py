#!/usr/bin/python3
"""End-to-end scenarios of the exchange's bounds and of HTTPS, with the built program:

    run-e2e.sh -- /usr/bin/python3 tls_scenarios.py --kur PATH --port PORT [--nginx PATH] SCENARIO

slow_server (kur built for http://127.0.0.1:PORT): the bank server drips a valid answer
evenly over 27 s, never silent for long; the refresh must end in "Read timed out." within
the 15-s bound of the whole exchange, long before the answer would be complete.

https_nginx (kur built with the shipped scheme, https://127.0.0.1:PORT): Debian's nginx,
started here as a child process with a configuration in a temporary folder, serves the page
over TLS with a certificate from a CA made here with the openssl tool. With that CA named in
OpenSSL's SSL_CERT_FILE the window shows the page's figures; with the system's own CA store
the refresh fails with the untrusted-certificate message. Keys never leave the temporary
folder, which is removed at the end.
"""

import os
import shutil
import subprocess
import tempfile

from e2e import (Accessibility, Bank, Failure, Kur, Screen, expect, expect_equal, note,
                 out_dir, run_scenarios, stop_process, wait_until)
from scenarios import (FIGURES_ONE, PAGE_ONE, STARTUP_WAIT_S, ZEROS, check_connection,
                       close_and_expect_exit_zero, dismiss, expect_no_alert, ok_page, wait_alert,
                       wait_fields, wait_main_window)

# How long the slow server takes to send its whole answer.
DRIP_S = 27
# The bound of the whole exchange (HttpLimits.h), and slack for a loaded machine: the error
# box must come before the answer would be complete, or the bound did not end it.
EXCHANGE_BOUND_S = 15
SLOW_ALERT_WAIT_S = DRIP_S - 2
# nginx up and listening.
NGINX_START_S = 10


def slow_server(args):
    """The first refresh meets a server that drips a good page over 27 s."""
    slow = ok_page(PAGE_ONE)
    bank = Bank(args.port, [("good page dripped over 27 s", slow, "keep",
                             {"drip_seconds": DRIP_S})]).start()
    kur = Kur(args.kur)
    screen = Screen()
    try:
        kur.start()
        a11y = Accessibility(kur.pid)
        accepted = bank.wait_event("accept", 0, STARTUP_WAIT_S)
        alert = wait_alert(a11y, screen, "the error box of the dripped refresh", SLOW_ALERT_WAIT_S)
        expect_equal(alert["text"], "Read timed out.", "error box text after the slow server")
        closed = bank.wait_event("peer_close", 0, 5)
        took = closed["t"] - accepted["t"]
        note(f"the program gave up {took:.1f} s after connecting (bound {EXCHANGE_BOUND_S} s)")
        expect(not bank.events("response"), "the program gave up before the answer was complete",
               bank.events("response"))
        check_connection(bank, args.port, 0)
        dismiss(screen, a11y, alert)
        window = wait_main_window(screen, kur.pid)
        wait_fields(a11y, ZEROS, "fields after the timed-out first refresh")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()


def run_checked(command, cwd):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(f"{' '.join(command)} failed: {result.stderr.strip()}")


def make_certificates(folder):
    """A CA and a server certificate for 127.0.0.1 (as an IP address) signed by it."""
    run_checked(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                 "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                 "-subj", "/CN=Kur e2e CA"], folder)
    run_checked(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                 "-nodes", "-keyout", "server.key", "-out", "server.csr",
                 "-subj", "/CN=127.0.0.1"], folder)
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"
                  "basicConstraints=critical,CA:FALSE\n")
    run_checked(["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem",
                 "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.pem", "-days", "2",
                 "-extfile", "server.ext"], folder)


NGINX_CONF = """\
daemon off;
master_process off;
pid {root}/nginx.pid;
error_log {root}/error.log info;
events {{ worker_connections 64; }}
http {{
    access_log {root}/access.log;
    client_body_temp_path {root}/tmp;
    proxy_temp_path {root}/tmp;
    fastcgi_temp_path {root}/tmp;
    uwsgi_temp_path {root}/tmp;
    scgi_temp_path {root}/tmp;
    server {{
        listen 127.0.0.1:{port} ssl;
        ssl_certificate {root}/server.pem;
        ssl_certificate_key {root}/server.key;
        root {root}/www;
        default_type "text/html; charset=windows-1254";
    }}
}}
"""


def start_nginx(nginx, root, port):
    os.makedirs(os.path.join(root, "www", "kurlar"))
    os.makedirs(os.path.join(root, "tmp"))
    with open(os.path.join(root, "www", "kurlar", "today.html"), "wb") as page:
        page.write(PAGE_ONE)
    with open(os.path.join(root, "nginx.conf"), "w") as conf:
        conf.write(NGINX_CONF.format(root=root, port=port))
    stderr = open(os.path.join(out_dir(), "nginx-stderr.txt"), "wb")
    process = subprocess.Popen(
        [nginx, "-p", root, "-c", os.path.join(root, "nginx.conf"), "-e",
         os.path.join(root, "error.log")],
        stdin=subprocess.DEVNULL, stdout=stderr, stderr=stderr)

    def listening():
        if process.poll() is not None:
            raise Failure(f"nginx ended at once (status {process.returncode}); "
                          f"see {out_dir()}/nginx-error.log")
        import socket
        probe = socket.socket()
        try:
            probe.connect(("127.0.0.1", port))
            return True
        except OSError:
            return False
        finally:
            probe.close()

    wait_until(f"nginx to listen on 127.0.0.1:{port}", listening, NGINX_START_S)
    note(f"nginx serving the page over TLS on 127.0.0.1:{port}")
    return process


def access_log_lines(root):
    try:
        with open(os.path.join(root, "access.log")) as log:
            return log.read().splitlines()
    except FileNotFoundError:
        return []


def https_nginx(args):
    root = tempfile.mkdtemp(prefix="kur-e2e-nginx-")
    nginx = None
    kur = None
    try:
        make_certificates(root)
        nginx = start_nginx(args.nginx, root, args.port)
        screen = Screen()

        note("-- with the test's CA trusted through SSL_CERT_FILE")
        empty_dir = os.path.join(root, "no-certs")
        os.makedirs(empty_dir)
        kur = Kur(args.kur, env={"SSL_CERT_FILE": os.path.join(root, "ca.pem"),
                                 "SSL_CERT_DIR": empty_dir}).start()
        a11y = Accessibility(kur.pid)
        window = wait_main_window(screen, kur.pid)
        wait_fields(a11y, FIGURES_ONE, "fields after the page came over TLS")
        expect_no_alert(screen, a11y, window, "no error box after a good page over TLS")
        lines = wait_until("nginx to log the request", lambda: access_log_lines(root),
                           STARTUP_WAIT_S)
        expect('"GET /kurlar/today.html HTTP/1.1" 200' in lines[0]
               and '"Mozilla/3.0 (compatible; Indy Library)"' in lines[0],
               "nginx served the page to the program's request", lines)
        close_and_expect_exit_zero(screen, kur, window)

        note("-- with the system's CA store, which does not know the test's CA")
        env = {"SSL_CERT_FILE": None, "SSL_CERT_DIR": None}
        kur = Kur(args.kur, env=env)
        kur.start()
        a11y = Accessibility(kur.pid)
        alert = wait_alert(a11y, screen, "the error box of the untrusted server", STARTUP_WAIT_S)
        expect_equal(alert["text"],
                     "The server's certificate is not trusted (unable to get local issuer "
                     "certificate).", "error box text with the system's CA store")
        dismiss(screen, a11y, alert)
        window = wait_main_window(screen, kur.pid)
        wait_fields(a11y, ZEROS, "fields after the untrusted first refresh")
        expect_equal(len(access_log_lines(root)), 1, "no request sent to the untrusted server")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        if kur:
            kur.stop()
        if nginx:
            stop_process(nginx)
        for name in ("error.log", "access.log"):
            if os.path.exists(os.path.join(root, name)):
                shutil.copy(os.path.join(root, name), os.path.join(out_dir(), f"nginx-{name}"))
        shutil.rmtree(root, ignore_errors=True)


SCENARIOS = {"slow_server": slow_server, "https_nginx": https_nginx}


def add_options(parser):
    parser.add_argument("--nginx", default="/usr/sbin/nginx",
                        help="the nginx program for https_nginx (default: %(default)s)")


if __name__ == "__main__":
    run_scenarios(__doc__, SCENARIOS, add_options)
