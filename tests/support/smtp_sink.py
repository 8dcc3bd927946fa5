#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A mail transport's far end for tests: an SMTP server on 127.0.0.1 that puts every message
it is given into one mbox, a copy for each recipient, as a delivering transport does
(Return-path and Envelope-to lines first, LF line ends, body lines that begin with "From "
quoted as ">From ").

Usage: smtp_sink.py MBOX
Prints "PORT PID" on its first line once it listens; runs until it is sent SIGTERM.
Exits 3 without a line when aiosmtpd is not installed."""

import asyncio
import mailbox
import os
import signal
import sys

try:
    from aiosmtpd.smtp import SMTP
except ImportError:
    sys.exit(3)


class Deliver:
    def __init__(self, path):
        self.path = path

    async def handle_DATA(self, server, session, envelope):
        content = envelope.original_content or envelope.content
        if isinstance(content, str):
            content = content.encode("utf-8", "surrogateescape")
        content = content.replace(b"\r\n", b"\n")
        box = mailbox.mbox(self.path)
        box.lock()
        try:
            for recipient in envelope.rcpt_tos:
                head = ("Return-path: <%s>\nEnvelope-to: %s\n"
                        % (envelope.mail_from, recipient)).encode()
                message = mailbox.mboxMessage(head + content)
                message.set_from(envelope.mail_from or "MAILER-DAEMON")
                box.add(message)
            box.flush()
        finally:
            box.unlock()
            box.close()
        return "250 OK"


async def main(path):
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(Deliver(path), decode_data=False, hostname="sink.test"), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    print(port, os.getpid(), flush=True)
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, stop.set_result, None)
    await stop
    server.close()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1]))
