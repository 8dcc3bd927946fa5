// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "OutgoingFixture.h"
#include "mime/MessageRendering.h"
#include "outgoing/EncodedWords.h"
#include "outgoing/HeaderComposer.h"
#include "outgoing/OwnAddress.h"

using namespace tolva;
using namespace tolva::testing;

TEST(HeaderComposer, DateTextShowsLocalTimeWithItsNumericOffset) {
    struct Case {
        const char* name;
        const char* tz;
        std::time_t time;
        const char* text;
    };
    // POSIX TZ offsets count west as positive, so "CET-1" is one hour east and shows +0100. For
    // example, 983800000 is 13:46:40 UTC: "IST-5:30" gives 19:16:40 +0530 and "NST3:30" gives
    // 10:16:40 -0330.
    const Case cases[] = {
        {.name = "UTC", .tz = "UTC0", .time = kSendTime, .text = "Thu, 10 Dec 1992 17:53:42 +0000"},
        {.name = "east of UTC",
         .tz = "CET-1CEST,M3.5.0,M10.5.0/3",
         .time = kSendTime,
         .text = "Thu, 10 Dec 1992 18:53:42 +0100"},
        {.name = "west of UTC",
         .tz = "EST5EDT,M3.2.0,M11.1.0",
         .time = kSendTime,
         .text = "Thu, 10 Dec 1992 12:53:42 -0500"},
        // Summer time shows the summer offset, not a label of the winter zone.
        {.name = "summer time",
         .tz = "EST5EDT,M3.2.0,M11.1.0",
         .time = 962409600,
         .text = "Fri, 30 Jun 2000 20:00:00 -0400"},
        {.name = "half hour east",
         .tz = "IST-5:30",
         .time = 983800000,
         .text = "Mon, 05 Mar 2001 19:16:40 +0530"},
        {.name = "half hour west",
         .tz = "NST3:30",
         .time = 983800000,
         .text = "Mon, 05 Mar 2001 10:16:40 -0330"},
        {.name = "last second of 2099",
         .tz = "UTC0",
         .time = 4102444799,
         .text = "Thu, 31 Dec 2099 23:59:59 +0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A zone is set for each case before DateText reads local time, so one case's zone does
        // not decide another's text.
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(HeaderComposer::DateText(c.time), c.text);
    }
}

TEST(HeaderComposer, MessageIdsDifferAcrossMachinesRestartsAndSends) {
    // The id is the entry number, the time in decimal seconds and the random value as 16 hex
    // digits padded with zeros (0xdeadbeef becomes 00000000deadbeef), all followed by @host.
    EXPECT_EQ(HeaderComposer::MessageId(7, kSendTime, 0xdeadbeef, "pc.example.org"),
              "<7.724010022.00000000deadbeef@pc.example.org>");
    // An empty host gives "localhost". A negative entry number keeps its sign, and time 0 prints
    // as "0".
    EXPECT_EQ(HeaderComposer::MessageId(-1, 0, 1, ""), "<-1.0.0000000000000001@localhost>");
    // The same entry number (a reset sequence file, another machine) at the same second still
    // gives another id.
    EXPECT_NE(HeaderComposer::RandomBits(), HeaderComposer::RandomBits());
}

TEST(HeaderComposer, HostAndDomainAreJoinedByOneDot) {
    struct Case {
        const char* name;
        const char* host;
        const char* domain;
        const char* joined;
    };
    // A leading dot on the domain is dropped or added so that exactly one dot joins the parts, as
    // in "pc1" and "example.org" giving "pc1.example.org". An empty part leaves the other part
    // alone, with no dot.
    const Case cases[] = {
        {.name = "domain typed with its dot",
         .host = "pc1",
         .domain = ".example.org",
         .joined = "pc1.example.org"},
        {.name = "domain typed without it",
         .host = "pc1",
         .domain = "example.org",
         .joined = "pc1.example.org"},
        {.name = "no domain", .host = "pc1", .domain = "", .joined = "pc1"},
        {.name = "no host", .host = "", .domain = ".example.org", .joined = "example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JoinHostAndDomain(c.host, c.domain), c.joined);
    }
}

// The expected order is Date, Message-Id, From, To, Reply-To, then In-Reply-To and References when
// set, then Subject, the MIME lines when needed, and a blank line, each ended by CRLF.
TEST(HeaderComposer, BlockFollowsTheProfileAndTheRecipients) {
    ScopedTimeZone zone("UTC0");
    OutgoingProfile profile;
    const std::string date = "Date: Thu, 10 Dec 1992 17:53:42 +0000\r\n";
    const std::string mime =
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> to;
        std::string domain;
        std::string replyTo;
        std::string subject;
        // The default body is plain ASCII, so cases that keep it expect no MIME lines.
        std::string body = "Hello\r\n";
        std::string inReplyTo = {};
        std::string references = {};
        std::string block;
    };
    // Five hundred letters with no space and no byte beyond ASCII stay on one Subject line: only
    // the references and recipients are folded.
    const std::string longSubject(500, 's');
    // Each id is 65 characters. "References: " plus one id is 77, so a second id would pass 78 and
    // goes on a line that starts with a space (1 + 65 + 6 = 72 with " <p@x>").
    const std::string longId = "<" + std::string(60, 'i') + "@x>";
    const Case cases[] = {
        {.name = "no recipients: no To line",
         .to = {},
         .domain = "",
         .replyTo = "",
         .subject = "",
         .block = date + "Message-Id: <ID>\r\nFrom: amy@pc\r\nReply-To: \r\nSubject: \r\n\r\n"},
        {.name = "one recipient, no comma",
         .to = {"bob@mx"},
         .domain = ".x",
         .replyTo = "amy@pc.x",
         .subject = "Hi",
         .block = date +
                  "Message-Id: <ID>\r\nFrom: amy@pc.x\r\nTo: bob@mx\r\nReply-To: amy@pc.x\r\n"
                  "Subject: Hi\r\n\r\n"},
        {.name = "three recipients on continuation lines",
         .to = {"a@h", "b", "c@k"},
         .domain = "x",
         .replyTo = "r",
         .subject = longSubject,
         .block = date +
                  "Message-Id: <ID>\r\nFrom: amy@pc.x\r\nTo: a@h,\r\n\tb@pc,\r\n\tc@k\r\n"
                  "Reply-To: r\r\nSubject: " +
                  longSubject + "\r\n\r\n"},
        {.name = "body beyond ASCII: MIME lines, subject as typed",
         .to = {"b@mx"},
         .domain = "",
         .replyTo = "",
         .subject = "Lunch",
         .body = "Gr\xc3\xbc\xc3\x9f"
                 "e\r\n",
         .block = date +
                  "Message-Id: <ID>\r\nFrom: amy@pc\r\nTo: b@mx\r\nReply-To: \r\n"
                  "Subject: Lunch\r\n" +
                  mime + "\r\n"},
        {.name = "subject beyond ASCII: encoded words",
         .to = {"b@mx"},
         .domain = "",
         .replyTo = "",
         .subject = "Gr\xc3\xbc\xc3\x9f"
                    "e",
         .block = date +
                  "Message-Id: <ID>\r\nFrom: amy@pc\r\nTo: b@mx\r\nReply-To: \r\n"
                  "Subject: =?utf-8?B?R3LDvMOfZQ==?=\r\n" +
                  mime + "\r\n"},
        {.name = "reply name beyond ASCII: encoded, address kept",
         .to = {"b@mx"},
         .domain = "",
         .replyTo = "\"J\xc3\xb6rg\" <j@x>, k@y",
         .subject = "Hi",
         .block = date + "Message-Id: <ID>\r\nFrom: amy@pc\r\nTo: b@mx\r\n"
                         "Reply-To: =?utf-8?B?SsO2cmc=?= <j@x>, k@y\r\nSubject: Hi\r\n\r\n"},
        {.name = "reply: thread ids, long References folded",
         .to = {"b@mx"},
         .domain = "",
         .replyTo = "",
         .subject = "Re: Hi",
         .inReplyTo = "<p@x>",
         .references = longId + " " + longId + " <p@x>",
         .block = date +
                  "Message-Id: <ID>\r\nFrom: amy@pc\r\nTo: b@mx\r\nReply-To: \r\n"
                  "In-Reply-To: <p@x>\r\nReferences: " +
                  longId + "\r\n " + longId + " <p@x>\r\nSubject: Re: Hi\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The domain is set before the entries are made, because ToEntry and the From line read
        // the profile.
        OutgoingProfile::Set("DomainName", c.domain);
        ToList list;
        for (const std::string& address : c.to) {
            list.Add(ToEntry(address));
        }
        list.replyTo = c.replyTo;
        list.subject = c.subject;
        list.inReplyTo = c.inReplyTo;
        list.references = c.references;
        // The id is passed as text and appears verbatim, which lets every expected block use
        // "<ID>".
        EXPECT_EQ(HeaderComposer::HeaderBlock("<ID>", list, kSendTime, c.body), c.block);
    }

    // An entry without a host (HostName was empty when it was made) is its user alone.
    OutgoingProfile::Set("HostName", "");
    // HostName is emptied before ToEntry runs, so the entry has no host to add.
    ToList local;
    local.Add(ToEntry("joe"));
    EXPECT_NE(HeaderComposer::HeaderBlock("<ID>", local, kSendTime, "").find("\r\nTo: joe\r\n"),
              std::string::npos);
}

TEST(HeaderComposer, LongSubjectsBecomeWordsOfWholeCharactersOnShortLines) {
    // One ASCII letter, then three-byte characters: a cut by bytes alone would split one.
    std::string subject = "a";
    // One ASCII byte and forty three-byte characters make 121 bytes, which is too much for one
    // word on a short line.
    for (int i = 0; i < 40; ++i) {
        subject += "\xe4\xbc\x9a";
    }
    const std::string encoded = EncodeWords(subject);
    const std::regex word("=\\?utf-8\\?B\\?[A-Za-z0-9+/=]+\\?=");
    std::string decoded;
    int words = 0;
    // Words are separated by CRLF and a space. When the last word ends at the end of the text, end
    // + 3 passes encoded.size() and the loop stops.
    for (size_t start = 0; start < encoded.size(); ++words) {
        const size_t end = std::min(encoded.find("\r\n ", start), encoded.size());
        const std::string line = encoded.substr(start, end - start);
        SCOPED_TRACE(line);
        EXPECT_LE(line.size() + 9, 78u);  // after "Subject: "
        EXPECT_TRUE(std::regex_match(line, word));
        decoded += DecodeHeaderText(line);  // each word reads on its own
        start = end + 3;
    }
    // After the 12 bytes of markers, a 78-column line that starts with "Subject: " leaves 57
    // base64 characters, which is 42 bytes of text, so 121 bytes need three words.
    EXPECT_EQ(words, 3);
    EXPECT_EQ(decoded, subject);
    // Bytes that are not UTF-8 are taken as Latin-1, so the charset is never a lie.
    EXPECT_EQ(EncodeWords("caf\xe9"), "=?utf-8?B?Y2Fmw6k=?=");
}

TEST(HeaderComposer, InsertHeaderPutsTheBlockAheadOfTheTextAndTheCaretAfterIt) {
    ScopedTimeZone zone("UTC0");
    OutgoingProfile profile;
    OutgoingProfile::Set("DomainName", "example.org");
    ComposeFixture compose("body\r\n");
    // Sequence number 3 becomes the first field of the Message-Id that the regex below expects.
    compose.window.sequenceNumber = 3;
    const size_t length = HeaderComposer::InsertHeader(compose.window, kSendTime);
    const std::string text = compose.text.Text();
    std::smatch id;
    // The random part is unknown, so the id is captured and the block is rebuilt from it for an
    // exact comparison.
    ASSERT_TRUE(std::regex_search(text, id,
                                  std::regex("Message-Id: (<3\\.724010022\\.[0-9a-f]{16}"
                                             "@pc\\.example\\.org>)\r\n")));
    const std::string block =
        HeaderComposer::HeaderBlock(id[1], compose.window.toList, kSendTime, "body\r\n");
    EXPECT_EQ(length, block.size());
    EXPECT_EQ(text, block + "body\r\n");
    EXPECT_NE(text.find("From: amy@pc.example.org\r\n"), std::string::npos);
    // The caret is placed at the block's end, which is the start of the body the user typed.
    EXPECT_EQ(compose.text.SelectionStart(), block.size());
}
