// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCompleter>
#include <QStringList>

namespace tolva {

class MailFile;
class ToList;

// Completes the address being typed after the last comma of a recipients field, from the
// alias names and the address book, most used first; any part of a name or address matches.
class AddressCompleter : public QCompleter {
    Q_OBJECT
  public:
    explicit AddressCompleter(const QStringList& candidates, QObject* parent = nullptr);

    // The alias names and the address book (the sent-mail file's new mail read into it first).
    static QStringList Candidates();

    QStringList splitPath(const QString& path) const override;
    QString pathFromIndex(const QModelIndex& index) const override;
};

// Notes the senders of the messages of a mail file the user opened in the address book.
void NoteSendersOf(const MailFile& file);
// Notes the recipients of a message just sent (unless its copy in the sent-mail file will be).
void NoteRecipientsOf(const ToList& toList);

}  // namespace tolva
