#include <gtest/gtest.h>

#include "OutgoingFixture.h"
#include "outgoing/HeaderComposer.h"

using namespace tolva;
using namespace tolva::testing;

TEST(HeaderComposer, DateTextShowsLocalTimeWithItsNumericOffset) {
    struct Case {
        const char* tz;
        std::time_t time;
        const char* text;
    };
    const Case cases[] = {
        {"UTC0", kSendTime, "Thu, 10 Dec 92 17:53:42 +0000"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kSendTime, "Thu, 10 Dec 92 18:53:42 +0100"},
        {"EST5EDT,M3.2.0,M11.1.0", kSendTime, "Thu, 10 Dec 92 12:53:42 -0500"},
        // Summer time shows the summer offset, not a label of the winter zone.
        {"EST5EDT,M3.2.0,M11.1.0", 962409600, "Fri, 30 Jun 00 20:00:00 -0400"},
        {"IST-5:30", 983800000, "Mon, 05 Mar 01 19:16:40 +0530"},
        {"NST3:30", 983800000, "Mon, 05 Mar 01 10:16:40 -0330"},
        {"UTC0", 4102444799, "Thu, 31 Dec 99 23:59:59 +0000"},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(HeaderComposer::DateText(c.time), c.text) << c.tz;
    }
}

TEST(HeaderComposer, BlockFollowsTheProfileAndTheRecipients) {
    ScopedTimeZone zone("UTC0");
    OutgoingProfile profile;
    const std::string date = "Date: Thu, 10 Dec 92 17:53:42 +0000\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> to;
        std::string domain;
        int32_t number;
        std::string replyTo;
        std::string subject;
        std::string block;
    };
    const std::string longSubject(500, 's');
    const Case cases[] = {
        {"no recipients: no To line",
         {},
         "",
         7,
         "",
         "",
         date + "Message-Id: <7@pc>\r\nFrom: amy@pc\r\nReply-To: \r\nSubject: \r\n\r\n"},
        {"one recipient, no comma",
         {"bob@mx"},
         ".x",
         42,
         "amy@pc.x",
         "Hi",
         date + "Message-Id: <42@pc>\r\nFrom: amy@pc.x\r\nTo: bob@mx\r\nReply-To: amy@pc.x\r\n"
                "Subject: Hi\r\n\r\n"},
        {"three recipients on continuation lines",
         {"a@h", "b", "c@k"},
         ".x",
         -1,
         "r",
         longSubject,
         date +
             "Message-Id: <-1@pc>\r\nFrom: amy@pc.x\r\nTo: a@h,\r\n\tb@pc,\r\n\tc@k\r\n"
             "Reply-To: r\r\nSubject: " +
             longSubject + "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        OutgoingProfile::Set("DomainName", c.domain);
        ToList list;
        for (const std::string& address : c.to) {
            list.Add(ToEntry(address));
        }
        list.replyTo = c.replyTo;
        list.subject = c.subject;
        EXPECT_EQ(HeaderComposer::HeaderBlock(c.number, list, kSendTime), c.block) << c.name;
    }

    // An entry without a host (HostName was empty when it was made) is its user alone.
    OutgoingProfile::Set("HostName", "");
    ToList local;
    local.Add(ToEntry("joe"));
    EXPECT_NE(HeaderComposer::HeaderBlock(1, local, kSendTime).find("\r\nTo: joe\r\n"),
              std::string::npos);
}

TEST(HeaderComposer, InsertHeaderPutsTheBlockAheadOfTheTextAndTheCaretAfterIt) {
    ScopedTimeZone zone("UTC0");
    OutgoingProfile profile;
    ComposeFixture compose("body\r\n");
    compose.window.sequenceNumber = 3;
    const std::string block = HeaderComposer::HeaderBlock(3, compose.window.toList, kSendTime);
    EXPECT_EQ(HeaderComposer::InsertHeader(compose.window, kSendTime), block.size());
    EXPECT_EQ(compose.text.Text(), block + "body\r\n");
    EXPECT_EQ(compose.text.SelectionStart(), block.size());
}
