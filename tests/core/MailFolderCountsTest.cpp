// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TempDir.h"
#include "listing/MailFolderCounts.h"

using namespace tolva;

namespace {

std::string Message(const std::string& subject, bool read) {
    return "From a@b Mon Jan  1 00:00:00 2024\nSubject: " + subject + "\n" +
           (read ? "Status: RO\n" : "") + "\nbody\n\n";
}

}  // namespace

TEST(MailFolderCounts, FindsMailFilesInSubfoldersOnly) {
    TempDir dir;
    dir.Write("inbox", Message("a", false));
    dir.Write("empty", "");
    ::mkdir(dir.File("lists").c_str(), 0700);
    dir.Write("lists/dev", Message("b", true));
    dir.Write("notes.txt", "not mail\n");
    dir.Write(".hidden", Message("c", false));
    dir.Write("inbox.lock", "");
    ::mkdir(dir.File(".cache").c_str(), 0700);
    dir.Write(".cache/copy", Message("d", false));
    // A link to a folder leads out of the tree (or round): not followed.
    TempDir elsewhere;
    elsewhere.Write("far", Message("e", false));
    ASSERT_EQ(::symlink(elsewhere.Path().c_str(), dir.File("link").c_str()), 0);
    ::mkfifo(dir.File("fifo").c_str(), 0600);
    EXPECT_EQ(
        FindMailFiles(dir.Path()),
        (std::vector<std::string>{dir.File("empty"), dir.File("inbox"), dir.File("lists/dev")}));
    EXPECT_TRUE(FindMailFiles(dir.File("missing")).empty());
}

TEST(MailFolderCounts, CountsAndKeepsCountsUntilTheFileChanges) {
    TempDir dir;
    TempDir state;
    const std::string cache = state.File("counts");
    const std::string inbox =
        dir.Write("inbox", Message("a", false) + Message("b", true) + Message("c", false));
    MailCounts counts;
    {
        MailFolderCounts counter(cache);
        ASSERT_TRUE(counter.Count(inbox, counts));
        EXPECT_EQ(counts.messages, 3u);
        EXPECT_EQ(counts.unread, 2u);
        EXPECT_EQ(counter.FilesRead(), 1u);
        EXPECT_FALSE(counter.Count(dir.File("missing"), counts));
        ASSERT_TRUE(counter.Save());
    }
    struct stat info {};
    ASSERT_EQ(::stat(cache.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        // Unchanged: from the cache, the file not read.
        MailFolderCounts counter(cache);
        counts = {};
        ASSERT_TRUE(counter.Count(inbox, counts));
        EXPECT_EQ(counts.messages, 3u);
        EXPECT_EQ(counts.unread, 2u);
        EXPECT_EQ(counter.FilesRead(), 0u);
        ASSERT_TRUE(counter.Save());
    }
    // New mail: the size differs, the file is read again.
    std::FILE* out = std::fopen(inbox.c_str(), "ab");
    const std::string more = Message("d", false);
    std::fwrite(more.data(), 1, more.size(), out);
    std::fclose(out);
    {
        MailFolderCounts counter(cache);
        ASSERT_TRUE(counter.Count(inbox, counts));
        EXPECT_EQ(counts.messages, 4u);
        EXPECT_EQ(counts.unread, 3u);
        EXPECT_EQ(counter.FilesRead(), 1u);
        ASSERT_TRUE(counter.Save());
    }
    // Rewritten in place to the same size by another program: the time tells.
    struct stat before {};
    ASSERT_EQ(::stat(inbox.c_str(), &before), 0);
    const std::string head = Message("a", true) + Message("b", true);
    const std::string rewritten =
        head + Message(std::string(static_cast<size_t>(before.st_size) - head.size() -
                                       Message("", true).size(),
                                   'z'),
                       true);
    ASSERT_EQ(rewritten.size(), static_cast<size_t>(before.st_size));
    out = std::fopen(inbox.c_str(), "r+b");
    std::fwrite(rewritten.data(), 1, rewritten.size(), out);
    std::fclose(out);
    struct timespec times[2] = {{.tv_sec = 1000000000, .tv_nsec = 0},
                                {.tv_sec = 1000000000, .tv_nsec = 0}};
    ::utimensat(AT_FDCWD, inbox.c_str(), times, 0);
    {
        MailFolderCounts counter(cache);
        ASSERT_TRUE(counter.Count(inbox, counts));
        EXPECT_EQ(counts.messages, 3u);
        EXPECT_EQ(counts.unread, 0u);
        EXPECT_EQ(counter.FilesRead(), 1u);
    }
}

TEST(MailFolderCounts, ACacheOfAnotherOwnerOrALinkIsNotRead) {
    TempDir dir;
    TempDir state;
    const std::string inbox = dir.Write("inbox", Message("a", false));
    // Counts someone planted behind a link are never taken, even when they name the file as
    // it stands.
    struct stat info {};
    ASSERT_EQ(::stat(inbox.c_str(), &info), 0);
    const std::string planted = dir.Write(
        "planted", std::to_string(info.st_size) + " " +
                       std::to_string(info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec) +
                       " " + std::to_string(info.st_ino) + " 99 99\t" + inbox + "\n");
    ASSERT_EQ(::symlink(planted.c_str(), state.File("counts").c_str()), 0);
    MailFolderCounts counter(state.File("counts"));
    MailCounts counts;
    ASSERT_TRUE(counter.Count(inbox, counts));
    EXPECT_EQ(counts.messages, 1u);
    EXPECT_EQ(counter.FilesRead(), 1u);
}
