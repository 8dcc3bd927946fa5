// SPDX-License-Identifier: GPL-3.0-or-later
// Links, FIFOs and devices planted where the queue, the profile or the alias file should be:
// refused with a box, never followed, never waited on.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OutgoingFixture.h"
#include "platform/File.h"

using namespace tolva;
using namespace tolva::testing;

namespace {

// A hang is the fault these tests look for: the alarm ends the run instead.
class HangGuard {
  public:
    // Twenty seconds is long enough for a normal run. When it passes, SIGALRM's default action
    // ends the process, for example one blocked opening a FIFO. The destructor cancels the alarm.
    HangGuard() { ::alarm(20); }
    ~HangGuard() { ::alarm(0); }
};

// This is the box text expected for a refused path: the path, a newline, then a fixed sentence.
std::string NotRegularBox(const std::string& path) {
    return path + "\nis not a regular file (it is a link, a pipe or a device), so it was not used.";
}

enum class Kind { Link, DanglingLink, Fifo };

// Link and DanglingLink both make a symlink and differ only in whether the caller's target exists.
// A failed ASSERT returns from Plant only, and the test goes on with the failure recorded.
void Plant(Kind kind, const std::string& path, const std::string& target) {
    switch (kind) {
        case Kind::Link:
        case Kind::DanglingLink:
            ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
            break;
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
            break;
    }
}

// lstat looks at the planted entry itself and not at what a link leads to, so this is true only
// while the entry is still there with its original type.
bool IsStill(Kind kind, const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 &&
           (kind == Kind::Fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
}

}  // namespace

TEST(HostileFiles, QueueFilesThatAreNotRegularAreRefusedAndWhatTheyPointToIsUntouched) {
    HangGuard guard;
    struct Case {
        const char* name;
        const char* planted;
        Kind kind;
        std::vector<std::string> boxes;  // %Q stands for the queue directory
    };
    const Case cases[] = {
        {"link at sequence.seq",
         "sequence.seq",
         Kind::Link,
         {"%Q/sequence.seq", "Cannot get message sequence number"}},
        {"link at sequence.seq to nothing",
         "sequence.seq",
         Kind::DanglingLink,
         {"%Q/sequence.seq", "Cannot get message sequence number"}},
        {"FIFO at sequence.seq",
         "sequence.seq",
         Kind::Fifo,
         {"%Q/sequence.seq", "Cannot get message sequence number"}},
        {"link at the lock file", "1.lck", Kind::Link, {"Failed to lock mail file"}},
        {"FIFO at the lock file", "1.lck", Kind::Fifo, {"Failed to lock mail file"}},
        {"link at the text file", "1.txt", Kind::Link, {"Cannot create mail file (17)"}},
        {"link at the text file to nothing",
         "1.txt",
         Kind::DanglingLink,
         {"Cannot create mail file (17)"}},
        {"FIFO at the text file", "1.txt", Kind::Fifo, {"Cannot create mail file (17)"}},
        {"link at the control file", "1.wrk", Kind::Link, {"Cannot create work file (17)"}},
        {"FIFO at the control file", "1.wrk", Kind::Fifo, {"Cannot create work file (17)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutgoingProfile profile;
        // "nothing" is never made. "precious" holds "41", so a write through the link would change
        // it.
        const std::string target = c.kind == Kind::DanglingLink
                                       ? profile.dir.File("nothing")
                                       : profile.dir.Write("precious", "41");
        const std::string planted = profile.queue + "/" + c.planted;
        Plant(c.kind, planted, target);
        ComposeFixture compose("typed\r\n", {"b@mx"});

        EXPECT_FALSE(compose.window.Send(kSendTime));

        std::vector<std::string> boxes;
        for (const std::string& box : c.boxes) {
            // Entries starting with "%Q" become the not-regular box for that queue file. Other
            // entries are literal texts, and "Queuing of mail failed" always comes last.
            boxes.push_back(box.starts_with("%Q") ? NotRegularBox(profile.queue + box.substr(2))
                                                  : box);
        }
        boxes.push_back("Queuing of mail failed");
        EXPECT_EQ(compose.prompter.Texts(), boxes);
        EXPECT_TRUE(IsStill(c.kind, planted));
        if (c.kind == Kind::DanglingLink) {
            EXPECT_FALSE(FileExists(target));
        } else if (c.kind == Kind::Link) {
            EXPECT_EQ(TempDir::Read(target), "41");
        }
        // No part of the failing entry is left for the transport to take.
        for (const char* name : {"1.txt", "1.wrk", "1.lck"}) {
            // The planted name itself is skipped, because it is expected to still exist.
            if (name != std::string(c.planted)) {
                EXPECT_FALSE(FileExists(profile.queue + "/" + name)) << name;
            }
        }
    }
}

TEST(HostileFiles, AFifoProfileIsNeitherWaitedOnNorReplaced) {
    HangGuard guard;
    TempProfile profile;
    // With the profile file replaced by a FIFO, a read returns empty instead of waiting for a
    // writer.
    ASSERT_EQ(::mkfifo(profile.IniPath().c_str(), 0600), 0);
    EXPECT_EQ(ProfileSettings::ReadSetting("MailQueue"), "");
    // The settings dialogs say so when their write is refused.
    EXPECT_FALSE(ProfileSettings::WriteSetting("UserName", "amy"));
    // The refused write left the FIFO in place instead of replacing it with a regular file.
    EXPECT_TRUE(IsStill(Kind::Fifo, profile.IniPath()));
}

TEST(HostileFiles, AFifoAliasFileStopsTheSendWithABoxInsteadOfAHang) {
    HangGuard guard;
    OutgoingProfile profile;
    const std::string aliases = profile.dir.File("aliases");
    ASSERT_EQ(::mkfifo(aliases.c_str(), 0644), 0);
    ComposeFixture compose("typed\r\n", {"friends@pc"});
    // Sending to "friends@pc" reaches the alias file, which is a FIFO and is refused with its box.
    EXPECT_FALSE(compose.window.Send(kSendTime));
    EXPECT_EQ(compose.prompter.Texts(),
              (std::vector<std::string>{NotRegularBox(aliases), "Queuing of mail failed"}));
    EXPECT_EQ(profile.QueueFiles(), std::vector<std::string>{});  // found before a number is drawn
}
