#!/usr/bin/env python3
"""Writes a mail file of varied MIME messages with Python's email and mailbox modules, then
checks that mailshow shows each as Python itself reads it: the decoded From and Subject, the
plain text body, and every attachment with its name, type and decoded size.

    tests/mailshow/python_peer.py MAILSHOW
"""
import mailbox
import os
import random
import subprocess
import sys
import tempfile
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
    sys.exit(1 if failures else 0)


main()
