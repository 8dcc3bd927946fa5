// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <functional>
#include <optional>
#include <vector>

#include "listing/ListPreparation.h"
#include "listing/MessageOrder.h"
#include "listing/MessageSearch.h"

namespace tolva {

class MailFile;
class MessageListModel;

// The list as the window shows it: one row a message in columns, in the order chosen (sorted,
// threaded) and less what a filter or a text search leaves out. Rows are mapped to message
// indexes here and nowhere else. Follows the line model of the file (new mail, redrawn lines,
// a file read anew).
class MessageColumnsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { kNumber, kMarks, kDate, kSender, kSubject, kSize, kColumnCount };

    MessageColumnsModel(const MailFile& mailFile, MessageListModel& lines,
                        QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    // The message a row shows, and the row of a message (nullopt when filtered out).
    size_t MessageAt(int row) const;
    std::optional<int> RowOf(size_t message) const;

    bool Threaded() const { return m_settings.threads; }
    // Threads need the Message-Id and reference fields, read from the file on first use;
    // false when they could not be read (the threads then go by subject alone).
    bool SetThreaded(bool threaded, const OrderProgress& progress = {});

    // Shows only messages whose sender or subject holds text.
    void SetFilter(const QString& text);
    const QString& Filter() const { return m_filter; }
    // Gathers the texts the filter looks at, ahead of the first keystroke.
    void PrepareFilter();

    // The keys of the first sort, thread view and filter keystroke are made in the background
    // while the list is looked at. The records must not be replaced or added to meanwhile:
    // whoever does it (opening, saving, new mail, closing) calls StopPreparing first; the list
    // takes the keys back itself whenever it needs them. PrepareAhead starts the work for what
    // is still missing, when mayPrepare (set by the window) allows it.
    void PrepareAhead();
    void StopPreparing();
    bool Preparing() const { return m_preparation.Running(); }
    void SetMayPrepare(std::function<bool()> mayPrepare) { m_mayPrepare = std::move(mayPrepare); }
    // The last message grew (its delivery was still being written when it was read): the keys
    // are made again, and the rows arranged anew unless messages were added too (then they are
    // when the lines come in).
    void LastMessageGrew();
    // Shows only the messages found (one flag a message) and those the filter keeps, until
    // ClearSearch; found is dropped when the file is read anew.
    void SetSearchResult(std::vector<char> found);
    void ClearSearch();
    bool Searching() const { return m_searchFound.has_value(); }

    // Threads fold: a message with replies below it shows them or hides them. The rows of
    // hidden messages are no rows at all; the folds stay while the list is arranged anew.
    bool HasReplies(int row) const;
    bool IsCollapsed(int row) const;
    // The thread depth of a row (0 unless threaded), whatever the indent drawn.
    size_t DepthAt(int row) const;
    void SetCollapsed(int row, bool collapsed);
    void ExpandAll();
    void CollapseAll();
    // Opens the folds that hide message, so that it has a row.
    void Reveal(size_t message);
    // The message step (1 or -1) messages on from message in the list's order, folded
    // replies included, filtered ones not; nullopt past either end.
    std::optional<size_t> Step(size_t message, int step) const;
    // The row of the message a reply at row answers (nullopt for a thread's first).
    std::optional<int> ParentRow(int row) const;
    // The start of the subject text up to the end of the fold mark; empty when row has none.
    QString FoldMarkText(int row) const;
    // Rows no deeper than this are indented one step a level, deeper ones no further.
    static constexpr size_t kIndentCap = 12;

    // The date column's text for a Date header at a moment: the time today, day and month
    // this year, with the year before; the text itself when it is no date.
    static QString ShortDate(std::string_view date, const QDateTime& now);

  signals:
    // The rows were put in another order or filtered anew.
    void Rearranged();
    // The marks of many messages changed: the rows are to be drawn again (no dataChanged).
    void ManyRowsChanged();

  private:
    void TakeReset();
    void TakeInsertedLines();
    void TakeChangedLines(const QModelIndex& first, const QModelIndex& last);
    // Arranges the rows again; keeps the selection and the current row.
    void Rearrange();
    // Makes the rows shown from the whole arrangement and the folds; keeps the selection and
    // the current row.
    void Refold();
    Arrangement Arranged();
    // Where each message and the end of each row's replies are in m_full, once it is made.
    void IndexFull();
    // The rows shown, from m_full less the folded replies.
    void ShowUnfolded();
    QString SubjectCell(int row) const;
    QString SubjectOf(size_t message) const;
    QString SenderOf(size_t message) const;
    // Ends the background work and takes its keys; dropped when the records changed under it.
    void TakeKeysBack(bool keep);
    // The background work ended of itself.
    void TakePreparedKeys();
    // Drops every key, those the background work is making included.
    void ForgetKeys();

    const MailFile& m_mailFile;
    MessageListModel& m_lines;
    MessageOrder m_order;
    ListFilter m_listFilter;
    OrderSettings m_settings;
    QString m_filter;
    std::optional<std::vector<char>> m_searchFound;
    Arrangement m_full;                // every message arranged, folded ones too
    std::vector<uint32_t> m_replyEnd;  // a row of m_full: one past the last of its replies
    std::vector<char> m_collapsed;     // a message: its replies are folded away
    Arrangement m_rows;                // the rows shown
    std::vector<uint32_t> m_fullRow;   // a row shown: its row of m_full
    std::vector<int> m_fullRowOf;      // a message: its row of m_full, -1: filtered out
    std::vector<int> m_rowOf;          // -1: not shown
    std::vector<char> m_duplicates;    // a message: an earlier one has its Message-Id (threads)
    ListPreparation m_preparation;     // holds m_order's and m_listFilter's keys while it runs
    size_t m_preparedCount = 0;        // the messages it makes keys for
    bool m_preparationFailed = false;  // the file could not be read: not again for these records
    std::function<bool()> m_mayPrepare = [] { return true; };
    size_t m_count = 0;  // messages of the file arranged
    // Subjects read whole from the file for rows drawn (the records keep a first line only).
    mutable QHash<size_t, QString> m_subjects;
};

}  // namespace tolva
