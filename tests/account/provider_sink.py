#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A provider's SMTP server for the account test: STARTTLS with the certificate CERT/KEY, then
AUTH with USER and PASSWORD required before any mail. Each message taken goes to DIR/N.eml,
its envelope (sender, then the recipients) to DIR/N.env; the port to DIR/port.
Usage: provider_sink.py DIR CERT KEY USER PASSWORD"""
import os
import socket
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

# The delivery tests' sink keeps each message and its envelope the same way.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "core", "smtp"))
from sink import Sink  # noqa: E402


def main():
    directory, cert, key, user, password = sys.argv[1:6]

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        return AuthResult(success=ok)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    controller = Controller(Sink(directory), hostname="127.0.0.1", port=port,
                            tls_context=context, require_starttls=True,
                            authenticator=authenticate, auth_required=True)
    controller.start()
    with open(os.path.join(directory, "port.tmp"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(directory, "port.tmp"), os.path.join(directory, "port"))
    try:
        while True:
            time.sleep(3600)
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
