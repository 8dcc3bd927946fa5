// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "OutgoingFixture.h"
#include "outgoing/AddressBook.h"
#include "outgoing/DraftStore.h"
#include "outgoing/SentMailCopy.h"
#include "platform/File.h"

using namespace tolva;
using namespace tolva::testing;

namespace {

// Every field holds an edge case: a quoted name with a comma, a Cc name beyond ASCII, a Bcc, a
// subject over 100 bytes, a body line starting "From ", a 3000-byte line, and an attachment path
// with a space and a semicolon.
Draft FullDraft() {
    Draft draft{.id = NewDraftId(kSendTime), .toList = {}, .body = {}, .attachments = {}};
    draft.toList.Add(ToEntry("\"Lee, Ann\" <ann@x.example>"));
    draft.toList.Add(ToEntry("J\xc3\xb6rg <joerg@y.example>", RecipientField::Cc));
    draft.toList.Add(ToEntry("hidden@z.example", RecipientField::Bcc));
    draft.toList.subject = "Caf\xc3\xa9 " + std::string(100, 's');
    draft.toList.replyTo = "me@pc.example.org";
    draft.toList.inReplyTo = "<m1@x>";
    draft.toList.references = "<m0@x> <m1@x>";
    draft.body =
        "Gr\xc3\xbc\xc3\x9f"
        "e,\r\nFrom here on\r\n\r\n" +
        std::string(3000, 'l') + "\r\n";
    draft.attachments.push_back({.path = "/tmp/a file;1.pdf",
                                 .name = "\xc3\xbc.pdf",
                                 .type = "application/pdf",
                                 .size = 0,
                                 .charset = {},
                                 .content = {}});
    return draft;
}

// Compares id, each recipient's shown form and field, the header fields, and each attachment's
// path, name and type. Bodies are left to the callers, since the mail-file round trip changes
// them.
void ExpectSame(const Draft& read, const Draft& written) {
    EXPECT_EQ(read.id, written.id);
    ASSERT_EQ(read.toList.Count(), written.toList.Count());
    for (size_t i = 0; i < read.toList.Count(); ++i) {
        EXPECT_EQ(read.toList.At(i).Shown(), written.toList.At(i).Shown());
        EXPECT_EQ(read.toList.At(i).field, written.toList.At(i).field);
    }
    EXPECT_EQ(read.toList.subject, written.toList.subject);
    EXPECT_EQ(read.toList.replyTo, written.toList.replyTo);
    EXPECT_EQ(read.toList.inReplyTo, written.toList.inReplyTo);
    EXPECT_EQ(read.toList.references, written.toList.references);
    ASSERT_EQ(read.attachments.size(), written.attachments.size());
    for (size_t i = 0; i < read.attachments.size(); ++i) {
        EXPECT_EQ(read.attachments[i].path, written.attachments[i].path);
        EXPECT_EQ(read.attachments[i].name, written.attachments[i].name);
        EXPECT_EQ(read.attachments[i].type, written.attachments[i].type);
    }
}

}  // namespace

// A draft reads back whole, as written and as a mail file holds it (LF ends, ">From ").
TEST(Draft, ReadsBackAsWritten) {
    OutgoingProfile profile;
    const Draft draft = FullDraft();
    const std::string message = DraftMessage(draft, kSendTime);
    const Draft direct = ParseDraft(message);
    ExpectSame(direct, draft);
    EXPECT_EQ(direct.body, draft.body);

    // AsMailFileMessage stores the message the way the mail file holds it, so this parse reads
    // what Save Draft leaves behind.
    const Draft stored =
        ParseDraft(SentMailCopy::AsMailFileMessage(message, "amy@pc.example.org", kSendTime));
    ExpectSame(stored, draft);
    // The mail file's quoting of a "From " line stays: the user sees it and may take it out.
    EXPECT_EQ(stored.body,
              "Gr\xc3\xbc\xc3\x9f"
              "e,\r\n>From here on\r\n\r\n" +
                  std::string(3000, 'l') + "\r\n");
}

// Save Draft appends under the locks and takes the older save of the same draft out; other
// mail in the Drafts file stays; sending takes the last copy out.
TEST(Draft, SavesReplaceTheirOlderCopyAndSendingRemovesIt) {
    OutgoingProfile profile;
    // MailDir points at the temporary folder, so DraftsFile() resolves there.
    OutgoingProfile::Set("MailDir", profile.dir.Path());
    const std::string other = "From bob Thu Dec 10 17:53:42 1992\nSubject: other\n\nkeep me\n\n";
    // The Drafts file starts with an unrelated message, headed by a "From " separator line.
    profile.dir.Write("Drafts", other);
    Draft draft = FullDraft();
    for (const char* body : {"one\r\n", "two\r\n", "three\r\n"}) {
        draft.body = body;
        const DraftStore::DraftSaveResult saved = DraftStore::SaveToDraftsFile(draft, kSendTime);
        ASSERT_EQ(saved.append.status, MailAppender::Status::Ok);
        ASSERT_EQ(saved.removal, SaveResult::Status::Saved);
    }
    MailFile file;
    ASSERT_TRUE(file.Open(DraftStore::DraftsFile()));
    // Three saves of one draft id leave two messages: the other mail first, then only the last
    // save.
    ASSERT_EQ(file.Count(), 2u);
    EXPECT_EQ(ParseDraft(*file.MessageText(file.MessageAt(1))).body, "three\r\n");
    EXPECT_EQ(DraftStore::RemoveFromDraftsFile(draft.id), SaveResult::Status::Saved);
    ASSERT_TRUE(file.Open(DraftStore::DraftsFile()));
    ASSERT_EQ(file.Count(), 1u);
    EXPECT_NE(file.MessageText(file.MessageAt(0))->find("keep me"), std::string::npos);
}

// What a killed writer left is found at the next start; a running writer's autosave is not
// taken from it; Forget removes a draft's files, its forwarded message included.
TEST(Draft, AutosavesOutliveAKilledWriter) {
    OutgoingProfile profile;
    Draft draft = FullDraft();
    draft.attachments.push_back({.path = {},
                                 .name = "lunch.eml",
                                 .type = "message/rfc822",
                                 .size = 0,
                                 .charset = {},
                                 .content = "Subject: lunch\r\n\r\nAt noon?\r\n"});
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child autosaves, sends 'y' or 'n' through the pipe, then pauses so a living writer owns
    // the autosave.
    const pid_t writer = ::fork();
    if (writer == 0) {
        const bool saved = DraftStore::Autosave(draft, kSendTime);
        (void)!::write(ready[1], saved ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    // Blocking on that byte ensures the autosave is finished before Leftovers is asked.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    EXPECT_TRUE(DraftStore::Leftovers().empty());  // its writer still runs
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    const std::vector<DraftStore::Leftover> left = DraftStore::Leftovers();
    ASSERT_EQ(left.size(), 1u);
    // The forwarded message had no path. The autosave gives it one that cannot be known ahead, so
    // the expected draft takes the path read back.
    ExpectSame(left[0].draft, [&] {
        Draft expected = draft;
        expected.attachments[1].path = left[0].draft.attachments[1].path;
        return expected;
    }());
    EXPECT_EQ(left[0].draft.body, draft.body);
    EXPECT_EQ(left[0].draft.attachments[1].content, draft.attachments[1].content);
    DraftStore::Forget(draft.id);
    EXPECT_TRUE(DraftStore::Leftovers().empty());
    // Forget also deleted the file holding the forwarded message's content.
    EXPECT_FALSE(FileExists(left[0].draft.attachments[1].path));
    ::close(ready[0]);
    ::close(ready[1]);
}

// Completion ranks by how often an address was written to, keeps names, knows senders, and
// reads its book back as stored.
TEST(AddressBook, RanksByUseAndKeepsNames) {
    OutgoingProfile profile;
    AddressBook book;
    // A sender is known from NoteSeen and written to zero times.
    book.NoteSeen("Zoe <zoe@x.example>");
    book.NoteWritten("bob@x.example");
    book.NoteWritten("\"Lee, Ann\" <ann@x.example>");
    // Same address in another case: it counts as a second write to ann and keeps the first name
    // form.
    book.NoteWritten("ANN@X.EXAMPLE");
    // Text with no address, and an empty string, add no entry: three are expected.
    book.NoteWritten("no address");
    book.NoteSeen("");
    const std::vector<std::string> expected = {"\"Lee, Ann\" <ann@x.example>", "bob@x.example",
                                               "Zoe <zoe@x.example>"};
    // Ann, written twice, ranks above bob, written once, and zoe, only seen, comes last.
    EXPECT_EQ(book.Ranked(), expected);
    const std::string path = profile.dir.File("addresses");
    ASSERT_TRUE(book.Store(path));
    AddressBook again;
    again.Load(path);
    EXPECT_EQ(again.Ranked(), expected);
}
