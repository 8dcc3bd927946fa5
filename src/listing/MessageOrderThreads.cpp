// SPDX-License-Identifier: GPL-3.0-or-later
// The threads of MessageOrder: the threading fields read from the file, each message's parent
// and the shape of the threads.
#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "listing/HeaderBlock.h"
#include "listing/MessageOrder.h"
#include "mailstore/ListLine.h"
#include "mailstore/MailFile.h"

namespace tolva {

namespace {

// Hashes an id byte by byte with xor and multiply; a result of 0 is turned into 1 because 0 stands
// for a message without a Message-Id in m_ids.
uint64_t HashId(std::string_view id) {
    uint64_t hash = 1469598103934665603ull;
    for (char c : id) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash == 0 ? 1 : hash;
}

}  // namespace

// Requires m_parents to hold no circles, since the root walk below would never end on one;
// MakeParents breaks them before calling this.
void MessageOrder::MakeThreadShape() {
    const size_t count = m_parents.size();
    // Counting sort: each message's reply count goes into the slot after it, and the running sums
    // make m_childEnds[i]..m_childEnds[i+1] its range in m_children. Parents [none, 0, 0, 1] give
    // counts [0, 2, 1, 0, 0], then ends [0, 2, 3, 3, 3].
    m_childEnds.assign(count + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        if (m_parents[i] != kNone) {
            ++m_childEnds[m_parents[i] + 1];
        }
    }
    for (size_t i = 0; i < count; ++i) {
        m_childEnds[i + 1] += m_childEnds[i];
    }
    m_children.assign(m_childEnds[count], 0);
    {
        // One write cursor per message, starting at the beginning of its range; replies land in
        // index order and are sorted by date next.
        std::vector<uint32_t> fill(m_childEnds.begin(), m_childEnds.end() - 1);
        for (uint32_t i = 0; i < count; ++i) {
            if (m_parents[i] != kNone) {
                m_children[fill[m_parents[i]]++] = i;
            }
        }
    }
    // Equal dates fall back to the index, so the order never depends on the sort's handling of
    // ties.
    const auto replyOrder = [this](uint32_t a, uint32_t b) {
        return m_dates[a] != m_dates[b] ? m_dates[a] < m_dates[b] : a < b;
    };
    for (size_t i = 0; i < count; ++i) {
        if (m_childEnds[i + 1] - m_childEnds[i] > 1) {
            std::sort(m_children.begin() + m_childEnds[i], m_children.begin() + m_childEnds[i + 1],
                      replyOrder);
        }
    }
    // Each thread's newest date, found by walking up from every message to its first one.
    std::vector<uint32_t> rootOf(count, kNone);
    std::vector<uint32_t> path;
    for (uint32_t i = 0; i < count; ++i) {
        path.clear();
        uint32_t at = i;
        // Stops at a message whose root is already known or at a first message; every message on
        // the path then takes that root, so each message is walked past only a few times.
        while (rootOf[at] == kNone && m_parents[at] != kNone) {
            path.push_back(at);
            at = m_parents[at];
        }
        const uint32_t root = rootOf[at] == kNone ? at : rootOf[at];
        rootOf[at] = root;
        for (uint32_t p : path) {
            rootOf[p] = root;
        }
    }
    // Starts at the lowest date so any message's date replaces it.
    std::vector<int64_t> newest(count, std::numeric_limits<int64_t>::min());
    for (uint32_t i = 0; i < count; ++i) {
        newest[rootOf[i]] = std::max(newest[rootOf[i]], m_dates[i]);
    }
    m_rootsByNewest.clear();
    for (uint32_t i = 0; i < count; ++i) {
        if (m_parents[i] == kNone) {
            m_rootsByNewest.push_back(i);
        }
    }
    // Ascending by the newest date in each thread, ties by index.
    std::sort(m_rootsByNewest.begin(), m_rootsByNewest.end(), [&newest](uint32_t a, uint32_t b) {
        return newest[a] != newest[b] ? newest[a] < newest[b] : a < b;
    });
}

void MessageOrder::MakeParents(const MailFile& file, size_t count) {
    // Dates are needed for the thread shape and subjects for grouping replies by subject.
    MakeKeys(file, SortColumn::Date, count);
    MakeKeys(file, SortColumn::Subject, count);
    // AddFields clears m_parents, so this only skips when no fields were added since the parents
    // were made for this count.
    if (m_parents.size() == count) {
        return;
    }
    m_parents.assign(count, kNone);
    m_duplicates.assign(count, 0);
    std::unordered_map<uint64_t, uint32_t> byId;
    byId.reserve(m_threadFieldsRead);
    for (uint32_t i = 0; i < m_threadFieldsRead && i < count; ++i) {
        if (m_ids[i] != 0) {
            // The first of duplicates keeps the id; the others go below it.
            const auto [first, inserted] = byId.emplace(m_ids[i], i);
            if (!inserted) {
                m_parents[i] = first->second;
                m_duplicates[i] = 1;
            }
        }
    }
    for (uint32_t i = 0; i < m_threadFieldsRead && i < count; ++i) {
        if (m_duplicates[i]) {
            continue;
        }
        // Message i's parent ids run from m_parentEnds[i - 1] to m_parentEnds[i]; the first one
        // found in the file, other than the message itself, becomes its parent.
        for (uint32_t p = i == 0 ? 0 : m_parentEnds[i - 1]; p < m_parentEnds[i]; ++p) {
            const auto found = byId.find(m_parentIds[p]);
            if (found != byId.end() && found->second != i) {
                m_parents[i] = found->second;
                break;
            }
        }
    }
    // A reply whose parent is not in the file joins the first message of its subject.
    std::unordered_map<std::string_view, uint32_t> bySubject;
    // Messages without read fields get here too; an empty subject never groups, and a message that
    // already has a parent, duplicates included, keeps it.
    for (uint32_t i = 0; i < count; ++i) {
        const std::string_view subject = m_subjects.At(i);
        if (subject.empty()) {
            continue;
        }
        const auto [first, inserted] = bySubject.emplace(subject, i);
        if (!inserted && m_parents[i] == kNone && m_replies[i]) {
            m_parents[i] = first->second;
        }
    }
    // References that go round in a circle: the message that closes it starts a thread.
    std::vector<char> state(count, 0);  // 0 not seen, 1 on the path walked now, 2 done
    std::vector<uint32_t> path;
    // Each walk follows parents until a finished message, the end of a thread, or a message on the
    // current path; the last case is a circle, and cutting the last message's link breaks it. With
    // 3 → 5 → 3, the walk from 3 gives path [3, 5] and 5 starts a thread.
    for (uint32_t i = 0; i < count; ++i) {
        path.clear();
        uint32_t at = i;
        while (at != kNone && state[at] == 0) {
            state[at] = 1;
            path.push_back(at);
            at = m_parents[at];
        }
        if (at != kNone && state[at] == 1) {
            m_parents[path.back()] = kNone;
        }
        for (uint32_t p : path) {
            state[p] = 2;
        }
    }
    // Runs after the circles are broken.
    MakeThreadShape();
}

// The threading fields of a stretch of messages, read on a thread of its own. Cut short, it
// holds those of the messages read.
struct FieldsPiece {
    // One entry per message read, 0 when it has no Message-Id.
    std::vector<uint64_t> ids;
    // How many of parentIds belong to each message in turn; AddFields turns these into running
    // ends.
    std::vector<uint32_t> parentCounts;
    std::vector<uint64_t> parentIds;
    // The message's index in the file with its whole subject.
    std::vector<std::pair<uint32_t, std::string>> folded;
    // Set only once every message of the stretch was read; ids and parentCounts still match one
    // per message when cut short.
    bool complete = false;
};

namespace {

void ReadPiece(const MailFile& file, size_t from, size_t to, FieldsPiece& piece,
               const std::function<bool(size_t done)>& goOn) {
    // A reader per call, so the two threads of ReadThreadFields never share one.
    MessageBytesReader reader(file.Path(), file.ScannedIdentity());
    piece.ids.reserve(to - from);
    piece.parentCounts.reserve(to - from);
    for (size_t i = from; i < to; ++i) {
        // Asked every 2048 messages with the count done in this stretch.
        if ((i - from) % 2048 == 0 && !goOn(i - from)) {
            return;
        }
        const MailMsg& msg = file.MessageAt(i);
        const std::optional<std::string_view> block = reader.HeaderBlock(msg);
        if (!block) {
            return;
        }
        const ThreadFields fields = ParseThreadFields(*block);
        piece.ids.push_back(fields.messageId.empty() ? 0 : HashId(fields.messageId));
        // Far ancestors only help when the near ones are missing: a few are enough.
        const size_t parents = std::min<size_t>(fields.parents.size(), 8);
        for (size_t p = 0; p < parents; ++p) {
            piece.parentIds.push_back(HashId(fields.parents[p]));
        }
        piece.parentCounts.push_back(static_cast<uint32_t>(parents));
        // The scan keeps a subject's first line; a folded one is kept whole here.
        if (fields.hasSubject && fields.subject.find(' ') != std::string::npos &&
            fields.subject != SkipBlanks(msg.Subject())) {
            piece.folded.emplace_back(static_cast<uint32_t>(i), fields.subject);
        }
    }
    piece.complete = true;
}

}  // namespace

bool MessageOrder::ReadThreadFields(const MailFile& file, const OrderProgress& progress) {
    const size_t count = file.Count();
    const size_t from = m_threadFieldsRead;
    if (from >= count) {
        return true;
    }
    // Two readers, one on a second thread, when there is much to read.
    const size_t middle = count - from > 20000 ? from + (count - from) / 2 : count;
    FieldsPiece first;
    FieldsPiece second;
    std::atomic<bool> stop = false;
    std::thread helper;
    if (middle < count) {
        // Captures locals by reference; the join below comes before any return, so they outlive
        // the helper.
        helper = std::thread([&] {
            ReadPiece(file, middle, count, second, [&stop](size_t) { return !stop.load(); });
        });
    }
    ReadPiece(file, from, middle, first, [&](size_t done) {
        // Scales progress in the first half to the whole range: with from 0, middle 25000 and
        // count 50000, 2048 done reports 4096.
        const bool goOn =
            !progress || progress(from + done * (count - from) / (middle - from), count);
        if (!goOn) {
            stop = true;
        }
        return goOn;
    });
    // A read failure in the first half stops the helper at its next check.
    if (!first.complete) {
        stop = true;
    }
    if (helper.joinable()) {
        helper.join();
    }
    // All or nothing: partly read pieces are dropped, so m_threadFieldsRead advances only over a
    // run of messages with no gap.
    if (!first.complete || (middle < count && !second.complete)) {
        return false;
    }
    // First before second, because the fields are appended in message order.
    AddFields(first);
    AddFields(second);
    return true;
}

void MessageOrder::AddFields(FieldsPiece& piece) {
    m_ids.insert(m_ids.end(), piece.ids.begin(), piece.ids.end());
    // Ends are absolute offsets in m_parentIds, carried on from those already stored.
    size_t p = m_parentIds.size();
    m_parentIds.insert(m_parentIds.end(), piece.parentIds.begin(), piece.parentIds.end());
    for (uint32_t n : piece.parentCounts) {
        p += n;
        m_parentEnds.push_back(static_cast<uint32_t>(p));
    }
    for (auto& [index, subject] : piece.folded) {
        m_foldedSubjects[index] = std::move(subject);
    }
    m_threadFieldsRead += piece.ids.size();
    // Forces MakeParents to build the threads again with the new fields.
    m_parents.clear();
}

bool MessageOrder::ReadFieldsAhead(const MailFile& file, size_t count,
                                   const std::function<bool()>& goOn) {
    if (m_threadFieldsRead >= count) {
        return true;
    }
    FieldsPiece piece;
    ReadPiece(file, m_threadFieldsRead, count, piece, [&goOn](size_t) { return goOn(); });
    // Unlike ReadThreadFields, a partial piece is kept, and the next call goes on from
    // m_threadFieldsRead.
    AddFields(piece);  // what was read before a stop is kept
    return piece.complete;
}

const std::string* MessageOrder::FoldedSubject(size_t index) const {
    const auto found = m_foldedSubjects.find(static_cast<uint32_t>(index));
    // Null when the subject was not folded or its fields were not read.
    return found == m_foldedSubjects.end() ? nullptr : &found->second;
}

}  // namespace tolva
