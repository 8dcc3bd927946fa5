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
    if (bytes < 1024) {
        return QString("%1 B").arg(bytes);
    }
    if (bytes < 1024 * 1024) {
        return QString("%1 KB").arg((bytes + 512) / 1024);
    }
    return QString("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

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

bool IsFileOrder(const OrderSettings& settings) {
    return settings.column == SortColumn::Number && !settings.descending && !settings.threads;
}

}  // namespace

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
    return parent.isValid() ? 0 : static_cast<int>(m_rows.messages.size());
}

int MessageColumnsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

size_t MessageColumnsModel::MessageAt(int row) const {
    return m_rows.messages.at(static_cast<size_t>(row));
}

std::optional<int> MessageColumnsModel::RowOf(size_t message) const {
    if (message >= m_rowOf.size() || m_rowOf[message] < 0) {
        return std::nullopt;
    }
    return m_rowOf[message];
}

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
    if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) {
        name = name.mid(1, name.size() - 2);
    }
    return name.isEmpty() ? OneLine(AngleAddress(msg.From())) : name;
}

QString MessageColumnsModel::SubjectOf(size_t message) const {
    if (const auto cached = m_subjects.constFind(message); cached != m_subjects.constEnd()) {
        return *cached;
    }
    const MailMsg& msg = m_mailFile.MessageAt(message);
    const std::string_view firstLine = SkipBlanks(msg.Subject());
    std::string subject(firstLine);
    if (const std::string* folded = m_order.FoldedSubject(message)) {
        subject = *folded;
    } else if (m_mailFile.Path() != kUntitled) {
        // The scan keeps a subject's first line: the rest of a folded one is read for the
        // rows drawn.
        MessageBytesReader reader(m_mailFile.Path(), m_mailFile.ScannedIdentity());
        if (const std::optional<std::string_view> block = reader.HeaderBlock(msg)) {
            const ThreadFields fields = ParseThreadFields(*block);
            if (fields.hasSubject && fields.subject.size() > firstLine.size() &&
                std::string_view(fields.subject).starts_with(firstLine)) {
                subject = fields.subject;
            }
        }
    }
    if (m_subjects.size() > 20000) {
        m_subjects.clear();
    }
    return m_subjects[message] = OneLine(ReadableSubject(subject));
}

QVariant MessageColumnsModel::data(const QModelIndex& index, int role) const {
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
                    return QString::number(message + 1);
                case kMarks:
                    return QString(msg.isRead ? "" : "N") + (msg.isDeleted ? "D" : "");
                case kDate:
                    return ShortDate(msg.Date(), QDateTime::currentDateTime());
                case kSender:
                    return SenderOf(message);
                case kSubject: {
                    const size_t row = static_cast<size_t>(index.row());
                    const int depth =
                        m_rows.depths.empty() ? 0 : std::min<int>(m_rows.depths[row], 12);
                    return depth == 0 ? SubjectOf(message)
                                      : QString(depth * 2 - 2, ' ') + QChar(0x21b3) + ' ' +
                                            SubjectOf(message);
                }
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
            if (!msg.isRead) {
                QFont bold = QApplication::font();
                bold.setBold(true);
                return bold;
            }
            return {};
        case Qt::ForegroundRole:
            if (msg.isDeleted) {
                return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
            }
            return {};
        case Qt::ToolTipRole:
            return SubjectOf(message) + "\n" + OneLine(std::string(SkipBlanks(msg.From()))) + "\n" +
                   OneLine(std::string(SkipBlanks(msg.Date())));
        default:
            return {};
    }
}

QVariant MessageColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    static const char* const kTitles[] = {"No.", "Mark", "Date", "From", "Subject", "Size"};
    return section >= 0 && section < kColumnCount ? QString(kTitles[section]) : QVariant();
}

void MessageColumnsModel::sort(int column, Qt::SortOrder order) {
    m_settings.column = SortColumnOf(column);
    m_settings.descending = order == Qt::DescendingOrder;
    Rearrange();
}

bool MessageColumnsModel::SetThreaded(bool threaded, const OrderProgress& progress) {
    bool read = true;
    if (threaded && !m_order.HasThreadFields(m_mailFile.Count())) {
        read = m_order.ReadThreadFields(m_mailFile, progress);
    }
    m_settings.threads = threaded;
    Rearrange();
    return read;
}

void MessageColumnsModel::SetFilter(const QString& text) {
    if (text == m_filter) {
        return;
    }
    m_filter = text;
    Rearrange();
}

void MessageColumnsModel::SetSearchResult(std::vector<char> found) {
    m_searchFound = std::move(found);
    Rearrange();
}

void MessageColumnsModel::ClearSearch() {
    if (m_searchFound) {
        m_searchFound.reset();
        Rearrange();
    }
}

Arrangement MessageColumnsModel::Arranged() {
    const size_t count = m_mailFile.Count();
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
                shown[i] = shown[i] || found[i];
            }
        } else {
            shown = std::move(found);
        }
        filtered = true;
    }
    Arrangement rows = m_order.Arrange(m_mailFile, m_settings, filtered ? &shown : nullptr);
    m_rowOf.assign(count, -1);
    for (size_t row = 0; row < rows.messages.size(); ++row) {
        m_rowOf[rows.messages[row]] = static_cast<int>(row);
    }
    return rows;
}

void MessageColumnsModel::Rearrange() {
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<size_t> messages;
    messages.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& index : before) {
        messages.push_back(MessageAt(index.row()));
    }
    m_rows = Arranged();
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
    beginResetModel();
    // Indexes of the records changed: keys, found messages and read subjects go.
    m_order.Reset();
    m_listFilter.Reset();
    m_searchFound.reset();
    m_subjects.clear();
    m_rows = Arranged();
    endResetModel();
    emit Rearranged();
}

void MessageColumnsModel::TakeInsertedLines() {
    const size_t count = m_mailFile.Count();
    if (count <= m_count) {
        return;
    }
    if (IsFileOrder(m_settings) && m_filter.isEmpty() && !m_searchFound) {
        beginInsertRows(QModelIndex(), static_cast<int>(m_count), static_cast<int>(count - 1));
        for (size_t i = m_count; i < count; ++i) {
            m_rows.messages.push_back(static_cast<uint32_t>(i));
        }
        m_rowOf.resize(count);
        for (size_t i = m_count; i < count; ++i) {
            m_rowOf[i] = static_cast<int>(i);
        }
        m_count = count;
        endInsertRows();
        emit Rearranged();
        return;
    }
    Rearrange();
}

void MessageColumnsModel::TakeChangedLines(const QModelIndex& first, const QModelIndex& last) {
    if (m_rows.messages.empty()) {
        return;
    }
    const size_t from = static_cast<size_t>(first.row());
    const size_t to = static_cast<size_t>(last.row());
    // The tree view measures every row of a changed range again, which for a selection spread
    // over a large list costs more than the command: many rows are only drawn anew.
    if (to - from >= 256) {
        emit ManyRowsChanged();
        return;
    }
    for (size_t message = from; message <= to; ++message) {
        if (const std::optional<int> row = RowOf(message)) {
            emit dataChanged(index(*row, 0), index(*row, kColumnCount - 1));
        }
    }
}

}  // namespace tolva
