// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "MsgFields.h"
#include "OutgoingFixture.h"
#include "mailstore/MailFile.h"

using namespace tolva;
using namespace tolva::testing;

namespace {

// Builds a message with only From, Subject and Reply-To set, relying on MsgFields converting to
// MailMsg; the parameters come in the order from, replyTo, subject, so the cases pass Reply-To
// second.
MailMsg Message(const std::string& from, const std::string& replyTo, const std::string& subject) {
    return MsgFields{.from = from, .subject = subject, .replyTo = replyTo};
}

// A mail file of two messages; the second, the one answered, ends the file.
std::string MailFileText(const std::string& secondBody, const char* lineEnd = "\r\n") {
    // Puts lineEnd after every line, the last one too, so the two parts join without merging
    // lines; secondBody is appended as given and must carry its own line ends.
    auto lines = [&](std::initializer_list<std::string> all) {
        std::string text;
        for (const std::string& line : all) {
            text += line + lineEnd;
        }
        return text;
    };
    // The answered message's header stops after its Subject line, so secondBody either continues
    // that header (a leading space folds the subject) or starts with an empty line to open the
    // body; with neither, the message has no body at all.
    return lines({"From one Thu Dec 10 10:00:00 1992", "From: one@x", "Subject: first", "",
                  "first body", ""}) +
           lines({"From ann Thu Dec 10 17:53:42 1992", "Date:  Thu, 10 Dec 92 17:53:42 GMT",
                  "From: Ann Lee <ann@mx.org>", "Subject: lunch"}) +
           secondBody;
}

// Opens the mail file, checks that it holds exactly two messages and records the second one (index
// 1) as the message replied to, over a compose text of "Dear Ann," and CR LF.
struct ReplyFixture : ComposeFixture {
    explicit ReplyFixture(const std::string& mailFile) : ComposeFixture("Dear Ann,\r\n") {
        window.mailFilePath = mailFile;
        MailFile file;
        EXPECT_TRUE(file.Open(mailFile));
        EXPECT_EQ(file.Count(), 2u);
        window.repliedTo = RepliedMessage::Of(file.MessageAt(1));
        // Anything inserted replaces this selection, which is why the expected texts of the
        // include tests end in " Ann," rather than "Dear Ann,".
        text.SetSelection(0, 4);  // "Dear" selected
    }
};

}  // namespace

// A Reply-To beats From and is trimmed, and an address without a host gets "pc". A subject that
// already starts with "re:" in any letter case is kept as it is, apart from leading blanks. Any
// other subject, an empty one too, gets "Re: " in front.
TEST(Reply, PrepareReplyAnswersTheSenderUnderTheSameSubject) {
    struct Case {
        MailMsg answered;
        const char* user;
        const char* host;
        std::string subject;
    };
    // A 500-character subject checks that a long subject is prefixed whole and not cut.
    const std::string longSubject(500, 'q');
    const Case cases[] = {
        {Message("Ann Lee <ann@mx.org>", "", "lunch"), "ann", "mx.org", "Re: lunch"},
        {Message("ann@mx.org", " list@lists.org", "Re: lunch"), "list", "lists.org", "Re: lunch"},
        {Message("bob@mx.org (Bob)", "", "RE:lunch"), "bob", "mx.org", "RE:lunch"},
        {Message("bob", "", "Reply needed"), "bob", "pc", "Re: Reply needed"},
        {Message("", "", "  re: x"), "", "pc", "re: x"},
        {Message("<odd", "", ""), "odd", "pc", "Re: "},
        {Message("a@b", "", "\tRe:"), "a", "b", "Re:"},
        {Message("a@b", "", longSubject), "a", "b", "Re: " + longSubject},
        // Encoded words are read before the test for "re:".
        {Message("a@b", "", " =?UTF-8?Q?Gr=C3=BC=C3=9Fe?="), "a", "b",
         "Re: Gr\xc3\xbc\xc3\x9f"
         "e"},
        {Message("a@b", "", "=?utf-8?q?RE=3A_x?="), "a", "b", "RE: x"},
    };
    OutgoingProfile profile;
    for (const Case& c : cases) {
        // A fresh fixture for each case, so no recipient or subject is left over from the case
        // before.
        ComposeFixture compose;
        compose.window.repliedTo = RepliedMessage::Of(c.answered);
        compose.window.PrepareReply();
        // An ASSERT inside the loop ends the whole test, so At(0) is never read from a list of the
        // wrong size.
        ASSERT_EQ(compose.window.toList.Count(), 1u);
        EXPECT_EQ(compose.window.toList.At(0).user, c.user) << c.answered.From();
        EXPECT_EQ(compose.window.toList.At(0).host, c.host) << c.answered.From();
        EXPECT_EQ(compose.window.toList.subject, c.subject) << c.answered.Subject();
        // The answered message's Reply-To is used for the recipients and is not copied into the
        // reply's own Reply-To.
        EXPECT_EQ(compose.window.toList.replyTo, "");
    }
}

// Both display names hold a comma, one inside quotes and one inside an encoded word, so cutting at
// every comma would give four entries. The reply must have two, in the order written.
TEST(Reply, EveryAddressOfTheReplyToIsARecipient) {
    OutgoingProfile profile;
    ComposeFixture compose;
    compose.window.repliedTo = RepliedMessage::Of(
        Message("a@b", "\"Lee, Ann\" <ann@x>, =?utf-8?q?M=C3=BCller,_Bob?= <bob@y>", "s"));
    compose.window.PrepareReply();
    ASSERT_EQ(compose.window.toList.Count(), 2u);
    EXPECT_EQ(compose.window.toList.At(0).user + "@" + compose.window.toList.At(0).host, "ann@x");
    EXPECT_EQ(compose.window.toList.At(1).user + "@" + compose.window.toList.At(1).host, "bob@y");
}

// Each header text starts with a space or a new field, and is followed by an empty line and a
// body. References is the answered message's References, or else its In-Reply-To, with its
// Message-Id added last. Ids are joined by one space, and folded or lower-case fields are read
// too.
TEST(Reply, ThreadsUnderTheAnsweredMessageWithItsWholeSubject) {
    struct Case {
        const char* name;
        std::string header;  // lines after "Subject: lunch"
        std::string subject;
        std::string inReplyTo;
        std::string references;
    };
    const Case cases[] = {
        {.name = "folded subject, References",
         .header = " at noon\r\nMessage-ID:\r\n <m2@mx.org>\r\nReferences: <m0@x>\r\n\t<m1@x>\r\n",
         .subject = "Re: lunch at noon",
         .inReplyTo = "<m2@mx.org>",
         .references = "<m0@x> <m1@x> <m2@mx.org>"},
        {.name = "encoded words on a continuation line",
         .header = " =?utf-8?q?Gr=C3=BC?=\r\n =?utf-8?q?=C3=9Fe?=\r\nmessage-id: <m2@mx.org>\r\n",
         .subject = "Re: lunch Gr\xc3\xbc\xc3\x9f"
                    "e",
         .inReplyTo = "<m2@mx.org>",
         .references = "<m2@mx.org>"},
        {.name = "only an In-Reply-To of one id",
         .header = "In-Reply-To: <p@x> (Bob's)\r\nMessage-Id: <m2@mx.org>\r\n",
         .subject = "Re: lunch",
         .inReplyTo = "<m2@mx.org>",
         .references = "<p@x> <m2@mx.org>"},
        {.name = "malformed ids are left out",
         .header = "Message-Id: <m2@mx.org>\r\nReferences: <a b> <ok@x> <\r\n",
         .subject = "Re: lunch",
         .inReplyTo = "<m2@mx.org>",
         .references = "<ok@x> <m2@mx.org>"},
        {.name = "no Message-Id: nothing to thread under",
         .header = "References: <m0@x>\r\n",
         .subject = "Re: lunch",
         .inReplyTo = "",
         .references = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The added empty line closes the header, so the answered message has a body.
        ReplyFixture reply(dir.Write("mbox", MailFileText(c.header + "\r\nbody\r\n")));
        reply.window.PrepareReply();
        EXPECT_EQ(reply.window.toList.subject, c.subject);
        EXPECT_EQ(reply.window.toList.inReplyTo, c.inReplyTo);
        EXPECT_EQ(reply.window.toList.references, c.references);
    }

    // A file rewritten since holds another message there: only the record counts then.
    TempDir dir;
    const std::string path =
        dir.Write("mbox", MailFileText(" at noon\r\nMessage-Id: <m2@mx.org>\r\n\r\nbody\r\n"));
    ReplyFixture reply(path);
    std::string other = TempDir::Read(path);
    // The first "lunch" in the file is the answered message's subject, since the first message's
    // subject is "first". Swapping five letters for five keeps the file's length and every offset
    // unchanged.
    other.replace(other.find("lunch"), 5, "LUNCH");
    dir.Write("mbox", other);
    reply.window.PrepareReply();
    EXPECT_EQ(reply.window.toList.subject, "Re: lunch");
    EXPECT_EQ(reply.window.toList.inReplyTo, "");
}

// Line ends come out as CR LF for CR LF and LF files alike. An empty body line gives ">" with no
// space, and a line already starting with ">" gets one more ">" and no space. A 3000-character
// line is not wrapped, and a header with no empty line after it quotes nothing. The signature is
// dropped from the line "-- " (with its space) on, but not at "--" or "-- x". Quoted-printable
// soft breaks are joined and the text is turned into UTF-8.
TEST(Reply, IncludeOrigQuotesEveryBodyLineAtTheCaret) {
    const std::string attribution =
        "In the message dated Thu, 10 Dec 92 17:53:42 GMT, Ann Lee  writes:\r\n";
    struct Case {
        const char* name;
        std::string mailFile;
        std::string quoted;
    };
    const Case cases[] = {
        {"CR LF file", MailFileText("\r\na\r\n\r\nb\r\n\r\n"), "> a\r\n>\r\n> b\r\n"},
        {"LF file", MailFileText("\na\n\nb\n\n", "\n"), "> a\r\n>\r\n> b\r\n"},
        {"header without an empty line after it", MailFileText("X-Note: none\r\n"), ""},
        {"quote marks and long lines stay",
         MailFileText("\r\n>From x\r\n" + std::string(3000, 'l') + "\r\n"),
         ">>From x\r\n> " + std::string(3000, 'l') + "\r\n"},
        {"the signature is left out, a dash line in the text is not",
         MailFileText("\r\nhi\r\n--\r\n-- x\r\n-- \r\nAnn\r\n"), "> hi\r\n> --\r\n> -- x\r\n"},
        {"MIME body decoded",
         MailFileText("MIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=iso-8859-1\r\n"
                      "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                      "Sch=F6n=\r\n und gut\r\n"),
         "> Sch\xc3\xb6n und gut\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ReplyFixture reply(dir.Write("mbox", c.mailFile));
        reply.window.CMIncludeOrig();
        // The attribution and quote take the place of the selected "Dear", so the rest of the
        // line, " Ann,", follows them.
        EXPECT_EQ(reply.text.Text(), attribution + c.quoted + " Ann,\r\n") << c.name;
        EXPECT_TRUE(reply.prompter.boxes.empty()) << c.name;
        // Depth zero means every wait that was started was ended again, and the count shows at
        // least one wait was started.
        EXPECT_EQ(reply.prompter.waitDepth, 0);
        EXPECT_GT(reply.prompter.waitCount, 0);
    }
}

// Mail appended after the answered message leaves its position and bytes unchanged, so the second
// include still finds it.
TEST(Reply, IncludeOrigTwiceQuotesTwiceAndMailAppendedSinceDoesNotMatter) {
    TempDir dir;
    const std::string path = dir.Write("mbox", MailFileText("\r\nhi\r\n"));
    ReplyFixture reply(path);
    reply.window.CMIncludeOrig();
    dir.Write("mbox", MailFileText("\r\nhi\r\n") + "From new Sat Dec 12 1992\r\n\r\nnew\r\n");
    // The second quote goes in at the caret left after the first, so the two follow each other
    // before " Ann,".
    reply.window.CMIncludeOrig();
    const std::string once =
        "In the message dated Thu, 10 Dec 92 17:53:42 GMT, Ann Lee  writes:\r\n> hi\r\n";
    EXPECT_EQ(reply.text.Text(), once + once + " Ann,\r\n");
}

// Each change leaves the recorded message unreadable where it was. The file is removed, rewritten
// at the same length, moved forward by deleting the first message, or cut before the body. Each
// must insert nothing and show one Stop box with no owner.
TEST(Reply, IncludeOrigFromAChangedOrMissingFileInsertsNothing) {
    enum class Change { Removed, Rewritten, EarlierMessageDeleted, Cut };
    for (Change change :
         {Change::Removed, Change::Rewritten, Change::EarlierMessageDeleted, Change::Cut}) {
        TempDir dir;
        const std::string original = MailFileText("\r\nhello\r\n");
        const std::string path = dir.Write("mbox", original);
        ReplyFixture reply(path);
        switch (change) {
            case Change::Removed:
                RemoveFile(path);
                break;
            case Change::Rewritten:  // same length, other message at that place
                // Three characters swapped for three keep the length, but the From line now
                // differs.
                dir.Write("mbox", std::string(original).replace(original.find("ann@mx"), 3, "bob"));
                break;
            case Change::EarlierMessageDeleted:
                // Dropping the first message moves the answered one to the start of the file, away
                // from its recorded position.
                dir.Write("mbox", original.substr(original.find("From ann")));
                break;
            case Change::Cut:
                // The cut keeps the answered message's header but none of its body.
                dir.Write("mbox", original.substr(0, original.find("hello")));
                break;
        }
        reply.window.CMIncludeOrig();
        // The text, with "Dear" still selected, is exactly what the fixture started with.
        EXPECT_EQ(reply.text.Text(), "Dear Ann,\r\n") << static_cast<int>(change);
        ASSERT_EQ(reply.prompter.boxes.size(), 1u);
        const ScriptedPrompter::Box& box = reply.prompter.boxes[0];
        EXPECT_EQ(box.text, "Cannot reopen mail file");
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.icon, BoxIcon::Stop);
        EXPECT_FALSE(box.hasOwner);
    }
}

// Reply All writes to the sender and everyone in To and Cc, each in the field it came in,
// without the user's own address (in any letter case), repeats or group names.
TEST(Reply, ReplyAllLeavesOutTheUserAndRepeats) {
    OutgoingProfile profile;
    TempDir dir;
    // The To line repeats no one but holds an empty group, and the Cc line has the user's address
    // in upper case. The Cc line also repeats Bob with an upper-case host and, on a folded line,
    // the sender.
    const std::string path = dir.Write(
        "mbox", MailFileText("To: amy@pc.example.org, Bob <bob@x.org>, undisclosed-recipients:;\r\n"
                             "Cc: \"Lee, Cy\" <cy@y.org>, AMY@PC.EXAMPLE.ORG, bob@X.ORG,\r\n"
                             " ann@mx.org\r\n\r\nhi\r\n"));
    struct Case {
        const char* name;
        ReplyTo who;
        // Shown() of each entry, then " cc" or " to" after the field it was put in.
        std::vector<std::string> shown;  // Shown(), then "cc" or "to"
    };
    const Case cases[] = {
        {.name = "reply", .who = ReplyTo::Sender, .shown = {"Ann Lee <ann@mx.org> to"}},
        {.name = "reply all",
         .who = ReplyTo::All,
         .shown = {"Ann Lee <ann@mx.org> to", "Bob <bob@x.org> to", "\"Lee, Cy\" <cy@y.org> cc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, because PrepareReply fills the same toList.
        ReplyFixture reply(path);
        // With Sender, only the From address is used, although the header names more.
        reply.window.PrepareReply(c.who);
        std::vector<std::string> shown;
        for (const ToEntry& entry : reply.window.toList) {
            shown.push_back(entry.Shown() + (entry.field == RecipientField::Cc ? " cc" : " to"));
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(reply.window.toList.subject, "Re: lunch");
    }
}

// A reply quotes by itself: attribution, quote, the caret on an empty line below it and the
// text that was there (the signature) after the caret.
TEST(Reply, QuoteReplyPutsTheCaretBelowTheQuote) {
    TempDir dir;
    ReplyFixture reply(dir.Write("mbox", MailFileText("\r\nhi\r\n-- \r\nAnn\r\n")));
    // An empty selection at the start, so nothing of "Dear Ann," is replaced. The expected text
    // shows the quote, an empty line, then "Yes." and a line break before the old text, with the
    // signature left out.
    reply.text.SetSelection(0, 0);
    ASSERT_TRUE(reply.window.QuoteReply());
    reply.text.Insert("Yes.");
    EXPECT_EQ(reply.text.Text(),
              "In the message dated Thu, 10 Dec 92 17:53:42 GMT, Ann Lee  writes:\r\n> hi\r\n\r\n"
              "Yes.\r\nDear Ann,\r\n");
    EXPECT_TRUE(reply.prompter.boxes.empty());
}
