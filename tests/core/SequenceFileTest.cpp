// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "OutgoingFixture.h"
#include "outgoing/SequenceFile.h"
#include "platform/File.h"

using namespace tolva;
using namespace tolva::testing;

namespace {

// Runs an action when a box comes up, then answers as scripted.
class ActingPrompter : public ScriptedPrompter {
  public:
    // Runs before the scripted answer is given, so a test can change the file's state while the
    // box is up.
    std::function<void()> onBox;
    BoxAnswer MessageBox(OwnerWindow owner, const std::string& text, const std::string& caption,
                         BoxIcon icon, BoxButtons buttons) override {
        if (onBox) {
            onBox();
        }
        return ScriptedPrompter::MessageBox(owner, text, caption, icon, buttons);
    }
};

// Before the box comes up, a busy file is tried again quietly for a while; tests of the box
// keep that short.
constexpr std::chrono::milliseconds kShortWait{50};

}  // namespace

// Leading blanks and a plus sign are skipped, and digits are read up to the first non-digit. For
// example, "00041" gives 42 and "+9x" gives 10. No digits gives 1, while "99999999", a minus sign
// and an overlong number give 0. The file is then written with the bare decimal number.
TEST(SequenceFile, NextCountsOnFromTheStoredNumber) {
    struct Case {
        const char* before;  // nullptr: no file
        int32_t number;
    };
    const Case cases[] = {
        {nullptr, 1},
        {"", 1},
        {"41", 42},
        {"99999999", 0},
        {"0", 1},
        {" \t7\r\n", 8},
        {"00041", 42},
        {"abc", 1},
        {"+9x", 10},
        {"-5", 0},
        {"123456789012345678901234567890", 0},
    };
    TempDir dir;
    const std::string path = dir.File("sequence.seq");
    for (const Case& c : cases) {
        // The file is removed before each case, so the nullptr case really starts without one.
        RemoveFile(path);
        if (c.before) {
            dir.Write("sequence.seq", c.before);
        }
        ScriptedPrompter prompter;
        EXPECT_EQ(SequenceFile::Next(path, prompter), c.number) << (c.before ? c.before : "none");
        EXPECT_EQ(TempDir::Read(path), std::to_string(c.number));
        EXPECT_TRUE(prompter.boxes.empty());
    }
}

TEST(SequenceFile, BusyFileAsksRetryOrCancel) {
    TempDir dir;
    const std::string path = dir.Write("sequence.seq", "41");
    File holder = File::OpenReadWrite(path);
    // The exclusive lock held here makes every attempt by Next find the file busy.
    ASSERT_EQ(holder.TryLockExclusive(), File::LockResult::Locked);

    ActingPrompter cancelled;
    // The answers Retry and then Cancel give two boxes and a result of -1, with the file still
    // "41".
    cancelled.AnswerBox(BoxAnswer::Retry);
    cancelled.AnswerBox(BoxAnswer::Cancel);
    EXPECT_EQ(SequenceFile::Next(path, cancelled, kShortWait), -1);
    ASSERT_EQ(cancelled.boxes.size(), 2u);
    const ScriptedPrompter::Box& box = cancelled.boxes[0];
    EXPECT_EQ(box.text, "Sequence file is busy");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.icon, BoxIcon::Exclamation);
    EXPECT_EQ(box.buttons, BoxButtons::RetryCancel);
    EXPECT_FALSE(box.hasOwner);
    EXPECT_EQ(TempDir::Read(path), "41");

    // The other holder lets go while the box is up: Retry then gets the number.
    ActingPrompter retried;
    // Closing the holder from inside the box frees the lock, so the attempt after the answer
    // succeeds and only one box is shown.
    retried.onBox = [&] { holder.Close(); };
    EXPECT_EQ(SequenceFile::Next(path, retried, kShortWait), 42);
    EXPECT_EQ(retried.boxes.size(), 1u);
}

// The holder lets go after 300 ms, within the quiet wait of the default call, so Next gets the
// number without a box. The thread is joined before the boxes are checked.
TEST(SequenceFile, AHolderThatLetsGoWithinTwoSecondsIsWaitedForWithoutABox) {
    TempDir dir;
    const std::string path = dir.Write("sequence.seq", "41");
    File holder = File::OpenReadWrite(path);
    ASSERT_EQ(holder.TryLockExclusive(), File::LockResult::Locked);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.Close();
    });
    ScriptedPrompter prompter;
    EXPECT_EQ(SequenceFile::Next(path, prompter), 42);
    releaser.join();
    EXPECT_TRUE(prompter.boxes.empty());
}

// A path in a folder that does not exist and a failed sync both give -1 without a box, unlike a
// busy file.
TEST(SequenceFile, UnusableFileGivesMinusOneWithoutABox) {
    TempDir dir;
    ScriptedPrompter prompter;
    EXPECT_EQ(SequenceFile::Next(dir.File("missing/sequence.seq"), prompter), -1);
    InjectFault(FaultPoint::Sync, 1);
    EXPECT_EQ(SequenceFile::Next(dir.File("sequence.seq"), prompter), -1);
    // Faults are cleared so that later tests run without them.
    ClearFaults();
    EXPECT_TRUE(prompter.boxes.empty());
}
