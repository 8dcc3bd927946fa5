// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <regex>

#include "OutgoingFixture.h"
#include "mailstore/MailFile.h"
#include "outgoing/HeaderComposer.h"
#include "outgoing/QueueWriter.h"
#include "outgoing/QueuedDraft.h"
#include "platform/File.h"

using namespace tolva;
using namespace tolva::testing;

namespace {

using Files = std::vector<std::string>;

// The control files of the queue, in number order.
std::vector<std::string> ControlFiles(const OutgoingProfile& profile) {
    // Probes only numbers 0 to 99 and collects the contents, not the names. The order is numeric,
    // so 10.wrk would come after 9.wrk, unlike a name sort.
    std::vector<std::string> controls;
    for (int n = 0; n < 100; ++n) {
        std::string name = std::to_string(n) + ".wrk";
        if (FileExists(profile.queue + "/" + name)) {
            // Reads the file's contents, which is what the expected control strings compare
            // against.
            controls.push_back(profile.Queued(name));
        }
    }
    return controls;
}

// The text with the random part of its Message-Id as "R".
std::string WithoutRandom(const std::string& text) {
    // Keeps the sequence number and the time number and replaces only the 16 hex digits.
    // Comparisons can then still pin both numbers. The optional minus also admits a negative first
    // number.
    return std::regex_replace(text, std::regex("(Message-Id: <-?[0-9]+\\.[0-9]+\\.)[0-9a-f]{16}@"),
                              "$1R@");
}

// What a Python program writes to its output when run on path.
std::string RunPython(const std::string& program, const std::string& path) {
    std::string output;
    // The program is wrapped in single quotes, so it must contain none; the programs here use only
    // double quotes. The path is left unquoted, so one call can pass two arguments separated by a
    // blank.
    FILE* pipe = ::popen(("python3 -c '" + program + "' " + path).c_str(), "r");
    if (pipe == nullptr) {
        // Empty output on a failed popen makes the caller's comparison fail instead of crashing.
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    ::pclose(pipe);
    return output;
}

// What Python's email package reads in a queued text: subject, body and charset, each
// followed by a NUL.
std::string AsPythonReadsIt(const std::string& path) {
    // Each value ends in a NUL, so a body with line breaks cannot be mistaken for the next field.
    // get_content undoes the transfer encoding and gives LF lines, which is why the caller strips
    // CRs from the body it expects.
    return RunPython(
        "import sys, email, email.policy as p\n"
        "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"), policy=p.default)\n"
        "for v in (str(m[\"subject\"]), m.get_content(), m.get_content_charset()):\n"
        "    sys.stdout.buffer.write(v.encode() + b\"\\0\")",
        path);
}

}  // namespace

TEST(QueueWriter, QueuedEntriesHoldTheExactBytesForTheTransport) {
    // Fixes the zone, so the Date header is +0000 and the expected text can be written out in
    // full.
    ScopedTimeZone zone("UTC0");
    OutgoingProfile profile;
    // The directory as a profile written on the other side may give it.
    OutgoingProfile::Set("MailQueue", profile.dir.Path() + "\\queue");
    profile.WriteAliases("staff bob, carol@pc\n  dave@remote.org\n");
    // STAFF@PC still matches the alias staff, so the alias name and the local host are compared
    // regardless of case.
    ComposeFixture compose("Hello Bob,\r\nlunch at noon?\r\n", {"STAFF@PC", "eve@remote.org"});
    compose.window.toList.subject = "Lunch";
    compose.window.toList.replyTo = "amy@pc.example.org";

    ASSERT_TRUE(compose.window.Send(kSendTime));

    const std::string text =
        "Date: Thu, 10 Dec 1992 17:53:42 +0000\r\n"
        "Message-Id: <1.724010022.R@pc.example.org>\r\n"
        "From: amy@pc.example.org\r\n"
        // An alias is listed as its addresses: a reply to all reaches them.
        "To: bob@pc,\r\n"
        "\tcarol@pc,\r\n"
        "\tdave@remote.org,\r\n"
        "\teve@remote.org\r\n"
        "Reply-To: amy@pc.example.org\r\n"
        "Subject: Lunch\r\n"
        "\r\n"
        "Hello Bob,\r\nlunch at noon?\r\n";
    // Two hosts, pc and remote.org, draw one number each, 1 and 2. sequence.seq keeps the last
    // number drawn.
    EXPECT_EQ(profile.QueueFiles(), (Files{"1.txt", "1.wrk", "2.txt", "2.wrk", "sequence.seq"}));
    EXPECT_EQ(WithoutRandom(profile.Queued("1.txt")), text);
    // Both entries hold the same message text; only the control files differ by host.
    EXPECT_EQ(profile.Queued("2.txt"), profile.Queued("1.txt"));
    // The control file holds the host, the sender amy@pc, then that host's recipients. The bare
    // name bob gets @pc added.
    EXPECT_EQ(profile.Queued("1.wrk"), "pc\r\namy@pc\r\nbob@pc\r\ncarol@pc\r\n");
    EXPECT_EQ(profile.Queued("2.wrk"),
              "remote.org\r\namy@pc\r\ndave@remote.org\r\neve@remote.org\r\n");
    EXPECT_EQ(profile.Queued("sequence.seq"), "2");
    EXPECT_EQ(compose.window.sequenceNumber, 2);
    // The window shows what was typed, never the header block.
    EXPECT_EQ(compose.text.Text(), "Hello Bob,\r\nlunch at noon?\r\n");
    EXPECT_TRUE(compose.window.sent);
    // Success shows a single Information box with no icon, owned by the window.
    EXPECT_EQ(compose.prompter.Texts(), Files{"Message(s) queued"});
    EXPECT_EQ(compose.prompter.boxes[0].caption, "Information");
    EXPECT_EQ(compose.prompter.boxes[0].icon, BoxIcon::None);
    EXPECT_TRUE(compose.prompter.boxes[0].hasOwner);
}

TEST(QueueWriter, RecipientsAreExpandedOnceAndGroupedByHostInAnyCase) {
    const std::string longUser(300, 'u');
    struct Case {
        const char* name;
        std::vector<std::string> to;
        std::vector<std::string> controls;
    };
    // Expected control files in entry order. Hosts are grouped regardless of case, each group is
    // named by its first spelling, and the groups come in the order they first appear.
    const Case cases[] = {
        {.name = "hosts A, B, A, a",
         .to = {"x@A", "y@B", "z@A", "w@a"},
         .controls = {"A\r\namy@pc\r\nx@A\r\nz@A\r\nw@a\r\n", "B\r\namy@pc\r\ny@B\r\n"}},
        {.name = "local name that is no alias",
         .to = {"joe"},
         .controls = {"pc\r\namy@pc\r\njoe@pc\r\n"}},
        {.name = "alias of alias stays an address",
         .to = {"outer@Pc"},
         .controls = {"pc\r\namy@pc\r\ninner@pc\r\n", "far\r\namy@pc\r\nz@far\r\n"}},
        {.name = "alias name at another host is an address",
         .to = {"outer@far"},
         .controls = {"far\r\namy@pc\r\nouter@far\r\n"}},
        {.name = "a repeated address goes once, its host in any case",
         .to = {"a@h", "a@H", "A@h"},
         .controls = {"h\r\namy@pc\r\na@h\r\nA@h\r\n"}},
        {.name = "typed and from an alias: once",
         .to = {"q@Q", "inner"},
         .controls = {"Q\r\namy@pc\r\nq@Q\r\n"}},
        {.name = "host beyond ASCII goes in IDNA form",
         .to = {"j@b\xc3\xbc"
                "cher.example"},
         .controls = {"xn--bcher-kva.example\r\namy@pc\r\nj@xn--bcher-kva.example\r\n"}},
        {.name = "long names are written whole",
         .to = {longUser + "@h"},
         .controls = {"h\r\namy@pc\r\n" + longUser + "@h\r\n"}},
        {.name = "names and comments stay out of the control file",
         .to = {"Dave Smith <dave@corp.example>", "a@b (Ann)"},
         .controls = {"corp.example\r\namy@pc\r\ndave@corp.example\r\n", "b\r\namy@pc\r\na@b\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutgoingProfile profile;
        // Aliases: outer expands to inner and z@far, inner expands to q@q, and nobody expands to
        // nothing.
        profile.WriteAliases("outer inner, z@far\ninner q@q\nnobody ,\n");
        ComposeFixture compose("x", c.to);
        // Called directly, QueueMessage shows no box; the boxes checked elsewhere come from Send.
        EXPECT_EQ(QueueWriter::QueueMessage(compose.window, kSendTime).status,
                  QueueResult::Status::Queued);
        EXPECT_EQ(ControlFiles(profile), c.controls);
        // A fresh profile numbers entries from 1, one per host, so the last number equals the
        // number of control files.
        EXPECT_EQ(compose.window.sequenceNumber, static_cast<int>(c.controls.size()));
        EXPECT_EQ(compose.text.Text(), "x");
        EXPECT_TRUE(compose.prompter.boxes.empty());
    }
}

TEST(QueueWriter, FailuresLeaveNoPartOfTheFailingEntryAndTheTextAsTyped) {
    enum class Setup {
        None,
        BusySequence,
        NoQueueSetting,
        NoQueueDirectory,
        OldLock,
        OldText,
        SubjectLineBreak,
        RecipientLineBreak
    };
    struct Case {
        const char* name;
        Setup setup = Setup::None;
        FaultPoint fault = FaultPoint::Write;
        // nth counts calls at the fault point, starting at 1. With 0 the default Write fault is
        // never injected.
        int nth = 0;  // 0: no injected fault
        std::vector<std::string> to;
        std::vector<std::string> boxes;
        Files left;
        // The last sequence number the window holds afterwards: -1 when no number could be drawn,
        // 0 when the send was refused before drawing, otherwise the number drawn.
        int32_t number;
    };
    const std::vector<std::string> one = {"b@mx"};
    const std::vector<std::string> two = {"b@mx", "c@other"};
    const std::string missing = "/nonexistent/queue";
    // Creating opens of a send to one host: sequence file, lock, text, control file. Writes
    // and syncs: the sequence file's, then the text's and the control file's. To two hosts:
    // sequence file twice, both locks, both texts, both control files.
    const Case cases[] = {
        {.name = "sequence busy, cancelled",
         .setup = Setup::BusySequence,
         .to = one,
         .boxes = {"Sequence file is busy", "Cannot get message sequence number"},
         .left = {"sequence.seq"},
         .number = -1},
        {.name = "no MailQueue setting: nothing drawn, nothing written in /",
         .setup = Setup::NoQueueSetting,
         .to = one,
         .boxes = {"No mail queue directory is set (MailQueue): choose one in Directories + "
                   "Files"},
         .left = {},
         .number = 0},
        {.name = "MailQueue names no directory",
         .setup = Setup::NoQueueDirectory,
         .to = one,
         .boxes = {"The mail queue directory " + missing +
                   " (MailQueue) does not exist: create it or choose another in Directories + "
                   "Files"},
         .left = {},
         .number = 0},
        {.name = "line break in the subject",
         .setup = Setup::SubjectLineBreak,
         .to = one,
         .boxes = {"A recipient, the subject or the reply address holds a line break"},
         .left = {},
         .number = 0},
        {.name = "line break in a recipient",
         .setup = Setup::RecipientLineBreak,
         .to = one,
         .boxes = {"A recipient, the subject or the reply address holds a line break"},
         .left = {},
         .number = 0},
        {.name = "lock file there already",
         .setup = Setup::OldLock,
         .to = one,
         .boxes = {"Failed to lock mail file"},
         .left = {"1.lck", "sequence.seq"},
         .number = 1},
        {.name = "lock cannot be created",
         .fault = FaultPoint::Create,
         .nth = 2,
         .to = one,
         .boxes = {"Failed to lock mail file"},
         .left = {"sequence.seq"},
         .number = 1},
        {.name = "text file cannot be created",
         .fault = FaultPoint::Create,
         .nth = 3,
         .to = one,
         .boxes = {"Cannot create mail file (28)"},
         .left = {"sequence.seq"},
         .number = 1},
        {.name = "text file of the number there already",
         .setup = Setup::OldText,
         .to = one,
         .boxes = {"Cannot create mail file (17)"},
         .left = {"1.txt", "sequence.seq"},
         .number = 1},
        {.name = "text file written short",
         .nth = 2,
         .to = one,
         .boxes = {"Cannot write mail file"},
         .left = {"sequence.seq"},
         .number = 1},
        {.name = "text file not synced",
         .fault = FaultPoint::Sync,
         .nth = 2,
         .to = one,
         .boxes = {"Cannot write mail file"},
         .left = {"sequence.seq"},
         .number = 1},
        {.name = "control file cannot be created",
         .fault = FaultPoint::Create,
         .nth = 4,
         .to = one,
         .boxes = {"Cannot create work file (28)"},
         .left = {"sequence.seq"},
         .number = 1},
        {.name = "control file written short",
         .nth = 3,
         .to = one,
         .boxes = {"Cannot write work file"},
         .left = {"sequence.seq"},
         .number = 1},
        {.name = "control file not synced",
         .fault = FaultPoint::Sync,
         .nth = 3,
         .to = one,
         .boxes = {"Cannot write work file"},
         .left = {"sequence.seq"},
         .number = 1},
        // A message to several hosts: the other numbers are drawn in one go, then the entries
        // written together; a failure leaves none of them, so a retry sends no host twice.
        {.name = "second number not drawn",
         .fault = FaultPoint::Create,
         .nth = 2,
         .to = two,
         .boxes = {"Cannot get message sequence number"},
         .left = {"sequence.seq"},
         .number = -1},
        {.name = "second entry's text written short",
         .nth = 4,
         .to = two,
         .boxes = {"Cannot write mail file"},
         .left = {"sequence.seq"},
         .number = 2},
        {.name = "second entry's control file cannot be created",
         .fault = FaultPoint::Create,
         .nth = 7,
         .to = two,
         .boxes = {"Cannot create work file (28)"},
         .left = {"sequence.seq"},
         .number = 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutgoingProfile profile;
        ComposeFixture compose("typed\r\n", c.to);
        // A selection is set so the checks below can show that a failure leaves the text and the
        // selection as they were.
        compose.text.SetSelection(2, 4);
        // Declared outside the switch, so the lock on the sequence file stays held until Send has
        // run.
        File holder;
        switch (c.setup) {
            case Setup::BusySequence:
                profile.dir.Write("queue/sequence.seq", "0");
                holder = File::OpenReadWrite(profile.queue + "/sequence.seq");
                ASSERT_EQ(holder.TryLockExclusive(), File::LockResult::Locked);
                // The busy box is answered Cancel, which gives up the send instead of waiting for
                // the sequence file.
                compose.prompter.AnswerBox(BoxAnswer::Cancel);
                break;
            case Setup::NoQueueSetting:
                OutgoingProfile::Set("MailQueue", "");
                break;
            case Setup::NoQueueDirectory:
                OutgoingProfile::Set("MailQueue", missing);
                break;
            case Setup::OldLock:
                profile.dir.Write("queue/1.lck", "");
                break;
            case Setup::OldText:
                profile.dir.Write("queue/1.txt", "an older entry");
                break;
            case Setup::SubjectLineBreak:
                compose.window.toList.subject = "Lunch\r\nBcc: spy@far";
                break;
            case Setup::RecipientLineBreak:
                compose.window.toList.At(0).host = "mx\r\nspy@far";
                break;
            case Setup::None:
                break;
        }
        if (c.nth > 0) {
            // Every injected fault fails with ENOSPC. That is the errno shown as 28 in the "Cannot
            // create" boxes, and EEXIST gives the 17 for a text file that is already there.
            // Example: with one host, Create nth 2 hits the lock, after the sequence file has
            // already drawn number 1.
            InjectFault(c.fault, c.nth, ENOSPC);
        }
        EXPECT_FALSE(compose.window.Send(kSendTime));
        // Faults are cleared right after the send, so checks and cleanup run without them.
        ClearFaults();

        std::vector<std::string> boxes = c.boxes;
        // Every failure ends with the same closing box after its specific ones.
        boxes.push_back("Queuing of mail failed");
        EXPECT_EQ(compose.prompter.Texts(), boxes);
        for (const ScriptedPrompter::Box& box : compose.prompter.boxes) {
            // The busy box is a question answered Cancel, so it is left out of the Error and Stop
            // checks.
            if (box.text != "Sequence file is busy") {
                EXPECT_EQ(box.caption, "Error");
                EXPECT_EQ(box.icon, BoxIcon::Stop);
                EXPECT_TRUE(box.hasOwner);
            }
        }
        // Only files from before the send or the sequence file may remain. A lock, text or control
        // file written by the failing send is gone.
        EXPECT_EQ(profile.QueueFiles(), c.left);
        if (c.setup == Setup::OldText) {
            EXPECT_EQ(profile.Queued("1.txt"), "an older entry");
        }
        EXPECT_EQ(compose.window.sequenceNumber, c.number);
        EXPECT_FALSE(compose.window.sent);
        EXPECT_EQ(compose.text.Text(), "typed\r\n");
        EXPECT_EQ(compose.text.SelectionStart(), 2u);
        EXPECT_EQ(compose.text.SelectionEnd(), 4u);
    }
}

TEST(QueueWriter, NoOneToSendToIsAFailureThatKeepsTheText) {
    // An empty list and an alias that expands to nothing both count as no recipient.
    for (const std::vector<std::string>& to : {std::vector<std::string>{}, {"nobody"}}) {
        OutgoingProfile profile;
        profile.WriteAliases("nobody ,\n");
        ComposeFixture compose("typed\r\n", to);
        EXPECT_FALSE(compose.window.Send(kSendTime));
        EXPECT_FALSE(compose.window.sent);
        EXPECT_EQ(compose.text.Text(), "typed\r\n");
        // Found out before a number is drawn.
        EXPECT_EQ(profile.QueueFiles(), Files{});
        ASSERT_EQ(compose.prompter.boxes.size(), 1u);
        EXPECT_EQ(compose.prompter.boxes[0].text, "Queuing of mail failed");
    }
}

// Addresses no server takes are refused before a number is drawn, with the reason, and the
// text stays as typed.
TEST(QueueWriter, MalformedAddressesAreRefusedBeforeQueueing) {
    struct Case {
        const char* name;
        std::string to;
        std::string box;
    };
    const std::string badHost =
        " is not a host name (letters, digits and hyphens between dots, "
        "no hyphen first)";
    const Case cases[] = {
        {.name = "leading hyphen", .to = "x@-bad", .box = "x@-bad: the domain -bad" + badHost},
        {.name = "option-like host",
         .to = "x@-oQ/tmp",
         .box = "x@-oQ/tmp: the domain -oQ/tmp" + badHost},
        {.name = "shell words from the alias file",
         .to = "evil",
         .box = "a@b;rm${IFS}-rf: the domain b;rm${IFS}-rf" + badHost},
        {.name = "second @", .to = "a@b@c", .box = "a@b@c: the domain b@c" + badHost},
        {.name = "empty label", .to = "a@x..org", .box = "a@x..org: the domain x..org" + badHost},
        {.name = "local part beyond ASCII",
         .to = "j\xc3\xb6rg@x.example",
         .box = "j\xc3\xb6rg@x.example: the name before the @ has characters beyond ASCII, "
                "which mail servers do not take from this program"},
        {.name = "double dot in the local part",
         .to = "a..b@x.example",
         .box = "a..b@x.example: the name before the @ holds characters or dots an address "
                "cannot have"},
        {.name = "no local part",
         .to = "@x.example",
         .box = "@x.example: there is no name before the @"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutgoingProfile profile;
        profile.WriteAliases("evil a@b;rm${IFS}-rf\n");
        ComposeFixture compose("typed\r\n", {"ok@x.example", c.to});
        EXPECT_FALSE(compose.window.Send(kSendTime));
        EXPECT_EQ(profile.QueueFiles(), Files{});
        EXPECT_EQ(compose.text.Text(), "typed\r\n");
        EXPECT_EQ(compose.prompter.Texts(),
                  (Files{"Cannot send to " + c.box, "Queuing of mail failed"}));
    }
    // Address literals are hosts too.
    OutgoingProfile profile;
    // Bracketed address literals, both IPv4 and IPv6, pass the host check and queue.
    ComposeFixture compose("typed\r\n", {"a@[192.0.2.1]", "b@[IPv6:2001:db8::1]"});
    EXPECT_TRUE(compose.window.Send(kSendTime));
}

TEST(QueueWriter, AUserNameThatIsNoNameBeforeAnAtSendsNothing) {
    struct Case {
        const char* name;
        std::string userName;
        std::string reason;
    };
    const std::string badCharacters =
        "the name before the @ holds characters or dots an address "
        "cannot have";
    const Case cases[] = {
        {.name = "a blank, written by hand", .userName = "amy smith", .reason = badCharacters},
        {.name = "an @ of its own", .userName = "amy@pc", .reason = badCharacters},
        {.name = "beyond ASCII",
         .userName = "j\xc3\xb6rg",
         .reason = "the name before the @ has characters beyond ASCII, which mail servers do "
                   "not take from this program"},
        {.name = "empty", .userName = "", .reason = "there is no name before the @"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutgoingProfile profile;
        OutgoingProfile::Set("UserName", c.userName);
        ComposeFixture compose("typed\r\n", {"ok@x.example"});
        EXPECT_FALSE(compose.window.Send(kSendTime));
        // The user name is checked as the local part of the sender address, before any number is
        // drawn.
        EXPECT_EQ(profile.QueueFiles(), Files{});  // not even a sequence number drawn
        EXPECT_EQ(compose.text.Text(), "typed\r\n");
        EXPECT_EQ(compose.prompter.Texts(),
                  (Files{"Cannot send from the user name \"" + c.userName +
                             "\" (UserName): " + c.reason + ". Change it in Options / User...",
                         "Queuing of mail failed"}));
    }
}

TEST(QueueWriter, RetryAfterAFailureSendsOneHeaderBlock) {
    ScopedTimeZone zone("UTC0");
    OutgoingProfile profile;
    ComposeFixture compose("typed\r\n", {"b@mx"});
    // The second write is the text file's, after the sequence file's. The failed try has already
    // drawn number 1, so the retry draws 2.
    InjectFault(FaultPoint::Write, 2);
    EXPECT_FALSE(compose.window.Send(kSendTime));
    ClearFaults();
    EXPECT_TRUE(compose.window.Send(kSendTime));
    // The retry's text has a single header block, so the failed try did not leave its headers in
    // the window's text. Reply-To and Subject are written even when empty.
    EXPECT_EQ(WithoutRandom(profile.Queued("2.txt")),
              "Date: Thu, 10 Dec 1992 17:53:42 +0000\r\n"
              "Message-Id: <2.724010022.R@pc.example.org>\r\n"
              "From: amy@pc.example.org\r\nTo: b@mx\r\nReply-To: \r\nSubject: \r\n\r\n"
              "typed\r\n");
    EXPECT_EQ(profile.QueueFiles(), (Files{"2.txt", "2.wrk", "sequence.seq"}));
}

TEST(QueueWriter, TextBeyondAsciiReadsBackInPythonAsTyped) {
    OutgoingProfile profile;
    const std::string subject =
        "Gr\xc3\xbc\xc3\x9f"
        "e aus K\xc3\xb6ln \xe2\x80\x93 \xe4\xbc\x9a\xe8\xad\xb0 " +
        std::string(40, 'x') + " \xe2\x90\x80";
    const std::string body =
        "Caf\xc3\xa9 at noon?\r\n\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n";
    ComposeFixture compose(body, {"b@mx"});
    compose.window.toList.subject = subject;
    ASSERT_TRUE(compose.window.Send(kSendTime));
    const std::string queued = profile.Queued("1.txt");
    // The body goes out as typed, 8-bit, with CRLF lines.
    EXPECT_EQ(queued.substr(queued.size() - body.size()), body);  // the body as typed, 8 bit
    const std::string header = queued.substr(0, queued.find("\r\n\r\n"));
    for (char c : header) {
        // Every header byte must be ASCII, so text beyond ASCII in the subject must have been
        // encoded.
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << header;
    }
    std::string lf = body;
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
    EXPECT_EQ(AsPythonReadsIt(profile.queue + "/1.txt"),
              subject + '\0' + lf + '\0' + "utf-8" + '\0');
}

TEST(QueueWriter, SentMailIsCopiedToSentMailFile) {
    ScopedTimeZone zone("UTC0");
    OutgoingProfile profile;
    const std::string sent = profile.dir.File("sent");
    OutgoingProfile::Set("SentMailFile", sent);
    ComposeFixture compose("Hello\r\nFrom here on\r\n", {"b@mx", "c@other"});
    compose.window.toList.subject = "Plans";
    ASSERT_TRUE(compose.window.Send(kSendTime));
    // A send 60 seconds later adds a second copy after the first.
    ASSERT_TRUE(compose.window.Send(kSendTime + 60));  // a second copy goes after the first
    EXPECT_EQ(compose.prompter.Texts(), (Files{"Message(s) queued", "Message(s) queued"}));

    // One copy per message, not per entry; LF lines, a body "From " line marked.
    std::string first = profile.Queued("1.txt");
    first = std::regex_replace(first, std::regex("\r\n"), "\n");
    // Only the body's "From " line gets a ">" mark, in mbox style; the separator line added by the
    // copy keeps its own.
    first = std::regex_replace(first, std::regex("\nFrom here"), "\n>From here");
    const std::string copy = TempDir::Read(sent);
    // The copy starts with a "From " line naming the sender and the send time, followed by the LF
    // text and a blank line.
    ASSERT_EQ(copy.rfind("From amy@pc.example.org Thu Dec 10 17:53:42 1992\n" + first + "\n", 0),
              0u)
        << copy;
    // The second copy follows a blank line, and its separator shows the time 60 seconds on.
    EXPECT_NE(copy.find("\n\nFrom amy@pc.example.org Thu Dec 10 17:54:42 1992\nDate: "),
              std::string::npos);
    MailFile file;
    ASSERT_TRUE(file.Open(sent));
    ASSERT_EQ(file.Count(), 2u);
    EXPECT_EQ(file.MessageAt(1).Subject(), "Plans");
    // Python's mailbox reads the same two messages, the marked line in the body.
    EXPECT_EQ(RunPython("import sys, mailbox\n"
                        "for m in mailbox.mbox(sys.argv[1]):\n"
                        "    print(m[\"subject\"], \"\\n>From here on\\n\" in m.get_payload())",
                        sent),
              "Plans True\nPlans True\n");

    // A copy that cannot be made leaves the message queued and says so.
    OutgoingProfile::Set("SentMailFile", profile.dir.File("no/such/dir/sent"));
    ComposeFixture again("Hi\r\n", {"b@mx"});
    // A failed copy does not fail the send.
    EXPECT_TRUE(again.window.Send(kSendTime));
    EXPECT_EQ(again.prompter.Texts(),
              (Files{"The message was queued, but no copy of it could be added to " +
                         profile.dir.File("no/such/dir/sent") + " (SentMailFile)",
                     "Message(s) queued"}));
    // The copy failure is reported as a warning box, with the usual queued box after it.
    EXPECT_EQ(again.prompter.boxes[0].icon, BoxIcon::Exclamation);
    // The first two sends drew numbers 1 to 4, so this one draws 5, and its entry is there.
    EXPECT_TRUE(FileExists(profile.queue + "/5.txt"));
}

TEST(QueueWriter, LockAndUnlockTheEntryFile) {
    OutgoingProfile profile;
    EXPECT_TRUE(QueueWriter::Lock(5));
    // The lock is taken by creating N.lck exclusively, so a second Lock of the same number fails.
    EXPECT_FALSE(QueueWriter::Lock(5));
    EXPECT_EQ(profile.QueueFiles(), Files{"5.lck"});
    QueueWriter::Unlock(5);
    // Unlocking an entry that is not locked is harmless.
    QueueWriter::Unlock(5);
    EXPECT_TRUE(profile.QueueFiles().empty());
    // Backslashes become slashes when the name is joined.
    EXPECT_EQ(QueueWriter::QueueFileName("C:\\mail\\queue", "7.txt"), "C:/mail/queue/7.txt");
    // An empty directory gives a path at the root.
    EXPECT_EQ(QueueWriter::QueueFileName("", "sequence.seq"), "/sequence.seq");
}

// What a modern writer sends: names in To and Cc, Bcc only in the envelope, the full name in
// From, a paragraph longer than a server's line limit, a long subject and attachments with
// names beyond ASCII; Python's email package reads every part back as it was given.
TEST(QueueWriter, AFullMessageReadsBackInPythonAsComposed) {
    OutgoingProfile profile;
    OutgoingProfile::Set("FullName", "Amy \"A\" Pond");
    const std::string paragraph = [] {
        std::string text;
        // Grows past 1819 bytes with no line break, well beyond the 998-octet line limit.
        while (text.size() < 1819) {
            text += "Long paragraph typed without Enter, caf\xc3\xa9 = ok. ";
        }
        return text;
    }();
    // A lone "." line and a line starting "From " are kept so the check can see they come back
    // unchanged.
    const std::string body = "Hi all,\r\n" + paragraph + "\r\n.\r\nFrom here on \r\n";
    ComposeFixture compose(body, {"Alice Liddell <alice@vm.example>"});
    compose.window.toList.Add(
        ToEntry("J\xc3\xb6rg M\xc3\xbcller <j@vm.example>", RecipientField::Cc));
    compose.window.toList.Add(ToEntry("hidden@other.example", RecipientField::Bcc));
    compose.window.toList.subject = std::string(60, 'w') + " " + std::string(1200, 's') + " end";
    std::string binary;
    // 7 and 256 share no factor, so every run of 256 bytes holds each byte value once, across
    // 70000 bytes.
    for (int i = 0; i < 70000; ++i) {
        binary += static_cast<char>(i * 7 % 256);
    }
    const std::string pdf = profile.dir.Write("report.pdf", binary);
    const std::string named = profile.dir.Write("named", "text\r\n");
    compose.window.attachments = {{.path = pdf,
                                   .name = "report.pdf",
                                   .type = "application/pdf",
                                   .size = binary.size(),
                                   .charset = {},
                                   .content = {}},
                                  {.path = named,
                                   .name = "\xc3\xbc"
                                           "bersicht " +
                                           std::string(70, 'n') + ".txt",
                                   .type = "text/plain",
                                   .size = 6,
                                   .charset = "us-ascii",
                                   .content = {}}};
    ASSERT_TRUE(compose.window.Send(kSendTime));

    const std::string queued = profile.Queued("1.txt");
    size_t start = 0;
    while (start < queued.size()) {
        const size_t end = queued.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        // Every line ends in CRLF: a missing final CRLF fails the ASSERT above. None exceeds 998
        // octets without its CRLF.
        ASSERT_LE(end - start, 998u) << queued.substr(start, 100);
        start = end + 2;
    }
    // The Bcc address appears nowhere in the text; it goes only into the other.example control
    // file.
    EXPECT_EQ(queued.find("hidden"), std::string::npos);
    EXPECT_EQ(ControlFiles(profile),
              (Files{"vm.example\r\namy@pc\r\nalice@vm.example\r\nj@vm.example\r\n",
                     "other.example\r\namy@pc\r\nhidden@other.example\r\n"}));
    const std::string read = RunPython(
        "import sys, email, email.policy as p\n"
        "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"), policy=p.default)\n"
        "out = [str(m[\"from\"]), str(m[\"to\"]), str(m[\"cc\"]), str(m[\"bcc\"]),\n"
        "       str(m[\"subject\"]), m.get_content_type()]\n"
        "parts = list(m.iter_parts())\n"
        "out.append(parts[0].get_content())\n"
        "for a in parts[1:]:\n"
        "    out += [a.get_filename(), a.get_content_type(), str(len(a.get_content()))]\n"
        "out.append(str(parts[1].get_content() == open(sys.argv[2], \"rb\").read()))\n"
        "sys.stdout.buffer.write(\"\\0\".join(out).encode())",
        profile.queue + "/1.txt " + pdf);
    std::string lfBody = "Hi all,\n" + paragraph + "\n.\nFrom here on \n";
    const std::vector<std::string> expected = {
        "\"Amy \\\"A\\\" Pond\" <amy@pc.example.org>",
        "Alice Liddell <alice@vm.example>",
        "J\xc3\xb6rg M\xc3\xbcller <j@vm.example>",
        "None",
        std::string(60, 'w') + " " + std::string(1200, 's') + " end",
        "multipart/mixed",
        lfBody,
        "report.pdf",
        "application/pdf",
        std::to_string(binary.size()),
        "\xc3\xbc"
        "bersicht " +
            std::string(70, 'n') + ".txt",
        "text/plain",
        "6",
        "True"};
    std::vector<std::string> got;
    // The last field has no NUL after it. find then returns npos, substr takes the rest, and the
    // loop ends.
    for (size_t from = 0;;) {
        const size_t nul = read.find('\0', from);
        got.push_back(read.substr(from, nul - from));
        if (nul == std::string::npos) {
            break;
        }
        from = nul + 1;
    }
    ASSERT_EQ(got.size(), expected.size()) << read;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], expected[i]) << i;
    }
}

// Without attachments a paragraph over 998 octets makes the text quoted-printable; the reader
// joins its soft breaks again.
TEST(QueueWriter, LongLinesGoQuotedPrintable) {
    OutgoingProfile profile;
    const std::string line(1500, 'a');
    // The 1500-byte line forces quoted-printable, and the " =x" checks that a literal "=" gets
    // encoded.
    ComposeFixture compose("short\r\n" + line + " =x\r\n", {"b@mx.example"});
    ASSERT_TRUE(compose.window.Send(kSendTime));
    const std::string queued = profile.Queued("1.txt");
    EXPECT_NE(queued.find("\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                          "Content-Transfer-Encoding: quoted-printable\r\n\r\nshort\r\n"),
              std::string::npos);
    // A literal "=" is written as =3D, so the reader cannot take it for a soft break.
    EXPECT_NE(queued.find(" =3Dx\r\n"), std::string::npos);
    EXPECT_EQ(RunPython("import sys, email, email.policy as p\n"
                        "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"), "
                        "policy=p.default)\n"
                        "sys.stdout.write(m.get_content())",
                        profile.queue + "/1.txt"),
              "short\n" + line + " =x\n");
}

// A queued message taken back for editing comes back as it was composed: this entry's
// recipients in their fields with their names (the Bcc one from the control file alone), the
// subject and the text as typed; its attachments come back with their bytes and go out again.
TEST(QueueWriter, AQueuedMessageComesBackForEditing) {
    OutgoingProfile profile;
    const std::string paragraph(1200, 'p');
    const std::string body =
        "Gr\xc3\xbc\xc3\x9f"
        "e,\r\n" +
        paragraph + "\r\n";
    // Two hosts, so entry 1 holds vm.example and entry 2 holds other.example.
    ComposeFixture compose(body, {"Alice Liddell <alice@vm.example>", "far@other.example"});
    compose.window.toList.Add(ToEntry("J\xc3\xb6rg <j@vm.example>", RecipientField::Cc));
    compose.window.toList.Add(ToEntry("hidden@vm.example", RecipientField::Bcc));
    compose.window.toList.subject = "Caf\xc3\xa9 " + std::string(100, 's');
    ASSERT_TRUE(compose.window.Send(kSendTime));

    const QueuedDraft draft = DraftOfQueuedMessage(
        profile.Queued("1.txt"), {"alice@vm.example", "j@vm.example", "hidden@vm.example"});
    ASSERT_TRUE(draft.editable);
    std::vector<std::string> entries;
    for (const ToEntry& entry : draft.toList) {
        entries.push_back(std::to_string(static_cast<int>(entry.field)) + " " + entry.Shown());
    }
    // The leading number is the field as an int: 0 To, 1 Cc, 2 Bcc, going by how the entries were
    // added.
    EXPECT_EQ(entries, (Files{"0 Alice Liddell <alice@vm.example>", "1 J\xc3\xb6rg <j@vm.example>",
                              "2 hidden@vm.example"}));
    EXPECT_EQ(draft.toList.subject, "Caf\xc3\xa9 " + std::string(100, 's'));
    EXPECT_EQ(draft.body, body);

    const std::string attached = profile.dir.Write("a.bin", "x");
    ComposeFixture withFile("see attached\r\n", {"b@mx.example"});
    withFile.window.attachments = {
        {.path = attached, .name = "a.bin", .type = "", .size = 1, .charset = {}, .content = {}}};
    ASSERT_TRUE(withFile.window.Send(kSendTime));
    // The withFile send draws number 3, after the two drawn above.
    const QueuedDraft back = DraftOfQueuedMessage(profile.Queued("3.txt"), {"b@mx.example"});
    ASSERT_TRUE(back.editable);
    EXPECT_EQ(back.body, "see attached\r\n");
    ASSERT_EQ(back.attachments.size(), 1u);
    EXPECT_EQ(back.attachments[0].name, "a.bin");
    EXPECT_EQ(back.attachments[0].content, "x");
    ComposeFixture again(back.body, {"b@mx.example"});
    // Attachments taken back carry their bytes in content, so they can be sent again without the
    // original path.
    again.window.attachments = back.attachments;
    ASSERT_TRUE(again.window.Send(kSendTime));
    const QueuedDraft twice = DraftOfQueuedMessage(profile.Queued("4.txt"), {"b@mx.example"});
    ASSERT_EQ(twice.attachments.size(), 1u);
    EXPECT_EQ(twice.attachments[0].content, "x");
}

// An attached file that is gone when the message is sent stops the send: no part of the entry
// stays, the text is as typed, and the box names the file.
TEST(QueueWriter, AnAttachmentThatCannotBeReadStopsTheSend) {
    OutgoingProfile profile;
    const std::string gone = profile.dir.File("gone.pdf");
    ComposeFixture compose("typed\r\n", {"b@mx.example"});
    compose.window.attachments = {
        {.path = gone, .name = "gone.pdf", .type = "", .size = 1, .charset = {}, .content = {}}};
    EXPECT_FALSE(compose.window.Send(kSendTime));
    // sequence.seq remains, so the number was drawn before the attached file was read, but no part
    // of the entry stays.
    EXPECT_EQ(profile.QueueFiles(), Files{"sequence.seq"});
    EXPECT_EQ(compose.text.Text(), "typed\r\n");
    EXPECT_EQ(compose.prompter.Texts(),
              (Files{"Cannot read the attached file " + gone, "Queuing of mail failed"}));
}
