#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""genlistarchive.py FILE [MESSAGES]: writes a made-up mailing-list archive (mbox) with real
threads: replies carry In-Reply-To and References, subjects have list tags and Re: prefixes,
some names and subjects are encoded words, some subjects are folded, dates run over the last
two years up to today. The same arguments always give the same file (up to today's date)."""
import email.utils
import random
import sys
import time

NAMES = ["Göran Lindqvist", "Amélie Dubois", "Bob Brown", "Carol Chen", "Dave O'Neil",
         "Erin Ek", "Frank Fox", "Grace Hopper-Smith", "Heidi Holm", "Ilya Petrov",
         "Jun Tanaka", "Kofi Mensah"]
TOPICS = ["datapath: fix crash on flow removal", "Remittance Advice",
          "Réunion demain à 10 h — salle Été",
          "ovsdb: make the cluster join timeout configurable for slow links and large "
          "databases that take a while to replicate",
          "netdev-dpdk: add support for per-queue statistics", "Release 3.2 planning",
          "Build failure on ARM64 with GCC 13", "Question about conntrack zones",
          "Patch review backlog", "tests: flaky test 1234 on CI", "Documentation typo"]
BODY = ["Thanks for the patch, looks good to me.", "I have a few comments inline below.",
        "Could you rebase this on the current master branch?",
        "This breaks the build for me on Debian bookworm with clang 16.",
        "Acked-by: someone who read the whole thing carefully and ran the tests twice.",
        "I wonder whether we should also handle the case where the queue is empty.",
        "Applied to master, thanks!"]


def encode(text):
    if all(ord(c) < 128 for c in text):
        return text
    data = text.encode("utf-8")
    return "=?UTF-8?Q?" + "".join(
        chr(b) if (48 <= b <= 57 or 65 <= b <= 90 or 97 <= b <= 122) else
        "_" if b == 32 else "=%02X" % b for b in data) + "?="


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 210
    rnd = random.Random(7)
    now = time.time()
    start = now - 2 * 365 * 86400
    threads = []
    messages = []
    stamp = start
    for n in range(count):
        stamp = min(now - 600, stamp + rnd.uniform(0, 2 * (now - start) / count))
        if n >= count - 4:
            stamp = now - (count - n) * 1800  # a few from today
        name = rnd.choice(NAMES)
        user = name.split()[0].lower().encode("ascii", "ignore").decode() or "user"
        msgid = "<%d.%d@lists.example.org>" % (n, rnd.randrange(10**6))
        if threads and rnd.random() < 0.65:
            parent = rnd.choice(threads[-8:])
            subject = "Re: " + parent["topic"]
            refs = parent["refs"] + [parent["id"]]
            topic = parent["topic"]
        else:
            topic = rnd.choice(TOPICS)
            subject = topic
            refs = []
        entry = {"id": msgid, "refs": refs, "topic": topic}
        threads.append(entry)
        tagged = "[ovs-dev] " + subject
        encoded = encode(tagged)
        # Long subjects are folded, as mailers do.
        if len(encoded) > 60 and " " in encoded[40:]:
            cut = encoded.index(" ", 40)
            encoded = encoded[:cut] + "\n\t" + encoded[cut + 1:]
        status = "Status: RO\n" if rnd.random() < 0.6 else ""
        lines = ["From %s@example.org %s" % (user, time.asctime(time.gmtime(stamp))),
                 "Received: from mail.example.org by lists.example.org; " +
                 email.utils.formatdate(stamp),
                 "From: %s <%s@example.org>" % (encode(name) if rnd.random() < 0.7 else
                                               '"%s"' % name,
                                               user),
                 "To: ovs-dev@lists.example.org",
                 "Date: " + email.utils.formatdate(stamp, localtime=False),
                 "Subject: " + encoded,
                 "Message-ID: " + msgid]
        if refs:
            lines.append("In-Reply-To: " + refs[-1])
            lines.append("References: " + "\n ".join(refs[-6:]))
        lines += ["List-Id: Datapath development <ovs-dev.lists.example.org>",
                  "MIME-Version: 1.0",
                  "Content-Type: text/plain; charset=utf-8",
                  "Content-Transfer-Encoding: 8bit"]
        if status:
            lines.append(status.strip())
        body = [rnd.choice(BODY) for _ in range(rnd.randint(2, 12))]
        messages.append("\n".join(lines) + "\n\n" + "\n".join(body) + "\n\n")
    with open(path, "w", encoding="utf-8") as out:
        out.write("".join(messages))
    print("%s: %d messages" % (path, count), file=sys.stderr)


main()
