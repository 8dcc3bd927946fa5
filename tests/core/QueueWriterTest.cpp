#include <gtest/gtest.h>

#include <cerrno>

#include "OutgoingFixture.h"
#include "outgoing/HeaderComposer.h"
#include "outgoing/QueueWriter.h"
#include "platform/File.h"

using namespace tolva;
using namespace tolva::testing;

namespace {

using Files = std::vector<std::string>;

// The control files of the queue, in number order.
std::vector<std::string> ControlFiles(const OutgoingProfile& profile) {
    std::vector<std::string> controls;
    for (int n = 0; n < 100; ++n) {
        std::string name = std::to_string(n) + ".wrk";
        if (FileExists(profile.queue + "/" + name)) {
            controls.push_back(profile.Queued(name));
        }
    }
    return controls;
}

}  // namespace

TEST(QueueWriter, QueuedEntriesHoldTheExactBytesForTheTransport) {
    ScopedTimeZone zone("UTC0");
    OutgoingProfile profile;
    // The directory as a profile written on the other side may give it.
    OutgoingProfile::Set("MailQueue", profile.dir.Path() + "\\queue");
    profile.WriteAliases("staff bob, carol@pc\n  dave@remote.org\n");
    ComposeFixture compose("Hello Bob,\r\nlunch at noon?\r\n", {"STAFF@PC", "eve@remote.org"});
    compose.window.toList.subject = "Lunch";
    compose.window.toList.replyTo = "amy@pc.example.org";

    ASSERT_TRUE(compose.window.Send(kSendTime));

    const std::string text =
        "Date: Thu, 10 Dec 92 17:53:42 +0000\r\n"
        "Message-Id: <1@pc>\r\n"
        "From: amy@pc.example.org\r\n"
        "To: STAFF@PC,\r\n"
        "\teve@remote.org\r\n"
        "Reply-To: amy@pc.example.org\r\n"
        "Subject: Lunch\r\n"
        "\r\n"
        "Hello Bob,\r\nlunch at noon?\r\n";
    EXPECT_EQ(profile.QueueFiles(), (Files{"1.txt", "1.wrk", "2.txt", "2.wrk", "sequence.seq"}));
    EXPECT_EQ(profile.Queued("1.txt"), text);
    EXPECT_EQ(profile.Queued("2.txt"), text);
    EXPECT_EQ(profile.Queued("1.wrk"), "pc\r\namy@pc\r\nbob@pc\r\ncarol@pc\r\n");
    EXPECT_EQ(profile.Queued("2.wrk"),
              "remote.org\r\namy@pc\r\ndave@remote.org\r\neve@remote.org\r\n");
    EXPECT_EQ(profile.Queued("sequence.seq"), "2");
    EXPECT_EQ(compose.window.sequenceNumber, 2);
    EXPECT_EQ(compose.text.Text(), text);
    EXPECT_TRUE(compose.window.sent);
    EXPECT_EQ(compose.prompter.Texts(), Files{"Message(s) queued"});
    EXPECT_EQ(compose.prompter.boxes[0].caption, "Information");
    EXPECT_EQ(compose.prompter.boxes[0].icon, BoxIcon::None);
    EXPECT_TRUE(compose.prompter.boxes[0].hasOwner);
}

TEST(QueueWriter, RecipientsAreExpandedOnceAndGroupedByExactHost) {
    const std::string longUser(300, 'u');
    struct Case {
        const char* name;
        std::vector<std::string> to;
        std::vector<std::string> controls;
    };
    const Case cases[] = {
        {"hosts A, B, A, a",
         {"x@A", "y@B", "z@A", "w@a"},
         {"A\r\namy@pc\r\nx@A\r\nz@A\r\n", "B\r\namy@pc\r\ny@B\r\n", "a\r\namy@pc\r\nw@a\r\n"}},
        {"local name that is no alias", {"joe"}, {"pc\r\namy@pc\r\njoe@pc\r\n"}},
        {"alias of alias stays an address",
         {"outer@Pc"},
         {"pc\r\namy@pc\r\ninner@pc\r\n", "far\r\namy@pc\r\nz@far\r\n"}},
        {"alias name at another host is an address",
         {"outer@far"},
         {"far\r\namy@pc\r\nouter@far\r\n"}},
        {"duplicates stay", {"a@h", "a@h"}, {"h\r\namy@pc\r\na@h\r\na@h\r\n"}},
        {"long names are written whole",
         {longUser + "@h"},
         {"h\r\namy@pc\r\n" + longUser + "@h\r\n"}},
    };
    for (const Case& c : cases) {
        OutgoingProfile profile;
        profile.WriteAliases("outer inner, z@far\ninner q@q\nnobody ,\n");
        ComposeFixture compose("x", c.to);
        EXPECT_TRUE(QueueWriter::QueueMessage(compose.window, kSendTime)) << c.name;
        EXPECT_EQ(ControlFiles(profile), c.controls) << c.name;
        EXPECT_EQ(compose.window.sequenceNumber, static_cast<int>(c.controls.size())) << c.name;
        EXPECT_EQ(compose.text.Text().rfind("Date: ", 0), 0u) << c.name;
        EXPECT_TRUE(compose.prompter.boxes.empty()) << c.name;
    }
}

TEST(QueueWriter, FailuresLeaveNoPartOfTheFailingEntryAndTheTextAsTyped) {
    enum class Setup { None, BusySequence, NoQueueDirectory, OldLock, OldText };
    struct Case {
        const char* name;
        Setup setup;
        FaultPoint fault;
        int nth;  // 0: no injected fault
        std::vector<std::string> to;
        std::vector<std::string> boxes;
        Files left;
        int32_t number;
    };
    const std::vector<std::string> one = {"b@mx"};
    const std::vector<std::string> two = {"b@mx", "c@other"};
    const std::string none = "";
    // Creating opens of a send: sequence file, then per entry lock, text, control file.
    // Writes and syncs: the sequence file's, then the text's and the control file's.
    const Case cases[] = {
        {"sequence busy, cancelled",
         Setup::BusySequence,
         FaultPoint::Write,
         0,
         one,
         {"Sequence file is busy", "Cannot get message sequence number"},
         {"sequence.seq"},
         -1},
        {"no queue directory",
         Setup::NoQueueDirectory,
         FaultPoint::Write,
         0,
         one,
         {"Cannot get message sequence number"},
         {},
         -1},
        {"lock file there already",
         Setup::OldLock,
         FaultPoint::Write,
         0,
         one,
         {"Failed to lock mail file"},
         {"1.lck", "sequence.seq"},
         1},
        {"lock cannot be created",
         Setup::None,
         FaultPoint::Create,
         2,
         one,
         {"Failed to lock mail file"},
         {"sequence.seq"},
         1},
        {"text file cannot be created",
         Setup::None,
         FaultPoint::Create,
         3,
         one,
         {"Cannot create mail file (28)"},
         {"sequence.seq"},
         1},
        {"text file of the number there already",
         Setup::OldText,
         FaultPoint::Write,
         0,
         one,
         {"Cannot create mail file (17)"},
         {"1.txt", "sequence.seq"},
         1},
        {"text file written short",
         Setup::None,
         FaultPoint::Write,
         2,
         one,
         {"Cannot write mail file"},
         {"sequence.seq"},
         1},
        {"text file not synced",
         Setup::None,
         FaultPoint::Sync,
         2,
         one,
         {"Cannot write mail file"},
         {"sequence.seq"},
         1},
        {"control file cannot be created",
         Setup::None,
         FaultPoint::Create,
         4,
         one,
         {"Cannot create work file (28)"},
         {"sequence.seq"},
         1},
        {"control file written short",
         Setup::None,
         FaultPoint::Write,
         3,
         one,
         {"Cannot write work file"},
         {"sequence.seq"},
         1},
        {"control file not synced",
         Setup::None,
         FaultPoint::Sync,
         3,
         one,
         {"Cannot write work file"},
         {"sequence.seq"},
         1},
        {"second number not drawn",
         Setup::None,
         FaultPoint::Create,
         5,
         two,
         {"Cannot get message sequence number"},
         {"1.txt", "1.wrk", "sequence.seq"},
         -1},
        {"second entry's text written short",
         Setup::None,
         FaultPoint::Write,
         5,
         two,
         {"Cannot write mail file"},
         {"1.txt", "1.wrk", "sequence.seq"},
         2},
    };
    for (const Case& c : cases) {
        OutgoingProfile profile;
        ComposeFixture compose("typed\r\n", c.to);
        compose.text.SetSelection(2, 4);
        File holder;
        switch (c.setup) {
            case Setup::BusySequence:
                profile.dir.Write("queue/sequence.seq", "0");
                holder = File::OpenReadWrite(profile.queue + "/sequence.seq");
                ASSERT_EQ(holder.TryLockExclusive(), File::LockResult::Locked);
                compose.prompter.AnswerBox(BoxAnswer::Cancel);
                break;
            case Setup::NoQueueDirectory:
                ::rmdir(profile.queue.c_str());
                break;
            case Setup::OldLock:
                profile.dir.Write("queue/1.lck", "");
                break;
            case Setup::OldText:
                profile.dir.Write("queue/1.txt", "an older entry");
                break;
            case Setup::None:
                break;
        }
        if (c.nth > 0) {
            InjectFault(c.fault, c.nth, ENOSPC);
        }
        EXPECT_FALSE(compose.window.Send(kSendTime)) << c.name;
        ClearFaults();

        std::vector<std::string> boxes = c.boxes;
        boxes.push_back("Queuing of mail failed");
        EXPECT_EQ(compose.prompter.Texts(), boxes) << c.name;
        for (const ScriptedPrompter::Box& box : compose.prompter.boxes) {
            if (box.text != "Sequence file is busy") {
                EXPECT_EQ(box.caption, "Error") << c.name;
                EXPECT_EQ(box.icon, BoxIcon::Stop) << c.name;
                EXPECT_TRUE(box.hasOwner) << c.name;
            }
        }
        if (c.setup != Setup::NoQueueDirectory) {
            EXPECT_EQ(profile.QueueFiles(), c.left) << c.name;
        }
        if (c.setup == Setup::OldText) {
            EXPECT_EQ(profile.Queued("1.txt"), "an older entry");
        }
        EXPECT_EQ(compose.window.sequenceNumber, c.number) << c.name;
        EXPECT_FALSE(compose.window.sent);
        EXPECT_EQ(compose.text.Text(), "typed\r\n") << c.name;
        EXPECT_EQ(compose.text.SelectionStart(), 2u) << c.name;
        EXPECT_EQ(compose.text.SelectionEnd(), 4u) << c.name;
    }
}

TEST(QueueWriter, NoOneToSendToIsAFailureThatKeepsTheText) {
    for (const std::vector<std::string>& to : {std::vector<std::string>{}, {"nobody"}}) {
        OutgoingProfile profile;
        profile.WriteAliases("nobody ,\n");
        ComposeFixture compose("typed\r\n", to);
        EXPECT_FALSE(compose.window.Send(kSendTime));
        EXPECT_FALSE(compose.window.sent);
        EXPECT_EQ(compose.text.Text(), "typed\r\n");
        EXPECT_EQ(profile.QueueFiles(), (Files{"sequence.seq"}));
        ASSERT_EQ(compose.prompter.boxes.size(), 1u);
        EXPECT_EQ(compose.prompter.boxes[0].text, "Queuing of mail failed");
    }
}

TEST(QueueWriter, RetryAfterAFailureSendsOneHeaderBlock) {
    ScopedTimeZone zone("UTC0");
    OutgoingProfile profile;
    ComposeFixture compose("typed\r\n", {"b@mx"});
    InjectFault(FaultPoint::Write, 2);
    EXPECT_FALSE(compose.window.Send(kSendTime));
    ClearFaults();
    EXPECT_TRUE(compose.window.Send(kSendTime));
    const std::string expected =
        HeaderComposer::HeaderBlock(2, compose.window.toList, kSendTime) + "typed\r\n";
    EXPECT_EQ(profile.Queued("2.txt"), expected);
    EXPECT_EQ(profile.QueueFiles(), (Files{"2.txt", "2.wrk", "sequence.seq"}));
}

TEST(QueueWriter, LockAndUnlockTheEntryFile) {
    OutgoingProfile profile;
    EXPECT_TRUE(QueueWriter::Lock(5));
    EXPECT_FALSE(QueueWriter::Lock(5));
    EXPECT_EQ(profile.QueueFiles(), Files{"5.lck"});
    QueueWriter::Unlock(5);
    QueueWriter::Unlock(5);
    EXPECT_TRUE(profile.QueueFiles().empty());
    EXPECT_EQ(QueueWriter::QueueFileName("C:\\mail\\queue", "7.txt"), "C:/mail/queue/7.txt");
    EXPECT_EQ(QueueWriter::QueueFileName("", "sequence.seq"), "/sequence.seq");
}
