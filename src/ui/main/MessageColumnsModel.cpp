// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/MessageColumnsModel.h"

#include <QApplication>
#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <algorithm>

#include "listing/HeaderBlock.h"
#include "listing/MailDate.h"
#include "mailstore/ListLine.h"
#include "mailstore/MailFile.h"
#include "mime/ReadableHeader.h"
#include "ui/main/MessageListModel.h"
#include "ui/qt/TextCodec.h"

namespace tolva {

namespace {

// Header text on one line: folds, tabs and runs of blanks as one blank.
QString OneLine(const std::string& text) {
    return BytesToQString(text).simplified();
}

// "812 B", "14 KB", "3.2 MB": short enough for a narrow column.
QString SizeText(uint64_t bytes) {
    // 1023 gives "1023 B". 1536 gives "2 KB", rounded to the nearest KB by adding 512 first.
    // 3355443 gives "3.2 MB" with one decimal.
    if (bytes < 1024) {
        return QString("%1 B").arg(bytes);
    }
    if (bytes < 1024 * 1024) {
        return QString("%1 KB").arg((bytes + 512) / 1024);
    }
    return QString("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

// The Mark column and any unknown column sort by number, which is file order.
SortColumn SortColumnOf(int column) {
    switch (column) {
        case MessageColumnsModel::kDate:
            return SortColumn::Date;
        case MessageColumnsModel::kSender:
            return SortColumn::Sender;
        case MessageColumnsModel::kSubject:
            return SortColumn::Subject;
        case MessageColumnsModel::kSize:
            return SortColumn::Size;
        default:
            return SortColumn::Number;
    }
}

// Only this order keeps row i as message i, which lets new mail be appended as rows without
// arranging again.
bool IsFileOrder(const OrderSettings& settings) {
    return settings.column == SortColumn::Number && !settings.descending && !settings.threads;
}

}  // namespace

// The columns model follows the file-order model: a reset, new lines and changed marks there each
// reach a handler here. TakeReset builds the first arrangement.
MessageColumnsModel::MessageColumnsModel(const MailFile& mailFile, MessageListModel& lines,
                                         QObject* parent)
    : QAbstractTableModel(parent), m_mailFile(mailFile), m_lines(lines) {
    connect(&m_lines, &QAbstractItemModel::modelReset, this, &MessageColumnsModel::TakeReset);
    connect(&m_lines, &QAbstractItemModel::rowsInserted, this,
            &MessageColumnsModel::TakeInsertedLines);
    connect(&m_lines, &QAbstractItemModel::dataChanged, this,
            &MessageColumnsModel::TakeChangedLines);
    TakeReset();
}

int MessageColumnsModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no row has children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.messages.size());
}

int MessageColumnsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

size_t MessageColumnsModel::MessageAt(int row) const {
    // at() throws for a row outside those shown.
    return m_rows.messages.at(static_cast<size_t>(row));
}

std::optional<int> MessageColumnsModel::RowOf(size_t message) const {
    // -1 marks a message not shown, whether it is filtered out or folded away.
    if (message >= m_rowOf.size() || m_rowOf[message] < 0) {
        return std::nullopt;
    }
    return m_rowOf[message];
}

// An unparsed date is shown as its raw text on one line. A date today shows "HH:mm", one in this
// year "d MMM", others add the year; the C locale keeps the month names the same under any locale.
QString MessageColumnsModel::ShortDate(std::string_view date, const QDateTime& now) {
    const std::optional<int64_t> seconds = ParseMailDate(date);
    if (!seconds) {
        return OneLine(std::string(SkipBlanks(date)));
    }
    const QDateTime when = QDateTime::fromSecsSinceEpoch(*seconds).toLocalTime();
    const QLocale c = QLocale::c();
    if (when.date() == now.date()) {
        return c.toString(when, "HH:mm");
    }
    return c.toString(when, when.date().year() == now.date().year() ? "d MMM" : "d MMM yyyy");
}

QString MessageColumnsModel::SenderOf(size_t message) const {
    const MailMsg& msg = m_mailFile.MessageAt(message);
    QString name = OneLine(ReadableDisplayName(msg.From()));
    // A display name written in quotes loses the outer pair; an empty name falls back to the angle
    // address.
    if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) {
        name = name.mid(1, name.size() - 2);
    }
    return name.isEmpty() ? OneLine(AngleAddress(msg.From())) : name;
}

QString MessageColumnsModel::SubjectOf(size_t message) const {
    // Subjects are cached by message number: reading a folded one can mean reading the file.
    if (const auto cached = m_subjects.constFind(message); cached != m_subjects.constEnd()) {
        return *cached;
    }
    const MailMsg& msg = m_mailFile.MessageAt(message);
    const std::string_view firstLine = SkipBlanks(msg.Subject());
    std::string subject(firstLine);
    // The thread fields, once read, hold the whole folded subject; otherwise the header block is
    // read again from the file.
    if (const std::string* folded = m_order.FoldedSubject(message)) {
        subject = *folded;
    } else if (m_mailFile.Path() != kUntitled) {
        // The scan keeps a subject's first line: the rest of a folded one is read for the
        // rows drawn.
        MessageBytesReader reader(m_mailFile.Path(), m_mailFile.ScannedIdentity());
        if (const std::optional<std::string_view> block = reader.HeaderBlock(msg)) {
            const ThreadFields fields = ParseThreadFields(*block);
            // The parsed subject is taken only when it extends the scanned first line; otherwise
            // the first line stands.
            if (fields.hasSubject && fields.subject.size() > firstLine.size() &&
                std::string_view(fields.subject).starts_with(firstLine)) {
                subject = fields.subject;
            }
        }
    }
    // Past 20000 entries the whole cache is dropped, which bounds its size; the lookups that
    // follow fill it again.
    if (m_subjects.size() > 20000) {
        m_subjects.clear();
    }
    return m_subjects[message] = OneLine(ReadableSubject(subject));
}

QVariant MessageColumnsModel::data(const QModelIndex& index, int role) const {
    // Answers nothing for a row whose message number is not below the file's current count.
    if (!index.isValid() || static_cast<size_t>(index.row()) >= m_rows.messages.size() ||
        m_mailFile.Count() <= m_rows.messages[static_cast<size_t>(index.row())]) {
        return {};
    }
    const size_t message = MessageAt(index.row());
    const MailMsg& msg = m_mailFile.MessageAt(message);
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case kNumber:
                    // One-based, as people count.
                    return QString::number(message + 1);
                case kMarks:
                    // "N" for unread and "D" for deleted, so a deleted unread message shows "ND".
                    return QString(msg.isRead ? "" : "N") + (msg.isDeleted ? "D" : "");
                case kDate:
                    // Read at each call, so "today" follows the clock.
                    return ShortDate(msg.Date(), QDateTime::currentDateTime());
                case kSender:
                    return SenderOf(message);
                case kSubject:
                    return SubjectCell(index.row());
                case kSize:
                    return SizeText(msg.size);
                default:
                    return {};
            }
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == kNumber || index.column() == kSize) {
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            }
            return {};
        case Qt::FontRole:
            // Unread rows are bold; eventFilter measures the fold mark the same way.
            if (!msg.isRead) {
                QFont bold = QApplication::font();
                bold.setBold(true);
                return bold;
            }
            return {};
        case Qt::ForegroundRole:
            // Deleted messages are drawn in the disabled text colour.
            if (msg.isDeleted) {
                return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
            }
            return {};
        case Qt::ToolTipRole: {
            // The date with its time in local time, whatever the year.
            QString date = OneLine(std::string(SkipBlanks(msg.Date())));
            // The raw date stays when it cannot be parsed; otherwise it shows the weekday and the
            // year always.
            if (const std::optional<int64_t> seconds = ParseMailDate(msg.Date())) {
                date = QLocale::c().toString(QDateTime::fromSecsSinceEpoch(*seconds).toLocalTime(),
                                             "ddd d MMM yyyy HH:mm");
            }
            return SubjectOf(message) + "\n" + OneLine(std::string(SkipBlanks(msg.From()))) + "\n" +
                   date;
        }
        default:
            return {};
    }
}

QVariant MessageColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // The titles follow the order of the column constants; sections outside them answer nothing.
    static const char* const kTitles[] = {"No.", "Mark", "Date", "From", "Subject", "Size"};
    return section >= 0 && section < kColumnCount ? QString(kTitles[section]) : QVariant();
}

// The header calls this on a click; only the settings change, and Rearrange builds the new rows.
void MessageColumnsModel::sort(int column, Qt::SortOrder order) {
    m_settings.column = SortColumnOf(column);
    m_settings.descending = order == Qt::DescendingOrder;
    Rearrange();
}

bool MessageColumnsModel::SetThreaded(bool threaded, const OrderProgress& progress) {
    // Work ahead is stopped first and its keys taken back, so m_order can be read here.
    StopPreparing();
    bool read = true;
    if (threaded && !m_order.HasThreadFields(m_mailFile.Count())) {
        // The fields are read once for the current count; false from the read is passed on, yet
        // the view switches anyway.
        read = m_order.ReadThreadFields(m_mailFile, progress);
    }
    m_settings.threads = threaded;
    Rearrange();
    return read;
}

void MessageColumnsModel::SetFilter(const QString& text) {
    // The same text leaves the rows as they are.
    if (text == m_filter) {
        return;
    }
    m_filter = text;
    Rearrange();
}

void MessageColumnsModel::SetSearchResult(std::vector<char> found) {
    // One entry per message, non-zero where the search found it.
    m_searchFound = std::move(found);
    Rearrange();
}

void MessageColumnsModel::ClearSearch() {
    // Rearranges only when a result was shown.
    if (m_searchFound) {
        m_searchFound.reset();
        Rearrange();
    }
}

bool MessageColumnsModel::HasReplies(int row) const {
    // Only in thread view. The row has replies when the next arranged row lies before its reply
    // end: full row 4 with reply end 7 has rows 5 and 6 as replies.
    if (m_full.depths.empty() || row < 0 || static_cast<size_t>(row) >= m_fullRow.size()) {
        return false;
    }
    const uint32_t full = m_fullRow[static_cast<size_t>(row)];
    return m_replyEnd[full] > full + 1;
}

bool MessageColumnsModel::IsCollapsed(int row) const {
    // Fold marks are kept by message, so a fold survives a new sort or filter.
    return HasReplies(row) && m_collapsed[MessageAt(row)] != 0;
}

size_t MessageColumnsModel::DepthAt(int row) const {
    return m_rows.depths.empty() ? 0 : m_rows.depths.at(static_cast<size_t>(row));
}

void MessageColumnsModel::SetCollapsed(int row, bool collapsed) {
    // Rows without replies, or already in the wanted state, change nothing and send no layout
    // change.
    if (HasReplies(row) && (m_collapsed[MessageAt(row)] != 0) != collapsed) {
        m_collapsed[MessageAt(row)] = collapsed ? 1 : 0;
        Refold();
    }
}

void MessageColumnsModel::ExpandAll() {
    // Every message gets the mark, with or without replies; HasReplies decides where it has an
    // effect.
    m_collapsed.assign(m_mailFile.Count(), 0);
    Refold();
}

void MessageColumnsModel::CollapseAll() {
    m_collapsed.assign(m_mailFile.Count(), 1);
    Refold();
}

void MessageColumnsModel::Reveal(size_t message) {
    // Nothing to do for a message already shown, or outside thread view.
    if (RowOf(message) || m_full.depths.empty()) {
        return;
    }
    if (message >= m_fullRowOf.size() || m_fullRowOf[message] < 0) {
        return;  // filtered out
    }
    // Up through the rows before it: each one less deep is a message it answers.
    size_t full = static_cast<size_t>(m_fullRowOf[message]);
    uint32_t depth = m_full.depths[full];
    while (full > 0 && depth > 0) {
        --full;
        if (m_full.depths[full] < depth) {
            depth = m_full.depths[full];
            // Each ancestor is unfolded: for depths 0, 1, 2 above a depth 2 message, the depth 1
            // and depth 0 rows open.
            m_collapsed[m_full.messages[full]] = 0;
        }
    }
    Refold();
}

// Moves through every arranged row, folded ones included: a message in full row 5 with step -1
// gives the message in full row 4. Answers nothing past either end or for a message not arranged.
std::optional<size_t> MessageColumnsModel::Step(size_t message, int step) const {
    if (message >= m_fullRowOf.size() || m_fullRowOf[message] < 0) {
        return std::nullopt;
    }
    const long long next = static_cast<long long>(m_fullRowOf[message]) + step;
    if (next < 0 || next >= static_cast<long long>(m_full.messages.size())) {
        return std::nullopt;
    }
    return m_full.messages[static_cast<size_t>(next)];
}

std::optional<int> MessageColumnsModel::ParentRow(int row) const {
    if (m_full.depths.empty() || row < 0 || static_cast<size_t>(row) >= m_fullRow.size()) {
        return std::nullopt;
    }
    size_t full = m_fullRow[static_cast<size_t>(row)];
    const uint32_t depth = m_full.depths[full];
    // The nearest row above that is less deep is the parent; RowOf answers nothing when that
    // message is not shown.
    while (full > 0 && depth > 0) {
        --full;
        if (m_full.depths[full] < depth) {
            return RowOf(m_full.messages[full]);
        }
    }
    return std::nullopt;
}

QString MessageColumnsModel::FoldMarkText(int row) const {
    if (!HasReplies(row)) {
        return {};
    }
    // Two blanks for each level past the first, up to kIndentCap: depth 3 gives four blanks, and
    // depths 0 and 1 none. Then one character for folded and another for open.
    const size_t depth = std::min(DepthAt(row), kIndentCap);
    return QString(depth == 0 ? 0 : static_cast<int>(depth * 2 - 2), ' ') +
           QChar(IsCollapsed(row) ? 0x25b8 : 0x25be);
}

QString MessageColumnsModel::SubjectCell(int row) const {
    const size_t message = MessageAt(row);
    if (m_rows.depths.empty()) {
        return SubjectOf(message);
    }
    const size_t depth = DepthAt(row);
    QString text = FoldMarkText(row);
    if (text.isEmpty() && depth > 0) {
        // A reply without replies of its own gets another character at the same indent.
        text = QString(static_cast<int>(std::min(depth, kIndentCap) * 2 - 2), ' ') + QChar(0x21b3);
    }
    if (!text.isEmpty()) {
        text += ' ';
    }
    // Deeper than the indent goes: the depth itself tells where the row belongs.
    if (depth > kIndentCap) {
        text += QString("[%1] ").arg(depth);
    }
    // The duplicate flags are filled only in thread view.
    if (message < m_duplicates.size() && m_duplicates[message]) {
        text += "[duplicate] ";
    }
    text += SubjectOf(message);
    if (IsCollapsed(row)) {
        const uint32_t first = m_fullRow[static_cast<size_t>(row)];
        const uint32_t end = m_replyEnd[first];
        size_t unread = 0;
        // The count covers the message itself and all its replies: full rows 10 to 14 with two
        // unread give " (4, 2 unread)".
        for (uint32_t r = first; r < end; ++r) {
            unread += m_mailFile.MessageAt(m_full.messages[r]).isRead ? 0 : 1;
        }
        text += unread > 0 ? QString(" (%1, %2 unread)").arg(end - first).arg(unread)
                           : QString(" (%1)").arg(end - first);
    }
    return text;
}

// A stack of open rows gives each row its reply end in one pass. Depths 0, 1, 2, 1, 0 give the
// ends 4, 3, 3, 4, 5; rows still open at the end keep the row count.
void MessageColumnsModel::IndexFull() {
    const size_t rows = m_full.messages.size();
    m_replyEnd.clear();
    if (!m_full.depths.empty()) {
        // A row's replies are the rows after it that are deeper, up to the first that is not.
        m_replyEnd.assign(rows, static_cast<uint32_t>(rows));
        std::vector<uint32_t> open;
        for (uint32_t r = 0; r < rows; ++r) {
            while (!open.empty() && m_full.depths[open.back()] >= m_full.depths[r]) {
                m_replyEnd[open.back()] = r;
                open.pop_back();
            }
            open.push_back(r);
        }
    }
    // Messages filtered out keep -1.
    m_fullRowOf.assign(m_mailFile.Count(), -1);
    for (size_t row = 0; row < rows; ++row) {
        m_fullRowOf[m_full.messages[row]] = static_cast<int>(row);
    }
}

void MessageColumnsModel::ShowUnfolded() {
    const size_t rows = m_full.messages.size();
    // Resizing keeps the fold marks already set, and new messages start open.
    m_collapsed.resize(m_mailFile.Count(), 0);
    m_rows.messages.clear();
    m_rows.depths.clear();
    m_fullRow.clear();
    m_rows.messages.reserve(rows);
    m_fullRow.reserve(rows);
    for (uint32_t r = 0; r < rows;) {
        m_rows.messages.push_back(m_full.messages[r]);
        if (!m_full.depths.empty()) {
            m_rows.depths.push_back(m_full.depths[r]);
        }
        m_fullRow.push_back(r);
        const bool folded = !m_full.depths.empty() && m_collapsed[m_full.messages[r]] != 0;
        // A folded row skips past its replies to its reply end.
        r = folded ? m_replyEnd[r] : r + 1;
    }
    m_rowOf.assign(m_mailFile.Count(), -1);
    for (size_t row = 0; row < m_rows.messages.size(); ++row) {
        m_rowOf[m_rows.messages[row]] = static_cast<int>(row);
    }
}

void MessageColumnsModel::PrepareFilter() {
    // Keys are taken back from any work ahead, so the filter's texts are gathered here before
    // PrepareAhead hands the keys on again.
    StopPreparing();
    m_listFilter.Matches(m_mailFile, "");
    PrepareAhead();
}

void MessageColumnsModel::PrepareAhead() {
    const size_t count = m_mailFile.Count();
    // Work ahead starts at most once at a time. It does not start after a failure until
    // ForgetKeys, for an empty or untitled file, or while the callback says no.
    if (m_preparation.Running() || m_preparationFailed || !m_mailFile.HasArray() || count == 0 ||
        m_mailFile.Path() == kUntitled || !m_mayPrepare()) {
        return;
    }
    // The keys move into the work and the members are reset, so they hold nothing the work also
    // uses.
    ListPreparation::Keys keys{std::move(m_order), std::move(m_listFilter)};
    m_order.Reset();
    m_listFilter.Reset();
    // Keys already complete for this count come straight back and no work starts.
    if (ListPreparation::Complete(keys, count)) {
        m_order = std::move(keys.order);
        m_listFilter = std::move(keys.filter);
        return;
    }
    m_preparedCount = count;
    // The count is recorded so TakeKeysBack can tell whether records changed under the work. The
    // end is posted as a queued call, so TakePreparedKeys runs in the model's thread from the
    // event loop.
    m_preparation.Start(m_mailFile, count, std::move(keys), [this] {
        QMetaObject::invokeMethod(this, &MessageColumnsModel::TakePreparedKeys,
                                  Qt::QueuedConnection);
    });
}

void MessageColumnsModel::StopPreparing() {
    TakeKeysBack(true);
}

// With keep false, or with a count that changed, the work's keys are dropped and the members stay
// reset. A failed run is recorded and blocks PrepareAhead.
void MessageColumnsModel::TakeKeysBack(bool keep) {
    if (!m_preparation.Running()) {
        return;
    }
    ListPreparation::Keys keys = m_preparation.Stop();
    m_preparationFailed = m_preparation.LastOutcome() == ListPreparation::Outcome::Failed;
    // Keys of records that changed under the work would belong to other messages.
    if (keep && m_mailFile.Count() == m_preparedCount) {
        m_order = std::move(keys.order);
        m_listFilter = std::move(keys.filter);
    }
}

void MessageColumnsModel::TakePreparedKeys() {
    // The queued call can come after the work was already stopped by another path; then it does
    // nothing.
    if (m_preparation.Running() && m_preparation.Ended()) {
        TakeKeysBack(true);
    }
}

// Everything read for the records goes, and a failed run no longer blocks preparing ahead.
void MessageColumnsModel::ForgetKeys() {
    TakeKeysBack(false);
    m_order.Reset();
    m_listFilter.Reset();
    m_subjects.clear();
    m_preparationFailed = false;
}

void MessageColumnsModel::LastMessageGrew() {
    ForgetKeys();
    // Rearranges only when no messages came since the last arrangement.
    if (m_mailFile.Count() == m_count) {
        Rearrange();
    }
}

Arrangement MessageColumnsModel::Arranged() {
    StopPreparing();
    const size_t count = m_mailFile.Count();
    // m_count is the count this arrangement covers; TakeInsertedLines compares with it.
    m_count = count;
    if (m_settings.threads && !m_order.HasThreadFields(count)) {
        // New mail, or a file read anew: a few messages, or the cost the thread view has.
        m_order.ReadThreadFields(m_mailFile);
    }
    std::vector<char> shown;
    bool filtered = false;
    if (!m_filter.isEmpty()) {
        shown = m_listFilter.Matches(m_mailFile, m_filter.toStdString());
        filtered = true;
    }
    if (m_searchFound) {
        std::vector<char> found = *m_searchFound;
        found.resize(count, 0);  // mail that came after the search was not searched
        if (filtered) {
            for (size_t i = 0; i < count; ++i) {
                // A message shows when it matches the filter or the search found it: a filter
                // match on message 3 and a find in message 7 show both.
                shown[i] = shown[i] || found[i];
            }
        } else {
            shown = std::move(found);
        }
        filtered = true;
    }
    // A null filter means every message is arranged.
    Arrangement rows = m_order.Arrange(m_mailFile, m_settings, filtered ? &shown : nullptr);
    if (m_settings.threads) {
        m_duplicates = m_order.Duplicates();
    } else {
        m_duplicates.clear();
    }
    return rows;
}

void MessageColumnsModel::Rearrange() {
    // Arrange, index the reply ends, show the unfolded rows, then start work ahead with the keys
    // Arranged left behind.
    m_full = Arranged();
    IndexFull();
    Refold();
    PrepareAhead();
}

void MessageColumnsModel::Refold() {
    emit layoutAboutToBeChanged();
    // Persistent indexes, those of the selection and the current row, are saved as message numbers
    // and put on those messages' new rows. Messages now hidden get an invalid index.
    const QModelIndexList before = persistentIndexList();
    std::vector<size_t> messages;
    messages.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& index : before) {
        messages.push_back(MessageAt(index.row()));
    }
    ShowUnfolded();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const std::optional<int> row = RowOf(messages[static_cast<size_t>(i)]);
        after.push_back(row ? index(*row, before[i].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
    emit Rearranged();
}

void MessageColumnsModel::TakeReset() {
    // A reset renumbers the records, so everything kept by message number goes, fold marks
    // included. The reset itself drops persistent indexes, so no Refold is needed.
    beginResetModel();
    // Indexes of the records changed: keys, found messages and read subjects go.
    ForgetKeys();
    m_searchFound.reset();
    m_subjects.clear();
    m_collapsed.clear();
    m_full = Arranged();
    IndexFull();
    ShowUnfolded();
    endResetModel();
    emit Rearranged();
    PrepareAhead();
}

void MessageColumnsModel::TakeInsertedLines() {
    const size_t count = m_mailFile.Count();
    // A count that did not grow changes nothing.
    if (count <= m_count) {
        return;
    }
    // The work was stopped before the mail was taken in; were it not, its keys would not be
    // those of these records.
    TakeKeysBack(false);
    // In file order with no filter or search, each new message becomes a row at the end with row =
    // full row = message number.
    if (IsFileOrder(m_settings) && m_filter.isEmpty() && !m_searchFound) {
        beginInsertRows(QModelIndex(), static_cast<int>(m_count), static_cast<int>(count - 1));
        for (size_t i = m_count; i < count; ++i) {
            m_full.messages.push_back(static_cast<uint32_t>(i));
            m_rows.messages.push_back(static_cast<uint32_t>(i));
            m_fullRow.push_back(static_cast<uint32_t>(i));
        }
        m_collapsed.resize(count, 0);
        m_fullRowOf.resize(count);
        for (size_t i = m_count; i < count; ++i) {
            m_fullRowOf[i] = static_cast<int>(i);
        }
        m_rowOf.resize(count);
        for (size_t i = m_count; i < count; ++i) {
            m_rowOf[i] = static_cast<int>(i);
        }
        m_count = count;
        endInsertRows();
        emit Rearranged();
        PrepareAhead();
        return;
    }
    // Any other order could place the new messages anywhere, so the rows are arranged anew.
    Rearrange();
}

void MessageColumnsModel::TakeChangedLines(const QModelIndex& first, const QModelIndex& last) {
    if (m_rows.messages.empty()) {
        return;
    }
    // The lines model is in file order, so its rows are message numbers, mapped here to rows
    // through RowOf.
    const size_t from = static_cast<size_t>(first.row());
    const size_t to = static_cast<size_t>(last.row());
    // The tree view measures every row of a changed range again, which for a selection spread
    // over a large list costs more than the command: many rows are only drawn anew.
    if (to - from >= 256) {
        emit ManyRowsChanged();
        return;
    }
    // Each message shown gets a change of its own row; hidden ones are skipped.
    for (size_t message = from; message <= to; ++message) {
        if (const std::optional<int> row = RowOf(message)) {
            emit dataChanged(index(*row, 0), index(*row, kColumnCount - 1));
        }
    }
}

}  // namespace tolva
