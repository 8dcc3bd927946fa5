// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "listing/FoldedText.h"
#include "listing/HeaderBlock.h"
#include "listing/MailDate.h"
#include "listing/MessageOrder.h"
#include "listing/MessageSearch.h"
#include "mailstore/MailFile.h"

using namespace tolva;

namespace {

struct Mail {
    // Fields default to empty and the body to a single line, so tests set only what they vary.
    std::string from{};
    std::string date{};
    std::string subject{};
    std::string id{};
    std::string extra{};  // more header lines, each ending in \n
    std::string body = "text\n";
};

std::string MboxOf(const std::vector<Mail>& mails) {
    // From, Date and Subject are always written, even when empty; Message-ID only when an id is
    // given, in angle brackets. extra then a blank line end the headers, and a blank line follows
    // each body.
    std::string file;
    for (const Mail& m : mails) {
        file += "From x@y Mon Jan  1 00:00:00 2024\n";
        file += "From: " + m.from + "\nDate: " + m.date + "\nSubject: " + m.subject + "\n";
        if (!m.id.empty()) {
            file += "Message-ID: <" + m.id + ">\n";
        }
        file += m.extra + "\n" + m.body + "\n";
    }
    return file;
}

// The subjects of the rows, with one blank a level of thread depth ahead of each.
std::vector<std::string> Rows(const MailFile& file, const Arrangement& rows) {
    std::vector<std::string> out;
    for (size_t r = 0; r < rows.messages.size(); ++r) {
        // An unthreaded arrangement has no depths, so every row is at depth 0; a reply two levels
        // down reads "  Re: Plan".
        const size_t depth = rows.depths.empty() ? 0 : rows.depths[r];
        out.push_back(std::string(depth, ' ') +
                      std::string(file.MessageAt(rows.messages[r]).Subject()));
    }
    return out;
}

class MessageOrderTest : public ::testing::Test {
  protected:
    // Writes the messages to a fresh mbox and opens it; order is reused across Arrange calls
    // within a test.
    void Open(const std::vector<Mail>& mails) {
        path = dir.Write("mbox", MboxOf(mails));
        ASSERT_TRUE(file.Open(path));
    }
    TempDir dir;
    std::string path;
    MailFile file;
    MessageOrder order;
};

TEST(MailDate, Parses) {
    // The first four cases are one instant written four ways: 10:00 +0200, 08:00 GMT, 04:00 EDT
    // and 03:00 -0500 are all 08:00 UTC, so they share one expected value. A date without a time
    // is refused.
    struct Case {
        const char* name;
        std::string text;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {.name = "full", .text = "Wed, 28 May 2024 10:00:00 +0200", .expected = 1716883200},
        {.name = "no weekday, no seconds", .text = "28 May 2024 08:00 GMT", .expected = 1716883200},
        {.name = "named zone", .text = "Tue, 28 May 2024 04:00:00 EDT", .expected = 1716883200},
        {.name = "negative zone", .text = "28 May 2024 03:00:00 -0500", .expected = 1716883200},
        {.name = "two-digit year", .text = "1 Jan 99 00:00:00 +0000", .expected = 915148800},
        {.name = "leap day", .text = "29 Feb 2024 00:00:00 +0000", .expected = 1709164800},
        {.name = "garbage", .text = "yesterday", .expected = std::nullopt},
        {.name = "no time", .text = "28 May 2024", .expected = std::nullopt},
        {.name = "empty", .text = "", .expected = std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseMailDate(c.text), c.expected);
    }
}

TEST(FoldedText, SubjectKey) {
    // Keys are lower case with runs of blanks made single. Reply and forward prefixes, in any case
    // and with counts like [2], and list tags in brackets are removed; a word that merely starts
    // with re is kept, and a tag with nothing after it stays.
    struct Case {
        const char* name;
        std::string subject;
        std::string key;
        bool replied;
    };
    const Case cases[] = {
        {.name = "plain", .subject = "Hello  World", .key = "hello world", .replied = false},
        {.name = "re", .subject = "Re: Hello", .key = "hello", .replied = true},
        {.name = "stacked", .subject = "RE: Fwd: re[2]: Hello", .key = "hello", .replied = true},
        {.name = "list tag", .subject = "[ovs-dev] Re: Hello", .key = "hello", .replied = true},
        {.name = "word starting re", .subject = "Report", .key = "report", .replied = false},
        {.name = "latin capitals",
         .subject = "\xc3\x89T\xc3\x89",
         .key = "\xc3\xa9t\xc3\xa9",
         .replied = false},
        {.name = "only a tag", .subject = "[tag]", .key = "[tag]", .replied = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from the opposite value proves SubjectKey writes the flag in every case.
        bool replied = !c.replied;
        EXPECT_EQ(SubjectKey(c.subject, &replied), c.key);
        EXPECT_EQ(replied, c.replied);
    }
}

TEST(HeaderBlock, ThreadFieldsUnfoldAndOrderParents) {
    // The lines end in CRLF and fold with tabs and spaces. The In-Reply-To comment is dropped; m2
    // comes first, from In-Reply-To, then m1, the remaining References entry, each listed once.
    // The Subject line after the blank line is body and is ignored.
    const ThreadFields fields = ParseThreadFields(
        "From a@b Mon Jan  1 00:00:00 2024\r\n"
        "Message-Id: <m3@x>\r\n"
        "Subject: a long\r\n"
        "\tfolded subject\r\n"
        "References: <m1@x>\r\n <m2@x>\r\n"
        "In-Reply-To: <m2@x> (sent by someone)\r\n"
        "\r\n"
        "Subject: body line\r\n");
    EXPECT_EQ(fields.messageId, "m3@x");
    EXPECT_EQ(fields.subject, "a long folded subject");
    // The nearest parent comes first, then older ancestors.
    EXPECT_EQ(fields.parents, (std::vector<std::string>{"m2@x", "m1@x"}));
}

TEST_F(MessageOrderTest, SortsByEachColumnBothWays) {
    // Message 1's long body makes it the largest. Message 3's short date, nonsense, makes it the
    // smallest, so by size the order is 3, 2, 0, 1. Message 1's sender is an encoded word, and
    // once decoded it sorts after the plain names.
    Open({
        {.from = "Carol <c@x>", .date = "2 Jan 2024 10:00 +0000", .subject = "Re: beta"},
        {.from = "=?UTF-8?Q?=C3=84rni?= <a@x>",
         .date = "3 Jan 2024 10:00 +0000",
         .subject = "alpha",
         .body = std::string(500, 'x') + "\n"},
        {.from = "bob <b@x>", .date = "1 Jan 2024 10:00 +0000", .subject = "Gamma"},
        {.from = "Bob <b@x>", .date = "nonsense", .subject = "beta"},
    });
    // Gamma sorting after beta shows that subjects are compared with case folded.
    struct Case {
        const char* name;
        OrderSettings settings;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {.name = "number", .settings = {}, .expected = {0, 1, 2, 3}},
        {.name = "number down", .settings = {.descending = true}, .expected = {3, 2, 1, 0}},
        // An unreadable date sorts first.
        {.name = "date", .settings = {.column = SortColumn::Date}, .expected = {3, 2, 0, 1}},
        {.name = "date down",
         .settings = {.column = SortColumn::Date, .descending = true},
         .expected = {1, 0, 2, 3}},
        // Decoded, case folded; equal names by date (an unreadable one first).
        {.name = "sender", .settings = {.column = SortColumn::Sender}, .expected = {3, 2, 0, 1}},
        // "Re: beta" and "beta" are one subject: by date, the unreadable one first.
        {.name = "subject", .settings = {.column = SortColumn::Subject}, .expected = {1, 3, 0, 2}},
        {.name = "size", .settings = {.column = SortColumn::Size}, .expected = {3, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(order.Arrange(file, c.settings).messages, c.expected);
    }
    // A nonzero entry keeps the message; of 0 and 2, the 1 Jan message (2) comes before the 2 Jan
    // one (0).
    std::vector<char> shown = {1, 0, 1, 0};
    EXPECT_EQ(order.Arrange(file, {.column = SortColumn::Date}, &shown).messages,
              (std::vector<uint32_t>{2, 0}));
}

TEST_F(MessageOrderTest, ThreadsByReferencesThenSubject) {
    Open({
        {.from = "a", .date = "1 Jan 2024 10:00 +0000", .subject = "Plan", .id = "p1"},
        {.from = "b", .date = "1 Jan 2024 09:00 +0000", .subject = "Other", .id = "o1"},
        // Replies out of order in the file: the thread puts them under their parents by date.
        {.from = "c",
         .date = "1 Jan 2024 12:00 +0000",
         .subject = "Re: Plan",
         .id = "p3",
         .extra = "References: <p1> <p2>\n"},
        {.from = "d",
         .date = "1 Jan 2024 11:00 +0000",
         .subject = "Re: Plan",
         .id = "p2",
         .extra = "In-Reply-To: <p1>\n"},
        {.from = "e",
         .date = "1 Jan 2024 13:00 +0000",
         .subject = "Re: Plan",
         .id = "p4",
         .extra = "In-Reply-To: <p1>\n"},
        // Its parent is not in the file: it joins the first message of its subject.
        {.from = "f",
         .date = "1 Jan 2024 14:00 +0000",
         .subject = "Re: Other",
         .id = "o2",
         .extra = "In-Reply-To: <gone>\n"},
        // A circle of references: broken, never looping.
        {.from = "g",
         .date = "1 Jan 2024 15:00 +0000",
         .subject = "Loop",
         .id = "l1",
         .extra = "In-Reply-To: <l2>\n"},
        {.from = "h",
         .date = "1 Jan 2024 16:00 +0000",
         .subject = "Loop",
         .id = "l2",
         .extra = "In-Reply-To: <l1>\n"},
        // A folded subject is kept whole.
        {.from = "i", .date = "1 Jan 2024 17:00 +0000", .subject = "Long\n subject", .id = "s1"},
    });
    // Threaded arranging relies on the fields read here; they must be read before each threaded
    // Arrange.
    ASSERT_TRUE(order.ReadThreadFields(file));
    // Threads go by their first message's number: Plan (0), Other (1), Loop (6), Long (8). p3
    // names p2 last in References, so it sits two deep under p2, while p2 and p4 sit under p1. The
    // Loop cycle is cut so l2 hangs once under l1. MessageAt gives only the folded subject's first
    // line, Long.
    const std::vector<std::string> byNumber = {"Plan",      " Re: Plan", "  Re: Plan",
                                               " Re: Plan", "Other",     " Re: Other",
                                               "Loop",      " Loop",     "Long"};
    EXPECT_EQ(Rows(file, order.Arrange(file, {.threads = true})), byNumber);
    // By date, a thread goes where its newest message is (Plan's at 13:00, Other's at 14:00);
    // replies stay under their parents.
    EXPECT_EQ(Rows(file, order.Arrange(file, {.column = SortColumn::Date, .threads = true})),
              (std::vector<std::string>{"Plan", " Re: Plan", "  Re: Plan", " Re: Plan", "Other",
                                        " Re: Other", "Loop", " Loop", "Long"}));
    // Descending reverses the order of threads but keeps each reply below its parent, in the same
    // order as ascending.
    EXPECT_EQ(
        Rows(file, order.Arrange(
                       file, {.column = SortColumn::Date, .descending = true, .threads = true})),
        (std::vector<std::string>{"Long", "Loop", " Loop", "Other", " Re: Other", "Plan",
                                  " Re: Plan", "  Re: Plan", " Re: Plan"}));
    // Other columns go by the thread's first message.
    EXPECT_EQ(
        Rows(file, order.Arrange(file, {.column = SortColumn::Sender, .threads = true})).front(),
        "Plan");
    // Only a subject that was folded has a folded form; message 0's gives null.
    ASSERT_NE(order.FoldedSubject(8), nullptr);
    EXPECT_EQ(*order.FoldedSubject(8), "Long subject");
    EXPECT_EQ(order.FoldedSubject(0), nullptr);
    // A filter keeps the rows it shows in their thread places.
    std::vector<char> shown = {0, 0, 1, 1, 0, 0, 0, 0, 0};
    // Messages 3 (p2) and 2 (p3) keep their thread order and depths, even though p3 comes first in
    // the file.
    EXPECT_EQ(Rows(file, order.Arrange(file, {.threads = true}, &shown)),
              (std::vector<std::string>{" Re: Plan", "  Re: Plan"}));
}

TEST_F(MessageOrderTest, CopiesOfAMessageAreOneThreadNodeAndDepthIsKept) {
    // Messages 0 and 1 share the id p1; message 2 replies to it.
    std::vector<Mail> mails = {
        {.from = "a", .date = "1 Jan 2024 10:00 +0000", .subject = "Plan", .id = "p1"},
        {.from = "a", .date = "1 Jan 2024 10:00 +0000", .subject = "Plan", .id = "p1"},
        {.from = "b",
         .date = "1 Jan 2024 11:00 +0000",
         .subject = "Re: Plan",
         .id = "p2",
         .extra = "In-Reply-To: <p1>\n"},
    };
    // A chain of replies deeper than any indent.
    for (int i = 3; i < 300; ++i) {
        // Each message replies to the one before, from p3 to p299, so 300 messages in all.
        mails.push_back({.from = "c",
                         .date = "1 Jan 2024 12:00 +0000",
                         .subject = "Re: Plan",
                         .id = "p" + std::to_string(i),
                         .extra = "In-Reply-To: <p" + std::to_string(i - 1) + ">\n"});
    }
    Open(mails);
    ASSERT_TRUE(order.ReadThreadFields(file));
    const Arrangement rows = order.Arrange(file, {.threads = true});
    ASSERT_EQ(rows.messages.size(), mails.size());
    // The copy sits below the first, marked; replies go to the first.
    EXPECT_EQ(rows.messages[0], 0u);
    // The copy takes the row after the first at depth 1, and the reply follows at depth 1 too,
    // under the first copy.
    EXPECT_EQ(rows.messages[1], 1u);
    EXPECT_EQ(rows.depths[1], 1u);
    EXPECT_TRUE(order.IsDuplicate(1));
    EXPECT_FALSE(order.IsDuplicate(0));
    EXPECT_EQ(rows.messages[2], 2u);
    EXPECT_EQ(rows.depths[2], 1u);
    // p2 is at depth 1 and each link adds one, so p299 is at 298: depth is not capped.
    EXPECT_EQ(rows.depths.back(), 298u);
}

TEST_F(MessageOrderTest, NewMailJoinsItsThread) {
    Open({{.from = "a", .date = "1 Jan 2024 10:00 +0000", .subject = "Plan", .id = "p1"},
          {.from = "b", .date = "1 Jan 2024 11:00 +0000", .subject = "Else", .id = "e1"}});
    ASSERT_TRUE(order.ReadThreadFields(file));
    order.Arrange(file, {.threads = true});
    // The append goes straight to the file behind the open MailFile, as a delivery would.
    std::FILE* out = std::fopen(path.c_str(), "ab");
    const std::string more = MboxOf({{.from = "c",
                                      .date = "1 Jan 2024 12:00 +0000",
                                      .subject = "Re: Plan",
                                      .id = "p2",
                                      .extra = "In-Reply-To: <p1>\n"}});
    std::fwrite(more.data(), 1, more.size(), out);
    std::fclose(out);
    ASSERT_EQ(file.TakeNewMail().status, NewMailResult::Status::Added);
    // Fields read before the append do not cover the new count of three, so they must be read
    // again before the reply can join Plan.
    EXPECT_FALSE(order.HasThreadFields(file.Count()));
    ASSERT_TRUE(order.ReadThreadFields(file));
    EXPECT_EQ(Rows(file, order.Arrange(file, {.threads = true})),
              (std::vector<std::string>{"Plan", " Re: Plan", "Else"}));
}

TEST_F(MessageOrderTest, SearchesTheTextTheViewShows) {
    const std::string html = "MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n";
    Open({
        {.from = "a",
         .date = "",
         .subject = "html",
         .extra = html,
         .body = "<html><head><title>Head title</title><style>p { color: red }</style></head>"
                 "<body><p>here &amp; nothing,<br>cr&egrave;me br&#251;l&#xe9;e</p>"
                 "<script>var secret = 1;</script><!-- hidden remark --></body></html>\n"},
        {.from = "b",
         .date = "",
         .subject = "base64 without MIME-Version",
         .extra = "Content-Transfer-Encoding: base64\n",
         .body = "aGlkZGVuIHdvcmRz\n"},  // "hidden words"
        {.from = "c",
         .date = "",
         .subject = "multipart without MIME-Version",
         .extra = "Content-Type: multipart/mixed; boundary=zz\n",
         .body = "--zz\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
                 "soft=\nly\n--zz--\n"},
    });
    // The HTML body counts only its shown text: entities are decoded, a br splits a line, and
    // style, script, comments and the head title are left out. The base64 and multipart bodies are
    // decoded even without a MIME-Version header, and the soft line break joins soft and ly.
    struct Case {
        const char* name;
        std::string text;
        std::vector<char> found;
    };
    const Case cases[] = {
        {.name = "entity decoded", .text = "here & nothing", .found = {1, 0, 0}},
        {.name = "named and numeric entities",
         .text = "cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
                 "e",
         .found = {1, 0, 0}},
        {.name = "a line break is a break", .text = "nothing, cr", .found = {0, 0, 0}},
        {.name = "markup is not text", .text = "<p>", .found = {0, 0, 0}},
        {.name = "entity as written", .text = "&amp;", .found = {0, 0, 0}},
        {.name = "style", .text = "color", .found = {0, 0, 0}},
        {.name = "script", .text = "secret", .found = {0, 0, 0}},
        {.name = "comment", .text = "remark", .found = {0, 0, 0}},
        {.name = "title", .text = "Head title", .found = {0, 0, 0}},
        {.name = "base64 decoded", .text = "hidden words", .found = {0, 1, 0}},
        {.name = "base64 as stored", .text = "aGlkZGVu", .found = {0, 0, 0}},
        {.name = "part decoded", .text = "softly", .found = {0, 0, 1}},
        {.name = "boundary", .text = "--zz", .found = {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SearchBodies(file, c.text).found, c.found);
    }
}

TEST_F(MessageOrderTest, ThreadFieldsRefuseAReplacedFile) {
    Open({{.from = "a", .date = "", .subject = "Plan", .id = "p1"}});
    dir.Write("other", MboxOf({{.from = "b", .date = "", .subject = "x", .id = "q"}}));
    ASSERT_EQ(std::rename(dir.File("other").c_str(), path.c_str()), 0);
    // The file now at path is not the one that was opened, so thread fields are refused and the
    // body search reports itself incomplete.
    EXPECT_FALSE(order.ReadThreadFields(file));
    EXPECT_FALSE(SearchBodies(file, "text").complete);
}

TEST_F(MessageOrderTest, FilterMatchesDecodedSenderAndSubject) {
    Open({
        {.from = "=?ISO-8859-1?Q?G=F6ran_Lastname?= <goran@x.org>",
         .date = "",
         .subject = "Budget"},
        {.from = "Amy <amy@example.org>", .date = "", .subject = "=?UTF-8?B?w6nDqQ==?= lunch"},
        {.from = "Bob <bob@x.org>", .date = "", .subject = "Lunch\tplans"},
    });
    ListFilter filter;
    // Matches decoded sender and subject text with case folded, so the upper-case spelling finds
    // the name stored in ISO-8859-1. An empty text keeps every message.
    struct Case {
        const char* name;
        std::string text;
        std::vector<char> expected;
    };
    const Case cases[] = {
        {.name = "empty shows all", .text = "", .expected = {1, 1, 1}},
        {.name = "decoded name, case aside", .text = "G\xc3\x96RAN", .expected = {1, 0, 0}},
        {.name = "address", .text = "example.org", .expected = {0, 1, 0}},
        {.name = "decoded subject", .text = "\xc3\xa9\xc3\xa9 lunch", .expected = {0, 1, 0}},
        {.name = "two messages", .text = "LUNCH", .expected = {0, 1, 1}},
        // Never across the end of one message's text into the next.
        {.name = "across messages", .text = "budget amy", .expected = {0, 0, 0}},
        {.name = "nothing", .text = "zebra", .expected = {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filter.Matches(file, c.text), c.expected);
    }
}

TEST_F(MessageOrderTest, SearchesDecodedBodies) {
    Open({
        {.from = "a", .date = "", .subject = "plain", .body = "The Meeting is at noon\n"},
        {.from = "b",
         .date = "",
         .subject = "qp",
         .extra = "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\n"
                  "Content-Transfer-Encoding: quoted-printable\n",
         .body = "Caf=E9 meet=\ning soon\n"},
        {.from = "c",
         .date = "",
         .subject = "b64",
         .extra = "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
                  "Content-Transfer-Encoding: base64\n",
         .body = "bWVldGluZyBpbiBiYXNlNjQ=\n"},
        {.from = "d", .date = "", .subject = "none", .body = "nothing here\n"},
    });
    // Case is folded. The quoted-printable soft break joins meet and ing, and the base64 body
    // decodes to the word.
    EXPECT_EQ(SearchBodies(file, "MEETING").found, (std::vector<char>{1, 1, 1, 0}));
    // The ISO-8859-1 byte in Caf=E9 is matched by its UTF-8 spelling.
    EXPECT_EQ(SearchBodies(file, "caf\xc3\xa9").found, (std::vector<char>{0, 1, 0, 0}));
    // Letter case is folded eight bytes at a time: every place in a word, NULs and bytes with
    // the high bit (0xC5 is no E) are searched right.
    std::vector<Mail> shifted;
    // Zero to eight leading blanks start the word at each offset of an eight-byte block. The
    // length 12 keeps the NUL inside the string literal.
    for (int k = 0; k < 9; ++k) {
        shifted.push_back({.from = "x",
                           .date = "",
                           .subject = "s",
                           .body = std::string(k, ' ') + std::string("a\0b MeEtInG\n", 12)});
    }
    // Folding must not turn the high-bit bytes into letters: only the second word, meetinG, makes
    // the first of these two a match. That gives nine hits, then 1, then 0.
    shifted.push_back({.from = "x", .date = "", .subject = "s", .body = "M\xc5\xc5TING meetinG\n"});
    shifted.push_back({.from = "x", .date = "", .subject = "s", .body = "M\xc5\xc5TING\n"});
    Open(shifted);
    const std::vector<char> found = SearchBodies(file, "meeting").found;
    EXPECT_EQ(found, (std::vector<char>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    // Stopped: the result says it is not the whole answer.
    const BodySearchResult stopped =
        SearchBodies(file, "meeting", [](size_t, size_t) { return false; });
    // A callback that returns false stops the search, and the result says it is not the whole
    // answer.
    EXPECT_FALSE(stopped.complete);
}

}  // namespace

// The search reads a megabyte of messages at a time: messages across those reads, and one
// larger than a read, are searched whole.
TEST_F(MessageOrderTest, SearchesMessagesAcrossReadsAndLargerThanARead) {
    std::vector<Mail> mails;
    std::vector<char> expected;
    for (int i = 0; i < 400; ++i) {
        // Bodies grow 13 bytes per message: from 8000 to 13187 bytes for message 399, several
        // megabytes in all, so many messages straddle the boundary between two reads.
        std::string body(8000 + i * 13, 'x');
        const bool hit = i % 37 != 5;  // a message read short would lack the word
        if (i == 300) {
            // 1536 KiB, half again the size of a one-megabyte read. 300 % 37 is 4, so this message
            // is one that holds zebra.
            body.assign(1536 * 1024, 'y');  // larger than a read, the word at its very end
        }
        // Misses hold horse instead, so a match carried over from another message would show as a
        // wrong 1.
        body += hit ? " zebra\n" : " horse\n";
        mails.push_back({.from = "a", .date = "", .subject = "s", .body = body});
        expected.push_back(hit ? 1 : 0);
    }
    Open(mails);
    const BodySearchResult result = SearchBodies(file, "zebra");
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.found, expected);
}
