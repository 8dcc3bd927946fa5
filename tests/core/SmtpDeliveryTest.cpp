// SPDX-License-Identifier: GPL-3.0-or-later
// Delivery through a real SMTP client: msmtp as the transport's sendmail interface, talking to
// a local SMTP server (tests/core/smtp/sink.py on aiosmtpd) that the test starts; Python's
// email package reads what arrived.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "QueueFixture.h"
#include "TempDir.h"
#include "mime/MessageRendering.h"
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
                                   .size = 20u << 20}};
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
