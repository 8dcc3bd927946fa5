// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "TempDir.h"
#include "ThreadedMailbox.h"
#include "listing/FoldedText.h"
#include "listing/ListPreparation.h"
#include "listing/MailDate.h"
#include "mailstore/MailFile.h"
#include "mime/ReadableHeader.h"

using namespace tolva;

namespace {

// Enough messages for several stretches of the work and several merges of its sorts.
constexpr size_t kMessages = 40000;

// Fixture for every test below. It writes a threaded mailbox of kMessages messages and opens it.
// It then keeps the picture that a fresh, unprepared MessageOrder and ListFilter give as onDemand,
// the reference each test compares its prepared keys against.
class ListPreparationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = dir.Write("mbox", ThreadedMailbox(kMessages));
        ASSERT_TRUE(file.Open(path));
        // The later tests index the file by message number up to kMessages, so the count has to
        // match before any of them runs.
        ASSERT_EQ(file.Count(), kMessages);
        MessageOrder order;
        ListFilter filter;
        // The order and filter are local and thrown away, so later tests that build keys start
        // from nothing rather than from this picture's work.
        onDemand = PictureOf(file, order, filter);
    }
    TempDir dir;
    std::string path;
    MailFile file;
    ListKeysPicture onDemand;
};

// The whole run in the background must give the same picture as building the keys on demand.
TEST_F(ListPreparationTest, KeysMadeInTheBackgroundArrangeAsKeysMadeOnDemand) {
    ListPreparation preparation;
    // The work is started over all file.Count() messages. The third argument is left empty.
    preparation.Start(file, file.Count(), {});
    // Ended() is polled every 2 ms with no deadline, so work that never ends hangs the test
    // instead of failing it.
    while (!preparation.Ended()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Stop() hands over the keys. LastOutcome() is read after it and must say Made for a run that
    // was not cut short.
    ListPreparation::Keys keys = preparation.Stop();
    EXPECT_EQ(preparation.LastOutcome(), ListPreparation::Outcome::Made);
    EXPECT_TRUE(ListPreparation::Complete(keys, file.Count()));
    EXPECT_TRUE(PictureOf(file, keys.order, keys.filter) == onDemand);
}

// Arrange is checked against a plain std::sort over keys worked out here, for three columns, with
// and without the filter, ascending and descending.
TEST_F(ListPreparationTest, EachColumnsOrderIsItsKeysThenDateThenNumber) {
    // Keys spelled out here, and the rows sorted by them the plain way.
    const size_t count = file.Count();
    std::vector<int64_t> dates(count);
    std::vector<std::string> senders(count);
    std::vector<std::string> subjects(count);
    for (size_t i = 0; i < count; ++i) {
        const MailMsg& msg = file.MessageAt(i);
        // A date that cannot be parsed counts as 0, so undated messages come first when ascending.
        dates[i] = ParseMailDate(msg.Date()).value_or(0);
        senders[i] = FoldCase(ReadableDisplayName(msg.From()));
        subjects[i] = SubjectKey(ReadableSubject(msg.Subject()));
    }
    ListFilter filter;
    // Holds one char per message, nonzero where the message matches "budget". It is passed to
    // Arrange as the set of shown rows.
    const std::vector<char> shown = filter.Matches(file, "budget");
    MessageOrder order;
    for (const SortColumn column : {SortColumn::Date, SortColumn::Sender, SortColumn::Subject}) {
        // Date has no text key, so texts is null and the comparator goes straight to the date.
        const std::vector<std::string>* texts = column == SortColumn::Sender    ? &senders
                                                : column == SortColumn::Subject ? &subjects
                                                                                : nullptr;
        for (const bool filtered : {false, true}) {
            std::vector<uint32_t> expected;
            for (uint32_t i = 0; i < count; ++i) {
                if (!filtered || shown[i]) {
                    expected.push_back(i);
                }
            }
            // Ties fall to the date and then to the message number, so no two rows compare equal
            // and the expected order is unique. Example: two messages with the same sender and
            // date at 5 and 9 put 5 first.
            std::sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
                if (texts != nullptr && (*texts)[a] != (*texts)[b]) {
                    return (*texts)[a] < (*texts)[b];
                }
                return dates[a] != dates[b] ? dates[a] < dates[b] : a < b;
            });
            for (const bool descending : {false, true}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(column)) +
                             (filtered ? " filtered" : "") + (descending ? " down" : ""));
                const Arrangement rows =
                    order.Arrange(file, {.column = column, .descending = descending},
                                  filtered ? &shown : nullptr);
                std::vector<uint32_t> want = expected;
                // Descending is the exact reverse of ascending, tie-breaks included. Two messages
                // with one date at 5 and 9 come out 9 first.
                if (descending) {
                    std::reverse(want.begin(), want.end());
                }
                EXPECT_TRUE(rows.messages == want);
            }
        }
    }
}

// Work cut short at any point of either Prepare must keep what it made. Both finishing paths must
// then reach the on-demand picture.
TEST_F(ListPreparationTest, StoppedAnywhereTheKeysAreFinishedOnDemandOrByTheWorkAgain) {
    // Stopped at the nth look at goOn: what was made so far is kept and carried on from.
    size_t looks = 0;
    {
        MessageOrder order;
        ListFilter filter;
        // This callback only counts and never stops the work. looks ends up as the number of times
        // a full run asks whether to go on.
        const std::function<bool()> count = [&looks] { return ++looks, true; };
        ASSERT_TRUE(filter.Prepare(file, file.Count(), count));
        ASSERT_TRUE(order.Prepare(file, file.Count(), count));
    }
    // At least 40 looks are needed so the stop points below spread over the run.
    ASSERT_GT(looks, 40u);
    // The steps are 1, 2, 3 and then looks/7 at a time. With looks = 70 that gives 1, 2, 3, 13, 23
    // and on up to 63, all below looks, so every run is cut short.
    for (size_t stopAt = 1; stopAt < looks; stopAt += stopAt < 3 ? 1 : looks / 7) {
        for (const bool finishInBackground : {false, true}) {
            SCOPED_TRACE(std::to_string(stopAt) + (finishInBackground ? " background" : ""));
            ListPreparation::Keys keys;
            size_t seen = 0;
            // One counter is shared by both Prepare calls. The stop can fall in the filter's work
            // or in the order's. If the filter stops, && skips order.Prepare entirely.
            const std::function<bool()> goOn = [&seen, stopAt] { return ++seen < stopAt; };
            const bool made = keys.filter.Prepare(file, file.Count(), goOn) &&
                              keys.order.Prepare(file, file.Count(), goOn);
            ASSERT_FALSE(made);
            ASSERT_FALSE(ListPreparation::Complete(keys, file.Count()));
            // Without this step the partial keys go straight to PictureOf, which has to finish
            // them itself.
            if (finishInBackground) {
                const std::function<bool()> always = [] { return true; };
                ASSERT_TRUE(keys.filter.Prepare(file, file.Count(), always));
                ASSERT_TRUE(keys.order.Prepare(file, file.Count(), always));
            }
            EXPECT_TRUE(PictureOf(file, keys.order, keys.filter) == onDemand);
        }
    }
}

// Keys made before new mail arrives stay valid for the old messages. Only the appended messages
// still need keys, whether they come on demand or from Prepare.
TEST_F(ListPreparationTest, NewMailAtTheEndOnlyAddsKeys) {
    ListPreparation::Keys keys;
    const std::function<bool()> always = [] { return true; };
    ASSERT_TRUE(keys.order.Prepare(file, file.Count(), always));
    ASSERT_TRUE(keys.filter.Prepare(file, file.Count(), always));
    {
        File out = File::OpenAppend(path);
        ASSERT_TRUE(out.WriteAll(ThreadedMailbox(300, kMessages)));
    }
    ASSERT_EQ(file.TakeNewMail().status, NewMailResult::Status::Added);
    ASSERT_EQ(file.Count(), kMessages + 300);
    // The keys cover kMessages messages but the file now has kMessages + 300, so they are not
    // complete.
    EXPECT_FALSE(ListPreparation::Complete(keys, file.Count()));
    MessageOrder order;
    ListFilter filter;
    const ListKeysPicture fresh = PictureOf(file, order, filter);
    // The copy goes through PictureOf. keys is left exactly as prepared for the old count, ready
    // for the Prepare calls below.
    ListPreparation::Keys kept = keys;
    EXPECT_TRUE(PictureOf(file, kept.order, kept.filter) == fresh);  // made on demand
    ASSERT_TRUE(keys.filter.Prepare(file, file.Count(), always));
    ASSERT_TRUE(keys.order.Prepare(file, file.Count(), always));
    EXPECT_TRUE(PictureOf(file, keys.order, keys.filter) == fresh);  // made by the work
}

// A filter reused from keystroke to keystroke must find the same set as a new filter each time.
TEST_F(ListPreparationTest, TypingOnFindsWhatAFreshLookFinds) {
    // Each text is looked for after the one before it, as typed: longer, shorter, other.
    ListFilter typed;
    // The list covers growing, shrinking and unrelated texts, non-ASCII and upper-case letters, an
    // empty text, and one that matches nothing.
    for (const char* text : {"b", "bu", "bud", "budget", "budget 1", "budget 12", "budget 1", "bud",
                             "jö", "jörg", "ö", "ANN", "ann e", "n e", "", "e", "zz"}) {
        SCOPED_TRACE(text);
        ListFilter fresh;
        EXPECT_TRUE(typed.Matches(file, text) == fresh.Matches(file, text));
    }
    // New mail between two keystrokes is looked at too.
    (void)typed.Matches(file, "bu");
    {
        File out = File::OpenAppend(path);
        ASSERT_TRUE(out.WriteAll(ThreadedMailbox(300, kMessages)));
    }
    ASSERT_EQ(file.TakeNewMail().status, NewMailResult::Status::Added);
    ListFilter fresh;
    const std::vector<char> found = typed.Matches(file, "bud");
    EXPECT_TRUE(found == fresh.Matches(file, "bud"));
    // The result must have one entry per message, old and new. At least one of the 300 appended
    // messages has to match "bud", so the new mail was actually searched.
    EXPECT_TRUE(std::find(found.begin() + kMessages, found.end(), 1) != found.end());
}

TEST_F(ListPreparationTest, AFileThatCannotBeReadEndsTheWork) {
    // Rewritten by another program: the threading fields can no longer be read.
    dir.Write("mbox", ThreadedMailbox(kMessages, 7));
    ListPreparation preparation;
    preparation.Start(file, file.Count(), {});
    while (!preparation.Ended()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    (void)preparation.Stop();
    EXPECT_EQ(preparation.LastOutcome(), ListPreparation::Outcome::Failed);
}

}  // namespace
