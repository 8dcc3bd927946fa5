// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "TempDir.h"
#include "mailstore/MailFile.h"

using namespace tolva;
using namespace std::string_literals;

namespace {

const std::string kTwoMessages =
    "From amy Mon\r\nSubject: one\r\n\r\nbody\0one\r\n"
    "From bob Tue\r\nStatus: R\r\nSubject: two\r\n\r\nbody two\r\n"s;

TEST(MailFile, FreshNewAndOpenStates) {
    MailFile doc;
    EXPECT_FALSE(doc.HasArray());
    EXPECT_EQ(doc.Count(), 0u);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.Path(), "");

    ASSERT_TRUE(doc.New());
    EXPECT_TRUE(doc.HasArray());
    EXPECT_EQ(doc.Count(), 0u);
    EXPECT_EQ(doc.Path(), "Untitled");
    EXPECT_EQ(doc.Title(), "Untitled");
    EXPECT_FALSE(doc.IsModified());

    TempDir dir;
    std::string path = dir.Write("inbox", kTwoMessages);
    ASSERT_TRUE(doc.Open(path));
    EXPECT_EQ(doc.Count(), 2u);
    EXPECT_EQ(doc.Path(), path);
    EXPECT_EQ(doc.Title(), path);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.ScannedIdentity().size, kTwoMessages.size());

    ASSERT_TRUE(doc.Open(dir.Write("empty", "")));
    EXPECT_TRUE(doc.HasArray());
    EXPECT_EQ(doc.Count(), 0u);

    doc.Reset();
    EXPECT_FALSE(doc.HasArray());
    EXPECT_EQ(doc.Title(), "Untitled");
}

TEST(MailFile, ViewingMarksReadOnceAndDeletingKeepsTheRecord) {
    TempDir dir;
    MailFile doc;
    ASSERT_TRUE(doc.Open(dir.Write("inbox", kTwoMessages)));

    MailMsg& first = doc.MessageAt(0);
    std::optional<std::string> text = doc.MessageText(first);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, kTwoMessages.substr(0, first.size));  // the NUL byte comes along
    EXPECT_TRUE(first.isRead);
    EXPECT_TRUE(doc.IsModified());

    // Viewing an already read message changes nothing.
    ASSERT_TRUE(doc.Open(doc.Path()));
    ASSERT_TRUE(doc.MessageText(doc.MessageAt(1)).has_value());
    EXPECT_FALSE(doc.IsModified());

    doc.MarkDeleted(1);
    EXPECT_TRUE(doc.MessageAt(1).isDeleted);
    EXPECT_EQ(doc.Count(), 2u);
    EXPECT_TRUE(doc.IsModified());
}

TEST(MailFile, FailedOpenLeavesTheDocumentAsItWas) {
    TempDir dir;
    std::string path = dir.Write("inbox", kTwoMessages);
    std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string unreadable = dir.Write("unreadable", "From x\n\n");
    ::chmod(unreadable.c_str(), 0);
    std::vector<std::string> bad = {dir.File("missing"), dir.Path(), fifo};
    if (::access(unreadable.c_str(), R_OK) != 0) {  // root reads it anyway
        bad.push_back(unreadable);
    }

    for (const std::string& badPath : bad) {
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        doc.MarkDeleted(0);
        EXPECT_FALSE(doc.Open(badPath)) << badPath;
        EXPECT_EQ(doc.Path(), path);
        EXPECT_EQ(doc.Count(), 2u);
        EXPECT_TRUE(doc.MessageAt(0).isDeleted);
        EXPECT_TRUE(doc.IsModified());
        // Texts still come from the file the records describe.
        EXPECT_EQ(doc.MessageText(doc.MessageAt(1)), kTwoMessages.substr(doc.MessageAt(1).offset));
    }
}

// The records describe the file as scanned: mail appended since is harmless, anything that
// moves the messages makes MessageText fail instead of handing out the wrong bytes.
TEST(MailFile, MessageTextFailsWhenTheFileNoLongerMatches) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
        bool readable;
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&) {}, true},
        {"mail appended",
         [](const std::string& path) {
             std::ofstream(path, std::ios::app) << "From new\r\n\r\nhi\r\n";
         },
         true},
        {"rewritten in place with other offsets",
         [](const std::string& path) {
             std::ofstream(path, std::ios::in | std::ios::out) << "Xrom";
             std::ofstream(path, std::ios::app) << "padding to keep the size";
         },
         false},
        {"shortened", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 20), 0); },
         false},
        {"replaced by another file with the same bytes",
         [](const std::string& path) {
             std::string copy = path + ".new";
             std::ofstream(copy, std::ios::binary) << kTwoMessages;
             ASSERT_EQ(::rename(copy.c_str(), path.c_str()), 0);
         },
         false},
        {"removed", [](const std::string& path) { ::unlink(path.c_str()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.Write("inbox", kTwoMessages);
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        c.change(path);
        std::optional<std::string> text = doc.MessageText(doc.MessageAt(0));
        EXPECT_EQ(text.has_value(), c.readable);
        if (text) {
            EXPECT_EQ(*text, kTwoMessages.substr(0, doc.MessageAt(0).size));
        }
        // The read mark follows the reopen, not the read.
        EXPECT_EQ(doc.MessageAt(0).isRead, FileExists(path));
    }
}

}  // namespace
