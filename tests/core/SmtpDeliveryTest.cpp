// SPDX-License-Identifier: GPL-3.0-or-later
// Delivery through a real SMTP client: msmtp as the transport's sendmail interface, talking to
// a local SMTP server (tests/core/smtp/sink.py on aiosmtpd) that the test starts; Python's
// email package reads what arrived.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "QueueFixture.h"
#include "TempDir.h"
#include "mailstore/MailFile.h"
#include "mime/MessageRendering.h"
#include "outgoing/AddressBook.h"
#include "outgoing/DraftStore.h"
#include "outgoing/Signature.h"
#include "platform/File.h"
#include "queue/QueueState.h"

using namespace tolva;
using namespace tolva::testing;

namespace {

const char kMsmtp[] = "/usr/bin/msmtp";
const char kPython[] = "/usr/bin/python3";

bool HaveTools() {
    return ::access(kMsmtp, X_OK) == 0 &&
           std::system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null") == 0;
}

// The SMTP server, for the life of the object; what it took lands in its directory.
class SmtpSink {
  public:
    SmtpSink() {
        const std::string script = std::string(TOLVAMAIL_SOURCE_DIR) + "/tests/core/smtp/sink.py";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl(kPython, kPython, script.c_str(), m_dir.Path().c_str(), nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !FileExists(m_dir.File("port")); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_port = TempDir::Read(m_dir.File("port"));
    }
    ~SmtpSink() { Stop(); }
    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    bool Running() const { return !m_port.empty(); }
    // The sendmail command for the profile's SendmailCommand.
    std::string Command() const {
        return std::string(kMsmtp) + " --file=/dev/null --host=127.0.0.1 --port=" + m_port +
               " --auth=off --tls=off";
    }
    // The n-th message taken (from 1), and its envelope: sender, then the recipients.
    std::string Message(int n) const {
        return TempDir::Read(m_dir.File(std::to_string(n) + ".eml"));
    }
    std::string Envelope(int n) const {
        return TempDir::Read(m_dir.File(std::to_string(n) + ".env"));
    }
    std::string MessagePath(int n) const { return m_dir.File(std::to_string(n) + ".eml"); }

  private:
    TempDir m_dir;
    pid_t m_pid = -1;
    std::string m_port;
};

std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    if (pipe) {
        ::pclose(pipe);
    }
    return output;
}

std::vector<std::string> SplitAtNul(const std::string& text) {
    std::vector<std::string> pieces;
    for (size_t from = 0;;) {
        const size_t nul = text.find('\0', from);
        pieces.push_back(text.substr(from, nul - from));
        if (nul == std::string::npos) {
            return pieces;
        }
        from = nul + 1;
    }
}

// How Python's email package reads a delivered message: From, To, Cc, Bcc, Subject, the text,
// then name, type and MD5 of each attachment, NUL between them.
const char kReader[] = R"(
import email, email.policy, hashlib, sys
m = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=email.policy.default)
out = [str(m[h]) for h in ("from", "to", "cc", "bcc", "subject")]
out.append(m.get_body(("plain",)).get_content())
for part in m.iter_attachments():
    out += [part.get_filename(), part.get_content_type(),
            hashlib.md5(part.get_content()).hexdigest()]
sys.stdout.buffer.write("\0".join(out).encode())
)";

std::string Md5(const std::string& path) {
    const std::string line = RunCommand("md5sum " + path);
    return line.substr(0, 32);
}

}  // namespace

// Cc, Bcc, the full name, a signature, text beyond ASCII, a paragraph longer than a server's
// line limit and a 20 MB attachment go through msmtp and read right in Python and in our
// own view; Bcc gets the mail and is named nowhere in it.
TEST(SmtpDelivery, AFullMessageArrivesAsComposed) {
    if (!HaveTools()) {
        GTEST_SKIP() << "scripts/setup.sh installs msmtp and python3-aiosmtpd";
    }
    SmtpSink sink;
    ASSERT_TRUE(sink.Running());
    QueueFixture fixture;
    OutgoingProfile::Set("SendmailCommand", sink.Command());
    OutgoingProfile::Set("FullName", "Amy Pond");
    OutgoingProfile::Set("SignatureFile",
                         fixture.outgoing.dir.Write("signature", "Amy Pond\nLeadworth\n"));
    std::string paragraph;
    while (paragraph.size() < 3000) {
        paragraph +=
            "Ein langer Absatz ohne Zeilenende, gr\xc3\xbc\xc3\x9f"
            "e aus K\xc3\xb6ln. ";
    }
    const std::string body = "Hallo J\xc3\xb6rg,\r\n\r\n" + paragraph + "\r\n" + SignatureBlock();
    ComposeFixture compose(body, {"Alice Liddell <alice@vm.example>"});
    compose.window.toList.Add(
        ToEntry("J\xc3\xb6rg M\xc3\xbcller <joerg@vm.example>", RecipientField::Cc));
    compose.window.toList.Add(ToEntry("hidden@other.example", RecipientField::Bcc));
    compose.window.toList.subject =
        "Gr\xc3\xbc\xc3\x9f"
        "e \xe2\x80\x93 Bericht";
    std::string big(20 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    const std::string attached = fixture.outgoing.dir.Write("report.bin", big);
    big.clear();
    compose.window.attachments = {{.path = attached,
                                   .name = "Bericht \xc3\xbc"
                                           "ber 2026.bin",
                                   .type = "application/octet-stream",
                                   .size = 20u << 20,
                                   .charset = {},
                                   .content = {}}};
    ASSERT_TRUE(compose.window.Send(kSendTime));

    std::string output;
    ASSERT_EQ(RunRunner({"--once"}, &output), 0) << output;
    EXPECT_EQ(fixture.outgoing.QueueFiles(), std::vector<std::string>{"sequence.seq"});

    // One entry per host, vm.example (To and Cc) and other.example (Bcc), in one hand-over.
    EXPECT_EQ(sink.Envelope(1),
              "amy@pc.example.org\nalice@vm.example\njoerg@vm.example\nhidden@other.example\n");
    EXPECT_FALSE(FileExists(sink.MessagePath(2)));
    const std::string md5 = Md5(attached);
    std::string lfBody = "Hallo J\xc3\xb6rg,\n\n" + paragraph + "\n\n-- \nAmy Pond\nLeadworth\n";
    const std::vector<std::string> expected = {"Amy Pond <amy@pc.example.org>",
                                               "Alice Liddell <alice@vm.example>",
                                               "J\xc3\xb6rg M\xc3\xbcller <joerg@vm.example>",
                                               "None",
                                               "Gr\xc3\xbc\xc3\x9f"
                                               "e \xe2\x80\x93 Bericht",
                                               lfBody,
                                               "Bericht \xc3\xbc"
                                               "ber 2026.bin",
                                               "application/octet-stream",
                                               md5};
    EXPECT_EQ(SplitAtNul(RunCommand(std::string(kPython) + " -c '" + kReader + "' " +
                                    sink.MessagePath(1))),
              expected);
    const std::string delivered = sink.Message(1);
    EXPECT_EQ(delivered.find("hidden"), std::string::npos);
    const RenderedMessage view =
        RenderMessage("From amy@pc.example.org Thu Dec 10 17:53:42 1992\n" + delivered);
    EXPECT_NE(view.headers.find("Cc: J\xc3\xb6rg M\xc3\xbcller <joerg@vm.example>\n"),
              std::string::npos)
        << view.headers;
    EXPECT_NE(view.body.find(paragraph + "\n"), std::string::npos);
    ASSERT_EQ(view.attachments.size(), 1u);
    EXPECT_EQ(view.attachments[0].name,
              "Bericht \xc3\xbc"
              "ber 2026.bin");
    EXPECT_EQ(view.attachments[0].size, 20u << 20);
}

// A message to seven hosts, one of them typed in three letter cases, is seven entries in the
// queue (peers read them one per host) but one message to the user and one upload to the
// server, with every recipient in its envelope.
TEST(SmtpDelivery, AMessageToManyHostsIsUploadedOnce) {
    if (!HaveTools()) {
        GTEST_SKIP() << "scripts/setup.sh installs msmtp and python3-aiosmtpd";
    }
    SmtpSink sink;
    ASSERT_TRUE(sink.Running());
    QueueFixture fixture;
    OutgoingProfile::Set("SendmailCommand", sink.Command());
    const std::vector<std::string> to = {"ann@x.example", "bob@X.EXAMPLE", "cid@X.example",
                                         "dan@b.example", "eve@c.example", "fay@d.example",
                                         "gus@e.example", "hal@f.example", "ida@g.example"};
    ComposeFixture compose("Hello all\r\n", to);
    ASSERT_TRUE(compose.window.Send(kSendTime));
    EXPECT_EQ(fixture.outgoing.QueueFiles().size(), 7u * 2 + 1);
    EXPECT_EQ(QueueStatusText(CountQueue(fixture.queue)), "1 message waiting to be sent");

    std::string output;
    ASSERT_EQ(RunRunner({"--once"}, &output), 0) << output;
    EXPECT_EQ(fixture.outgoing.QueueFiles(), std::vector<std::string>{"sequence.seq"});
    std::string envelope = "amy@pc.example.org\n";
    for (const std::string& address : to) {
        envelope += address + "\n";
    }
    EXPECT_EQ(sink.Envelope(1), envelope);
    EXPECT_FALSE(FileExists(sink.MessagePath(2)));
    const std::vector<std::string> read = SplitAtNul(
        RunCommand(std::string(kPython) + " -c '" + kReader + "' " + sink.MessagePath(1)));
    ASSERT_GE(read.size(), 6u);
    EXPECT_EQ(read[5], "Hello all\n");
}

// The server refuses one recipient of a message to three hosts: that recipient alone fails,
// with the server's words, and the others get the message at once, in one upload.
TEST(SmtpDelivery, ARefusedRecipientFailsAlone) {
    if (!HaveTools()) {
        GTEST_SKIP() << "scripts/setup.sh installs msmtp and python3-aiosmtpd";
    }
    SmtpSink sink;
    ASSERT_TRUE(sink.Running());
    QueueFixture fixture;
    OutgoingProfile::Set("SendmailCommand", sink.Command());
    ComposeFixture compose("Hello\r\n",
                           {"ann@x.example", "refuse@y.example", "bob@y.example", "cid@z.example"});
    ASSERT_TRUE(compose.window.Send(kSendTime));
    std::string output;
    EXPECT_EQ(RunRunner({"--once"}, &output), 1) << output;

    EXPECT_EQ(sink.Envelope(1),
              "amy@pc.example.org\nann@x.example\nbob@y.example\ncid@z.example\n");
    EXPECT_FALSE(FileExists(sink.MessagePath(2)));
    const QueueState state = ReadQueueState(fixture.queue);
    EXPECT_TRUE(state.waiting.empty());
    ASSERT_EQ(state.failed.size(), 1u);
    EXPECT_EQ(state.failed[0].recipients, std::vector<std::string>{"refuse@y.example"});
    EXPECT_EQ(ReasonInBrief(state.failed[0].reason), "550 5.1.1 no such user here");
    EXPECT_EQ(QueueStatusText(state), "1 message could not be sent");
    // The message is kept whole with the refused recipient, to be tried again or deleted.
    const std::string kept =
        TempDir::Read(fixture.queue + "/failed/" + std::to_string(state.failed[0].number) + ".txt");
    EXPECT_TRUE(kept.ends_with("\r\n\r\nHello\r\n")) << kept;
}

// What the transport says when it fails reaches the queue state the window shows: a refusal
// is final and goes to failed/ with the server's words, a server that cannot be reached is
// tried again later.
TEST(SmtpDelivery, FailuresAreClassedAndKeepTheServersWords) {
    if (!HaveTools()) {
        GTEST_SKIP() << "scripts/setup.sh installs msmtp and python3-aiosmtpd";
    }
    struct Case {
        const char* name;
        std::string to;
        bool serverDown;
        bool final;
        std::string reason;  // in N.err
    };
    const Case cases[] = {
        {.name = "recipient refused: final",
         .to = "refuse@vm.example",
         .serverDown = false,
         .final = true,
         .reason = "550 5.1.1 no such user here"},
        {.name = "server down: later",
         .to = "alice@vm.example",
         .serverDown = true,
         .final = false,
         .reason = "exit status 75"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpSink sink;
        ASSERT_TRUE(sink.Running());
        QueueFixture fixture;
        OutgoingProfile::Set("SendmailCommand", sink.Command());
        if (c.serverDown) {
            sink.Stop();
        }
        ComposeFixture compose("Hello\r\n", {c.to});
        ASSERT_TRUE(compose.window.Send(kSendTime));
        std::string output;
        EXPECT_EQ(RunRunner({"--once"}, &output), 1) << output;
        const QueueState state = ReadQueueState(fixture.queue);
        ASSERT_EQ(state.failed.size(), c.final ? 1u : 0u);
        ASSERT_EQ(state.waiting.size(), c.final ? 0u : 1u);
        const QueueItem& item = c.final ? state.failed[0] : state.waiting[0];
        EXPECT_NE(item.reason.find(c.reason), std::string::npos) << item.reason;
        EXPECT_EQ(QueueStatusText(state),
                  c.final ? "1 message could not be sent" : "1 message waiting to be sent");
    }
}

namespace {

// How Python's email package reads a reply or forward: To, Cc, Subject, In-Reply-To, the text,
// then for each attachment its type and, for a message, that message's subject and text.
const char kForwardReader[] = R"(
import email, email.policy, sys
m = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=email.policy.default)
out = [str(m[h]) for h in ("to", "cc", "subject", "in-reply-to")]
out.append(m.get_body(("plain",)).get_content())
for part in m.iter_attachments():
    out.append(part.get_content_type())
    if part.get_content_type() == "message/rfc822":
        inner = part.get_content()
        out += [str(inner["subject"]), inner.get_body(("plain",)).get_content()]
sys.stdout.buffer.write("\0".join(out).encode())
)";

}  // namespace

// Reply All, both forwards and a draft saved, read back from the Drafts file and sent go
// through msmtp and read right in Python; the sent-mail copies feed the address book.
TEST(SmtpDelivery, RepliesForwardsAndDraftsArriveAsWritten) {
    if (!HaveTools()) {
        GTEST_SKIP() << "scripts/setup.sh installs msmtp and python3-aiosmtpd";
    }
    SmtpSink sink;
    ASSERT_TRUE(sink.Running());
    QueueFixture fixture;
    OutgoingProfile::Set("SendmailCommand", sink.Command());
    OutgoingProfile::Set("MailDir", fixture.outgoing.dir.Path());
    OutgoingProfile::Set("SentMailFile", fixture.outgoing.dir.File("sent"));
    const std::string answered =
        "From ann Thu Dec 10 17:53:42 1992\n"
        "From: Ann Lee <ann@vm.example>\n"
        "To: amy@pc.example.org, Bob <bob@vm.example>\n"
        "Cc: \"Lee, Cy\" <cy@vm.example>, AMY@PC.EXAMPLE.ORG, bob@VM.example\n"
        "Date: Thu, 10 Dec 1992 17:53:42 +0000\n"
        "Message-Id: <m1@vm.example>\n"
        "Subject: lunch\n"
        "\n"
        "At noon?\n"
        "-- \n"
        "Ann\n";
    const std::string mbox = fixture.outgoing.dir.Write("inbox", answered);
    MailFile file;
    ASSERT_TRUE(file.Open(mbox));

    ComposeFixture replyAll("");
    replyAll.window.mailFilePath = mbox;
    replyAll.window.repliedTo = RepliedMessage::Of(file.MessageAt(0));
    replyAll.window.PrepareReply(ReplyTo::All);
    ASSERT_TRUE(replyAll.window.QuoteReply());
    replyAll.text.Insert("Yes.");
    ASSERT_TRUE(replyAll.window.Send(kSendTime));

    ComposeFixture inline_("See below.\r\n", {"fwd@vm.example"});
    inline_.window.PrepareForward(answered, false);
    ASSERT_TRUE(inline_.window.Send(kSendTime));

    ComposeFixture attached("Attached.\r\n", {"fwd@vm.example"});
    attached.window.PrepareForward(answered, true);
    ASSERT_TRUE(attached.window.Send(kSendTime));

    Draft draft{
        .id = NewDraftId(kSendTime), .toList = {}, .body = "Draft text\r\n", .attachments = {}};
    draft.toList.Add(ToEntry("Dee <dee@vm.example>"));
    draft.toList.Add(ToEntry("hidden@vm.example", RecipientField::Bcc));
    draft.toList.subject = "a draft";
    ASSERT_EQ(DraftStore::SaveToDraftsFile(draft, kSendTime).append.status,
              MailAppender::Status::Ok);
    draft.body = "Draft text, longer\r\n";
    ASSERT_EQ(DraftStore::SaveToDraftsFile(draft, kSendTime).removal, SaveResult::Status::Saved);
    MailFile drafts;
    ASSERT_TRUE(drafts.Open(DraftStore::DraftsFile()));
    ASSERT_EQ(drafts.Count(), 1u);  // the newer save replaced the older
    const std::optional<std::string> stored = drafts.MessageText(drafts.MessageAt(0));
    ASSERT_TRUE(stored);
    const Draft reopened = ParseDraft(*stored);
    EXPECT_EQ(reopened.id, draft.id);
    ComposeFixture continued(reopened.body);
    continued.window.toList = reopened.toList;
    ASSERT_TRUE(continued.window.Send(kSendTime));
    EXPECT_EQ(DraftStore::RemoveFromDraftsFile(reopened.id), SaveResult::Status::Saved);
    ASSERT_TRUE(drafts.Open(DraftStore::DraftsFile()));
    EXPECT_EQ(drafts.Count(), 0u);

    std::string output;
    ASSERT_EQ(RunRunner({"--once"}, &output), 0) << output;
    std::map<std::string, std::vector<std::string>> bySubject;
    std::vector<std::vector<std::string>> all;
    for (int n = 1; n <= 4; ++n) {
        std::vector<std::string> read = SplitAtNul(RunCommand(
            std::string(kPython) + " -c '" + kForwardReader + "' " + sink.MessagePath(n)));
        ASSERT_GE(read.size(), 5u) << n;
        bySubject[read[2]] = read;
        all.push_back(read);
    }
    const std::vector<std::string> reply = {
        "Ann Lee <ann@vm.example>, Bob <bob@vm.example>", "\"Lee, Cy\" <cy@vm.example>",
        "Re: lunch", "<m1@vm.example>",
        "In the message dated Thu, 10 Dec 1992 17:53:42 +0000, Ann Lee  writes:\n"
        "> At noon?\n\nYes.\n"};
    EXPECT_EQ(bySubject["Re: lunch"], reply);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::vector<std::string>& read) {
        return read.size() == 5 &&
               read[4].find(
                   "See below.\n\n\n---------- Forwarded message "
                   "----------\nFrom: Ann Lee <ann@vm.example>\n") != std::string::npos &&
               read[4].find("Subject: lunch\n") != std::string::npos &&
               read[4].find("\nAt noon?\n") != std::string::npos;
    }));
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::vector<std::string>& read) {
        return read.size() == 8 && read[4] == "Attached.\n" && read[5] == "message/rfc822" &&
               read[6] == "lunch" && read[7] == "At noon?\n-- \nAnn\n";
    }));
    const std::vector<std::string> sentDraft = {"Dee <dee@vm.example>", "None", "a draft", "None",
                                                "Draft text, longer\n"};
    EXPECT_EQ(bySubject["a draft"], sentDraft);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(sink.Message(n).find("hidden"), std::string::npos);
    }
    // Only the sent-mail copy records the Bcc recipient.
    EXPECT_NE(TempDir::Read(fixture.outgoing.dir.File("sent")).find("\nBcc: hidden@vm.example\n"),
              std::string::npos);

    // Everyone written to completes, with the name it was written with.
    AddressBook book;
    book.ImportSentFile(fixture.outgoing.dir.File("sent"), 0);
    const std::vector<std::string> ranked = book.Ranked();
    for (const char* expected : {"Ann Lee <ann@vm.example>", "\"Lee, Cy\" <cy@vm.example>",
                                 "Dee <dee@vm.example>", "fwd@vm.example"}) {
        EXPECT_NE(std::find(ranked.begin(), ranked.end(), expected), ranked.end()) << expected;
    }
    EXPECT_EQ(ranked.front(), "fwd@vm.example");  // written to twice
}
