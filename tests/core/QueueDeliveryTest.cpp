// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "LocalTransport.h"
#include "QueueFixture.h"
#include "TempDir.h"
#include "mailstore/ListLine.h"
#include "mailstore/MailFile.h"
#include "mime/MessageRendering.h"
#include "platform/File.h"

using namespace tolva;
using namespace tolva::testing;

// The test's own transport: the system's exim, else msmtp and an SMTP sink, else a skip.
#define REQUIRE_TRANSPORT(transport)                                              \
    if (!(transport).Available()) {                                               \
        GTEST_SKIP() << "no transport to deliver through: " << (transport).Why(); \
    }

// Send! → queue → tolvamail-queue → a real transport → the recipient's mbox → the list line.
TEST(QueueDelivery, ASentMessageReachesTheMailboxThroughARealTransport) {
    LocalTransport transport;
    REQUIRE_TRANSPORT(transport);
    QueueFixture fixture;
    OutgoingProfile::Set("SendmailCommand", transport.command);
    ComposeFixture compose("Hello Dave,\r\nFrom the office: lunch at noon?\r\n",
                           {"dave@corp.example", "eve@other.example"});
    compose.window.toList.subject = "Lunch";
    ASSERT_TRUE(compose.window.Send(kSendTime));
    ASSERT_EQ(fixture.outgoing.QueueFiles().size(), 5u);  // two entries and sequence.seq

    std::string output;
    ASSERT_EQ(RunRunner({"--once"}, &output), 0) << output << transport.Log();

    EXPECT_EQ(fixture.outgoing.QueueFiles(), std::vector<std::string>{"sequence.seq"});
    MailFile mailbox;
    ASSERT_TRUE(mailbox.Open(transport.mbox)) << transport.Log();
    ASSERT_EQ(mailbox.Count(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        MailMsg& msg = mailbox.MessageAt(i);
        EXPECT_EQ(msg.Subject(), "Lunch");
        EXPECT_EQ(msg.From(), "amy@pc.example.org");
        const std::string line = FormatListLine(msg, i);
        EXPECT_EQ(line.substr(0, 7), "00" + std::to_string(i + 1) + ":\tN ") << line;
        EXPECT_NE(line.find("\tLunch "), std::string::npos) << line;
        const std::optional<std::string> text = mailbox.MessageText(msg);
        ASSERT_TRUE(text);
        EXPECT_NE(text->find("Return-path: <amy@pc.example.org>\n"), std::string::npos) << *text;
        EXPECT_NE(text->find("\n\nHello Dave,\n>From the office: lunch at noon?\n"),
                  std::string::npos)
            << *text;
        EXPECT_EQ(text->find('\r'), std::string::npos);
    }
    const std::string both =
        *mailbox.MessageText(mailbox.MessageAt(0)) + *mailbox.MessageText(mailbox.MessageAt(1));
    EXPECT_NE(both.find("Envelope-to: dave@corp.example\n"), std::string::npos);
    EXPECT_NE(both.find("Envelope-to: eve@other.example\n"), std::string::npos);
}

// --watch delivers an entry as soon as its writer lets go of it, with the settings as they are
// then, and leaves one the transport refused alone until the next retry, however much else
// happens in the queue.
TEST(QueueDelivery, WatchDeliversNewEntriesAsTheyAppear) {
    QueueFixture fixture;
    const std::string sent = fixture.outgoing.dir.File("sent");
    const std::string refusals = fixture.outgoing.dir.File("refusals");
    OutgoingProfile::Set("SendmailCommand",
                         fixture.FakeSendmail("sendmail",
                                              "m=$(cat)\n"
                                              "case \"$m\" in *refuse*) echo >>" +
                                                  refusals +
                                                  "; exit 75;; esac\n"
                                                  "echo \"$m\" >>" +
                                                  sent));
    fixture.Queue(90, "Subject: refuse me\r\n\r\n", "x.example\r\namy@pc\r\nbob@x.example\r\n");
    const std::string second = fixture.outgoing.dir.File("second");
    const std::string other = fixture.FakeSendmail("other", "cat >>" + second);
    const pid_t watcher = StartRunner({"--watch"});
    for (const char* body : {"Hello\r\n", "Hello again\r\n"}) {
        if (body[5] == ' ') {
            // A setting changed while it runs counts from its next pass.
            OutgoingProfile::Set("SendmailCommand", other);
        }
        ComposeFixture compose(body, {"dave@corp.example"});
        ASSERT_TRUE(compose.window.Send(kSendTime));
        const std::vector<std::string> waiting{"90.err", "90.txt", "90.wrk", "sequence.seq"};
        for (int i = 0; i < 500 && fixture.outgoing.QueueFiles() != waiting; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(fixture.outgoing.QueueFiles(), waiting);
    }
    ::kill(watcher, SIGTERM);
    WaitRunner(watcher);

    EXPECT_NE(TempDir::Read(sent).find("\nHello\n"), std::string::npos);
    EXPECT_EQ(TempDir::Read(sent).find("Hello again"), std::string::npos);
    EXPECT_NE(TempDir::Read(second).find("\nHello again\n"), std::string::npos);
    EXPECT_EQ(TempDir::Read(refusals), "\n");
}

// Text beyond ASCII and a recipient typed with its name arrive through the transport as they
// were typed, as the view window renders them.
TEST(QueueDelivery, AMessageBeyondAsciiArrivesAsTyped) {
    LocalTransport transport;
    REQUIRE_TRANSPORT(transport);
    QueueFixture fixture;
    OutgoingProfile::Set("SendmailCommand", transport.command);
    ComposeFixture compose(
        "Gr\xc3\xbc\xc3\x9f"
        "e aus K\xc3\xb6ln\r\n",
        {"Dave Smith <dave@corp.example>"});
    const std::string subject = "Caf\xc3\xa9 \xe2\x80\x93 \xe4\xbc\x9a\xe8\xad\xb0";
    compose.window.toList.subject = subject;
    ASSERT_TRUE(compose.window.Send(kSendTime));
    std::string output;
    ASSERT_EQ(RunRunner({"--once"}, &output), 0) << output << transport.Log();

    MailFile mailbox;
    ASSERT_TRUE(mailbox.Open(transport.mbox)) << transport.Log();
    ASSERT_EQ(mailbox.Count(), 1u);
    const std::optional<std::string> text = mailbox.MessageText(mailbox.MessageAt(0));
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Envelope-to: dave@corp.example\n"), std::string::npos) << *text;
    const RenderedMessage rendered = RenderMessage(*text);
    EXPECT_NE(rendered.headers.find("Subject: " + subject + "\n"), std::string::npos)
        << rendered.headers;
    // The body as typed, then the empty line that ends a message in the mail file.
    EXPECT_EQ(rendered.body,
              "Gr\xc3\xbc\xc3\x9f"
              "e aus K\xc3\xb6ln\n\n");
}
