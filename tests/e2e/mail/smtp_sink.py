#!/usr/bin/python3
"""A mail server for the tests of the stack's mail relay, on 127.0.0.1 only.

smtp_sink.py OUT_DIR SMTP_PORT [--login USER:PASSWORD] [--pop3 PORT USER:PASSWORD]

Every message the SMTP server takes becomes OUT_DIR/N.eml (the bytes as received) and OUT_DIR/N.txt
(the login that sent it, the envelope sender and the recipients, one a line), each written whole under
a temporary name first. With --login the server announces AUTH without TLS and takes mail only from that
login, and notes in OUT_DIR/leak.log any process whose command line holds the password it was given.
With --pop3 a POP3 server answers USER/PASS/QUIT and appends "USER ok" or "USER refused" to
OUT_DIR/pop3.log. Prints "ready" once it listens.
"""
import os
import signal
import socketserver
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})  # for sigwait, in every thread
args = sys.argv[1:]
out_dir, smtp_port = args[0], int(args[1])
login = pop3 = None
i = 2
while i < len(args):
    if args[i] == "--login":
        login = args[i + 1].split(":", 1)
        i += 2
    elif args[i] == "--pop3":
        pop3 = (int(args[i + 1]), args[i + 2].split(":", 1))
        i += 3
    else:
        sys.exit("unknown argument " + args[i])

counter = 0
lock = threading.Lock()


def write_whole(path, data):
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.rename(path + ".part", path)


class Sink:
    async def handle_DATA(self, server, session, envelope):
        global counter
        with lock:
            counter += 1
            n = counter
        who = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else "-"
        meta = "\n".join([who, envelope.mail_from] + list(envelope.rcpt_tos)) + "\n"
        write_whole(os.path.join(out_dir, "%d.eml" % n), envelope.original_content)
        write_whole(os.path.join(out_dir, "%d.txt" % n), meta.encode())
        return "250 OK"


def command_lines_holding(secret):
    """The processes whose command line holds secret, while the client that sent it still runs."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if secret in f.read():
                    found.append(pid)
        except OSError:
            pass
    return found


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and [auth_data.login.decode(), auth_data.password.decode()] == login
    if isinstance(auth_data, LoginPassword) and auth_data.password:
        leaks = [pid for pid in command_lines_holding(auth_data.password) if int(pid) != os.getpid()]
        if leaks:
            with open(os.path.join(out_dir, "leak.log"), "a") as f:
                f.write("password on the command line of %s\n" % " ".join(leaks))
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


class Pop3(socketserver.StreamRequestHandler):
    def handle(self):
        self.wfile.write(b"+OK ready\r\n")
        user = ""
        for raw in self.rfile:
            word, _, rest = raw.decode("latin-1").rstrip("\r\n").partition(" ")
            word = word.upper()
            if word == "USER":
                user = rest
                self.wfile.write(b"+OK\r\n")
            elif word == "PASS":
                ok = [user, rest] == pop3[1]
                with open(os.path.join(out_dir, "pop3.log"), "a") as f:
                    f.write("%s %s\n" % (user, "ok" if ok else "refused"))
                self.wfile.write(b"+OK logged in\r\n" if ok else b"-ERR wrong login\r\n")
            elif word == "QUIT":
                self.wfile.write(b"+OK bye\r\n")
                return
            else:
                self.wfile.write(b"-ERR unknown\r\n")


kwargs = {"data_size_limit": 64 * 1024 * 1024}
if login:
    kwargs.update(authenticator=authenticate, auth_required=True, auth_require_tls=False)
controller = Controller(Sink(), hostname="127.0.0.1", port=smtp_port, **kwargs)
controller.start()
if pop3:
    socketserver.ThreadingTCPServer.allow_reuse_address = True
    pop_server = socketserver.ThreadingTCPServer(("127.0.0.1", pop3[0]), Pop3)
    threading.Thread(target=pop_server.serve_forever, daemon=True).start()
print("ready", flush=True)
signal.sigwait({signal.SIGTERM, signal.SIGINT})  # runs until it is stopped
controller.stop()
