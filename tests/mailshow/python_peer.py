#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a mail file of varied MIME messages with Python's email and mailbox modules, then
checks that mailshow shows each as Python itself reads it: the decoded From and Subject, the
plain text body, and every attachment with its name, type and decoded size. Then the same for
messages without MIME: headers encoded by Python (long ones split into several words, some
padded), 8-bit bodies in UTF-8 or Windows-1252.

    tests/mailshow/python_peer.py MAILSHOW
"""
import base64
import mailbox
import os
import random
import subprocess
import sys
import tempfile
from email.header import Header, decode_header, make_header
from email.message import EmailMessage
from email.policy import SMTP

CHARSETS = ["utf-8", "iso-8859-1", "iso-8859-15", "windows-1252", "koi8-r", "shift_jis"]
NAMES = ["Jürgen Müller", "Zoë Ångström", "Иван Петров", "山田 太郎", "Anna Smith"]
SUBJECTS = ["Remittance Advice – März", "Привет, как дела?", "会議の予定", "Crème brûlée", "plain"]
BODIES = ["Grüße aus Köln, das Café ist zu.\n", "Привет!\nКак дела?\n", "明日の会議は十時です。\n",
          "Price: 10 € – “quoted”\n", "Just ASCII text.\n"]


def fits(text, charset):
    try:
        text.encode(charset)
        return True
    except UnicodeEncodeError:
        return False


def make(rng, i):
    msg = EmailMessage(policy=SMTP)
    name = rng.choice(NAMES)
    subject = rng.choice(SUBJECTS) + f" {i}"
    msg["From"] = f"{name} <user{i}@example.org>"
    msg["To"] = "list@example.org"
    msg["Subject"] = subject
    body = rng.choice(BODIES)
    charset = rng.choice([c for c in CHARSETS if fits(body, c)])
    cte = rng.choice(["quoted-printable", "base64", "8bit"])
    msg.set_content(body, charset=charset, cte=cte)
    if rng.random() < 0.4:
        msg.add_alternative(f"<p>{body}</p>", subtype="html")
    attachments = []
    for k in range(rng.choice([0, 0, 1, 2])):
        data = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 3000)))
        filename = rng.choice(["report.pdf", "Übersicht.png", "данные.bin"])
        maintype, subtype = {"pdf": ("application", "pdf"), "png": ("image", "png"),
                             "bin": ("application", "octet-stream")}[filename.rsplit(".", 1)[1]]
        msg.add_attachment(data, maintype=maintype, subtype=subtype, filename=filename)
        attachments.append(f"[attachment] {filename} ({maintype}/{subtype}, {len(data)} bytes)")
    return msg, name, subject, body, attachments


def main():
    mailshow = sys.argv[1]
    rng = random.Random(12)
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "peer.mbox")
        box = mailbox.mbox(path)
        expected = []
        for i in range(60):
            msg, name, subject, body, attachments = make(rng, i)
            box.add(msg)
            expected.append((name, subject, body, attachments))
        box.close()
        for n, (name, subject, body, attachments) in enumerate(expected, start=1):
            shown = subprocess.run([mailshow, path, str(n)], capture_output=True, check=True)
            text = shown.stdout.decode("utf-8")
            head, _, rest = text.partition("\n\n")
            wanted = [f"From: {name} <user{n - 1}@example.org>", f"Subject: {subject}"]
            problems = [w for w in wanted if w not in head.split("\n")]
            if not rest.startswith(body):
                problems.append(f"body {body!r}")
            lines = rest.split("\n")
            problems += [a for a in attachments if a not in lines]
            if problems:
                failures += 1
                print(f"message {n}: missing {problems}\n--- shown:\n{text[:1500]}")
    failures += check_without_mime(mailshow, rng)
    sys.exit(1 if failures else 0)


def padded_words(text, size):
    """Base64 words of size bytes each, as some senders split them: most end in padding, and
    characters may be cut across two words."""
    data = text.encode("utf-8")
    chunks = [data[k:k + size] for k in range(0, len(data), size)]
    return "\n ".join("=?UTF-8?B?" + base64.b64encode(c).decode() + "?=" for c in chunks)


def check_without_mime(mailshow, rng):
    failures = 0
    long_subjects = [s * 3 for s in SUBJECTS] + ["Réunion demain à 10 h — salle Été"]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "plain.mbox")
        expected = []
        with open(path, "wb") as out:
            for i in range(40):
                name = rng.choice(NAMES)
                subject = rng.choice(long_subjects) + f" {i}"
                body = rng.choice(BODIES + ["Café à 10 € – “déjà”\n"])
                charset = rng.choice(["utf-8", "iso-8859-1"])
                if i % 2:
                    encoded_subject = Header(subject, rng.choice(["utf-8", "iso-8859-1"])
                                             if fits(subject, "iso-8859-1") else "utf-8").encode()
                else:
                    encoded_subject = padded_words(subject, rng.randrange(7, 12))
                encoded_name = Header(name, charset if fits(name, charset) else "utf-8").encode()
                body_charset = "cp1252" if fits(body, "cp1252") and rng.random() < 0.5 else "utf-8"
                raw = (f"From x{i}@example.org Mon Jan  1 10:00:00 2024\n"
                       f"Received: from relay{i}.example.org by mx.example.org\n"
                       f"From: {encoded_name} <user{i}@example.org>\n"
                       f"List-Id: <dev.example.org>\n"
                       f"Subject: {encoded_subject}\n\n").encode("ascii")
                out.write(raw + body.encode(body_charset) + b"\n")
                # What Python reads the headers as: the reference for the decoded texts.
                shown_name = str(make_header(decode_header(encoded_name)))
                shown_subject = str(make_header(decode_header(encoded_subject)))
                expected.append((f"From: {shown_name} <user{i}@example.org>",
                                 f"Subject: {shown_subject}", body))
        for n, (sender, subject, body) in enumerate(expected, start=1):
            shown = subprocess.run([mailshow, path, str(n)], capture_output=True, check=True)
            text = shown.stdout.decode("utf-8")
            head, _, rest = text.partition("\n\n")
            problems = [w for w in (sender, subject) if w not in head.split("\n")]
            if "Received:" in head or "List-Id:" in head:
                problems.append("headers beyond the main ones")
            if not rest.startswith(body):
                problems.append(f"body {body!r}")
            if problems:
                failures += 1
                print(f"message {n} without MIME: missing {problems}\n--- shown:\n{text[:1500]}")
    return failures


main()
