// SPDX-License-Identifier: GPL-3.0-or-later
#include "listing/MessageOrder.h"

#include <algorithm>
#include <limits>

#include "listing/MailDate.h"
#include "mailstore/MailFile.h"
#include "mime/ReadableHeader.h"

namespace tolva {

void MessageOrder::Reset() {
    *this = MessageOrder();
}

// Keys are appended from the number already made up to count. Calling again with a larger count
// therefore makes keys only for the new messages, and key i always belongs to message i. An
// unparsable date gives 0, which sorts before every dated message.
void MessageOrder::MakeKeys(const MailFile& file, SortColumn column, size_t count) {
    switch (column) {
        case SortColumn::Date:
            m_dates.reserve(count);
            for (size_t i = m_dates.size(); i < count; ++i) {
                m_dates.push_back(ParseMailDate(file.MessageAt(i).Date()).value_or(0));
            }
            break;
        case SortColumn::Sender:
            for (size_t i = m_senders.Size(); i < count; ++i) {
                m_senders.Add(FoldCase(ReadableDisplayName(file.MessageAt(i).From())));
            }
            break;
        case SortColumn::Subject:
            m_replies.reserve(count);
            for (size_t i = m_subjects.Size(); i < count; ++i) {
                bool replied = false;
                m_subjects.Add(SubjectKey(ReadableSubject(file.MessageAt(i).Subject()), &replied));
                m_replies.push_back(replied);
            }
            break;
        // Number and Size keep no keys: the message index and the record's size are used directly.
        case SortColumn::Number:
        case SortColumn::Size:
            break;
    }
}

size_t MessageOrder::KeysMade(SortColumn column) const {
    switch (column) {
        case SortColumn::Date:
            return m_dates.size();
        case SortColumn::Sender:
            return m_senders.Size();
        case SortColumn::Subject:
            return m_subjects.Size();
        case SortColumn::Number:
        case SortColumn::Size:
            break;
    }
    // Unkeyed columns report the largest size, so any check that their keys reach count passes.
    return std::numeric_limits<size_t>::max();
}

namespace {

constexpr SortColumn kKeyedColumns[] = {SortColumn::Date, SortColumn::Sender, SortColumn::Subject};

size_t SortedSlot(SortColumn column) {
    return column == SortColumn::Date ? 0 : column == SortColumn::Sender ? 1 : 2;
}

// Messages between looks at whether to go on: a few milliseconds of work.
constexpr size_t kStretch = 4096;

}  // namespace

const std::vector<uint32_t>* MessageOrder::SortedAll(SortColumn column, size_t count,
                                                     const std::function<bool()>* goOn) {
    // A cached order of exactly count messages is reused as it is.
    std::vector<uint32_t>& sorted = m_sorted[SortedSlot(column)];
    if (sorted.size() == count) {
        return &sorted;
    }
    const auto before = [this, column](uint32_t a, uint32_t b) { return Before(column, a, b); };
    // Merging works because the old messages' keys are unchanged and the old part is still sorted.
    // A cached order longer than count skips this and is rebuilt below.
    if (!sorted.empty() && sorted.size() < count) {
        // New mail: only the new messages are sorted, then merged in.
        const size_t old = sorted.size();
        for (size_t i = old; i < count; ++i) {
            sorted.push_back(static_cast<uint32_t>(i));
        }
        std::sort(sorted.begin() + static_cast<ptrdiff_t>(old), sorted.end(), before);
        std::inplace_merge(sorted.begin(), sorted.begin() + static_cast<ptrdiff_t>(old),
                           sorted.end(), before);
        return &sorted;
    }
    std::vector<uint32_t> made(count);
    for (size_t i = 0; i < count; ++i) {
        made[i] = static_cast<uint32_t>(i);
    }
    // With goOn null, the sort runs to its end at once.
    if (goOn == nullptr) {
        std::sort(made.begin(), made.end(), before);
        sorted = std::move(made);
        return &sorted;
    }
    // In the background: sorted in stretches, then merged a pair at a time, so a stop is seen
    // soon.
    const auto stopped = [goOn] { return !(*goOn)(); };
    // Each run is sorted on its own, with a stop check between runs. A stop returns nullptr and
    // leaves the cached order as it was.
    constexpr size_t kRun = 16384;
    for (size_t from = 0; from < count; from += kRun) {
        if (stopped()) {
            return nullptr;
        }
        std::sort(made.begin() + static_cast<ptrdiff_t>(from),
                  made.begin() + static_cast<ptrdiff_t>(std::min(count, from + kRun)), before);
    }
    std::vector<uint32_t> merged(count);
    // Merging goes bottom up, the width doubling each pass. Example, count 40000: the runs are
    // 0–16384, 16384–32768 and 32768–40000. The pass at width 16384 merges the first two and
    // copies the third alone. The pass at width 32768 merges 0–32768 with 32768–40000. Width 65536
    // then ends the loop.
    for (size_t width = kRun; width < count; width *= 2) {
        for (size_t from = 0; from < count; from += 2 * width) {
            if (stopped()) {
                return nullptr;
            }
            // Ends are clamped to count, so the last pair may be short or have an empty second
            // half.
            const auto at = [&made, count](size_t i) {
                return made.begin() + static_cast<ptrdiff_t>(std::min(count, i));
            };
            std::merge(at(from), at(from + width), at(from + width), at(from + 2 * width),
                       merged.begin() + static_cast<ptrdiff_t>(from), before);
        }
        // merged becomes the next pass's input; this pass wrote every slot of it.
        made.swap(merged);
    }
    sorted = std::move(made);
    return &sorted;
}

// Ties fall back on the message index, so no two messages compare equal and the order is the same
// every time. Sender and Subject read m_dates, so the Date keys must be made first, as Arrange
// does.
bool MessageOrder::Before(SortColumn column, uint32_t a, uint32_t b) const {
    switch (column) {
        case SortColumn::Date:
            if (m_dates[a] != m_dates[b]) {
                return m_dates[a] < m_dates[b];
            }
            break;
        case SortColumn::Sender:
            if (const int c = m_senders.At(a).compare(m_senders.At(b)); c != 0) {
                return c < 0;
            }
            // Equal senders or subjects in the order they were sent.
            if (m_dates[a] != m_dates[b]) {
                return m_dates[a] < m_dates[b];
            }
            break;
        case SortColumn::Subject:
            if (const int c = m_subjects.At(a).compare(m_subjects.At(b)); c != 0) {
                return c < 0;
            }
            if (m_dates[a] != m_dates[b]) {
                return m_dates[a] < m_dates[b];
            }
            break;
        case SortColumn::Number:
        case SortColumn::Size:
            break;
    }
    return a < b;
}

void MessageOrder::SortMessages(std::vector<uint32_t>& messages, const OrderSettings& settings,
                                size_t count) {
    // The Number column keeps messages as given, which is index order when Arrange built them.
    if (settings.column != SortColumn::Number) {
        // The column's whole order, less the messages not asked for.
        const std::vector<uint32_t>& sorted = *SortedAll(settings.column, count);
        if (messages.size() != count) {
            // Flags keep the filtering linear. Each message of the whole order is kept when
            // flagged, so the result keeps the column's order. Every entry of messages must be
            // below count.
            std::vector<char> wanted(count, 0);
            for (uint32_t m : messages) {
                wanted[m] = 1;
            }
            messages.clear();
            for (uint32_t m : sorted) {
                if (wanted[m]) {
                    messages.push_back(m);
                }
            }
        } else {
            messages = sorted;
        }
    }
    // Descending is the ascending order reversed, ties included.
    if (settings.descending) {
        std::reverse(messages.begin(), messages.end());
    }
}

Arrangement MessageOrder::Arrange(const MailFile& file, const OrderSettings& settings,
                                  const std::vector<char>* shown) {
    const size_t count = file.Count();
    // A null shown shows every message; messages past its end are hidden.
    const auto isShown = [shown](size_t i) {
        return shown == nullptr || (i < shown->size() && (*shown)[i]);
    };
    Arrangement rows;
    MakeKeys(file, settings.column, count);
    if (settings.column == SortColumn::Sender || settings.column == SortColumn::Subject) {
        MakeKeys(file, SortColumn::Date, count);  // ties go by date
    }
    // Size sorts with throwaway keys, by size and then index. With threads every message is taken,
    // so that roots can be picked from this order below, and shown is applied row by row later.
    if (settings.column == SortColumn::Size) {
        // Sizes change with nothing but the records: not worth keeping.
        std::vector<uint64_t> sizes(count);
        for (size_t i = 0; i < count; ++i) {
            sizes[i] = file.MessageAt(i).size;
        }
        for (size_t i = 0; i < count; ++i) {
            if (settings.threads || isShown(i)) {
                rows.messages.push_back(static_cast<uint32_t>(i));
            }
        }
        std::sort(rows.messages.begin(), rows.messages.end(), [&sizes](uint32_t a, uint32_t b) {
            return sizes[a] != sizes[b] ? sizes[a] < sizes[b] : a < b;
        });
        if (settings.descending) {
            std::reverse(rows.messages.begin(), rows.messages.end());
        }
    }
    if (!settings.threads) {
        if (settings.column != SortColumn::Size) {
            rows.messages.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                if (isShown(i)) {
                    rows.messages.push_back(static_cast<uint32_t>(i));
                }
            }
            SortMessages(rows.messages, settings, count);
        }
        return rows;
    }

    MakeParents(file, count);
    // The first messages of the threads in the column's order, then each thread depth first,
    // replies by date.
    std::vector<uint32_t> roots;
    if (settings.column == SortColumn::Size) {
        for (uint32_t i : rows.messages) {
            // Roots are the messages with no parent, taken in the size order built above.
            if (m_parents[i] == kNone) {
                roots.push_back(i);
            }
        }
        rows.messages.clear();
    } else if (settings.column == SortColumn::Date) {
        // The Date case takes m_rootsByNewest as MakeParents made it, reversed when descending.
        roots = m_rootsByNewest;
        if (settings.descending) {
            std::reverse(roots.begin(), roots.end());
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            if (m_parents[i] == kNone) {
                roots.push_back(i);
            }
        }
        // The roots are a subset of the messages, so SortMessages filters the column's whole order
        // down to them.
        SortMessages(roots, settings, count);
    }
    const std::vector<uint32_t>& childEnds = m_childEnds;
    const std::vector<uint32_t>& children = m_children;
    rows.messages.reserve(count);
    rows.depths.reserve(count);
    // An explicit stack walks each thread depth first without recursion, however deep the thread
    // is.
    std::vector<std::pair<uint32_t, uint32_t>> stack;
    for (uint32_t root : roots) {
        stack.push_back({root, 0});
        while (!stack.empty()) {
            const auto [message, depth] = stack.back();
            stack.pop_back();
            // A hidden message is not listed, but its children still are, one level deeper than
            // it.
            if (isShown(message)) {
                rows.messages.push_back(message);
                rows.depths.push_back(depth);
            }
            const uint32_t next = depth + 1;
            // Message m's children are children[childEnds[m]] up to children[childEnds[m+1]]. They
            // are pushed last first, so they come off the stack in their stored order.
            for (uint32_t c = childEnds[message + 1]; c > childEnds[message]; --c) {
                stack.push_back({children[c - 1], next});
            }
        }
    }
    return rows;
}

bool MessageOrder::Prepare(const MailFile& file, size_t count, const std::function<bool()>& goOn) {
    for (SortColumn column : kKeyedColumns) {
        // Keys are made kStretch messages at a time, with goOn asked before each stretch, and
        // resume from KeysMade. A stopped Prepare therefore keeps every finished stretch.
        for (size_t done = KeysMade(column); done < count;) {
            if (!goOn()) {
                return false;
            }
            done = std::min(count, done + kStretch);
            MakeKeys(file, column, done);
        }
    }
    // Once the keys are complete, compacting gives back the columns' spare capacity.
    m_senders.Compact();
    m_subjects.Compact();
    for (SortColumn column : kKeyedColumns) {
        if (SortedAll(column, count, &goOn) == nullptr) {
            return false;
        }
    }
    // Each step can be stopped. Prepared later tells by the sizes how far the work got.
    if (!ReadFieldsAhead(file, count, goOn)) {
        return false;
    }
    if (!goOn()) {
        return false;
    }
    MakeParents(file, count);
    return true;
}

// True only when every keyed column has count keys and a sorted order of exactly count messages,
// the thread fields were read for count messages, and parents exist for count messages.
bool MessageOrder::Prepared(size_t count) const {
    for (SortColumn column : kKeyedColumns) {
        if (KeysMade(column) < count || m_sorted[SortedSlot(column)].size() != count) {
            return false;
        }
    }
    return m_threadFieldsRead >= count && m_parents.size() == count;
}

}  // namespace tolva
