// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "listing/FoldedText.h"

namespace tolva {

class MailFile;
struct FieldsPiece;

enum class SortColumn { Number, Date, Sender, Subject, Size };

struct OrderSettings {
    SortColumn column = SortColumn::Number;
    bool descending = false;
    bool threads = false;
};

// The rows of the list: which message each shows, and how deep in its thread it sits.
struct Arrangement {
    std::vector<uint32_t> messages;
    std::vector<uint32_t> depths;  // empty unless threaded
};

// Called now and then with messages done and in all; answers false to stop.
using OrderProgress = std::function<bool(size_t done, size_t total)>;

// Puts the messages of a mail file in the order the list shows them: sorted by a column, or
// in threads (by Message-Id, In-Reply-To and References, then by subject), less those a filter
// leaves out. Sorted by date, a thread takes the place of its newest message; a message whose
// Message-Id an earlier one has goes below that one as its duplicate. The keys are made on first
// use and kept until Reset; new mail at the end only adds keys.
class MessageOrder {
  public:
    // The records were replaced (opened, saved, read again): every key is made anew.
    void Reset();

    // Makes ahead of use, for the first count messages, every key, each column's whole order,
    // the threading fields and the threads. Meant for a thread of its own while nothing changes
    // the records (see ListPreparation): it stops between stretches of messages once goOn
    // answers false, keeping what it made, and goes on from there when called again. True when
    // everything was made.
    bool Prepare(const MailFile& file, size_t count, const std::function<bool()>& goOn);
    // Whether everything Prepare makes is made for count messages.
    bool Prepared(size_t count) const;

    // The rows for settings; shown (one flag a message, when given) keeps only messages
    // whose flag is set. Threads need ReadThreadFields first, else they group by subject alone.
    Arrangement Arrange(const MailFile& file, const OrderSettings& settings,
                        const std::vector<char>* shown = nullptr);

    // Reads the threading fields of the messages not read yet (on two threads when they are
    // many); false, and nothing read, when the file could not be read or progress stopped it.
    bool ReadThreadFields(const MailFile& file, const OrderProgress& progress = {});
    bool HasThreadFields(size_t count) const { return m_threadFieldsRead >= count; }
    // The whole subject of message index when ReadThreadFields found it folded.
    const std::string* FoldedSubject(size_t index) const;
    // Whether an earlier message of the file has the Message-Id of message index (known once
    // the threads were arranged).
    bool IsDuplicate(size_t index) const {
        return index < m_duplicates.size() && m_duplicates[index] != 0;
    }
    const std::vector<char>& Duplicates() const { return m_duplicates; }

  private:
    // Makes the column's keys of the messages up to count that have none yet.
    void MakeKeys(const MailFile& file, SortColumn column, size_t count);
    size_t KeysMade(SortColumn column) const;
    // Every message up to count in the column's order (date, sender or subject), made once and
    // kept. With goOn (in the background) it is made in stretches, and a stop leaves it unmade
    // and answers nullptr.
    const std::vector<uint32_t>* SortedAll(SortColumn column, size_t count,
                                           const std::function<bool()>* goOn = nullptr);
    // Adds the threading fields of the messages after those read.
    void AddFields(FieldsPiece& piece);
    // Reads the threading fields of the first count messages not read yet on this thread,
    // stopping between stretches when goOn answers false; true when all are read.
    bool ReadFieldsAhead(const MailFile& file, size_t count, const std::function<bool()>& goOn);

    static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
    // Whether a sorts before b in the column, ties by index.
    bool Before(SortColumn column, uint32_t a, uint32_t b) const;
    // Puts messages (some or all of the first count) in the order of settings.
    void SortMessages(std::vector<uint32_t>& messages, const OrderSettings& settings, size_t count);
    void MakeParents(const MailFile& file, size_t count);
    // The replies of each message in date order and the threads' first messages by the newest
    // date in each thread, made once with the threads.
    void MakeThreadShape();

    std::vector<int64_t> m_dates;
    TextColumn m_senders;
    TextColumn m_subjects;
    std::vector<char> m_replies;  // the subject had a reply prefix
    // Every message in the order of date, sender and subject, ascending.
    std::array<std::vector<uint32_t>, 3> m_sorted;

    // Threading fields, as hashes of the ids.
    size_t m_threadFieldsRead = 0;
    std::vector<uint64_t> m_ids;
    std::vector<uint32_t> m_parentEnds;
    std::vector<uint64_t> m_parentIds;
    std::unordered_map<uint32_t, std::string> m_foldedSubjects;
    std::vector<uint32_t> m_parents;        // kNone for a thread's first message
    std::vector<uint32_t> m_childEnds;      // a message's replies end here in m_children
    std::vector<uint32_t> m_children;       // the replies of each message in turn, by date
    std::vector<uint32_t> m_rootsByNewest;  // first messages, the thread with the newest first
    std::vector<char> m_duplicates;
};

}  // namespace tolva
