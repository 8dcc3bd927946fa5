// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/compose/AddressCompleter.h"

#include <QLineEdit>
#include <QStringListModel>
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mailstore/MailFile.h"
#include "outgoing/AddressBook.h"
#include "outgoing/AliasFileReader.h"
#include "outgoing/SentMailCopy.h"
#include "outgoing/ToList.h"
#include "platform/File.h"

namespace tolva {

namespace {

// The book as stored, with the mail added to the sent-mail file since the last look.
AddressBook LoadedBook(const std::string& path) {
    AddressBook book;
    book.Load(path);
    const std::string sent = SentMailCopy::Path();
    // When the sent-mail file's path has changed, the offset read so far belongs to another file,
    // so reading starts again from its beginning.
    if (sent != book.sentFile) {
        book.sentFile = sent;
        book.sentRead = 0;
    }
    File file = File::OpenReadNonBlocking(sent);
    // A file that cannot be opened gives -1, and the import is skipped.
    const int64_t size = file.IsOpen() ? file.Size() : -1;
    if (size >= 0 && static_cast<uint64_t>(size) != book.sentRead) {
        // sentRead is how far the file has been read. A file now shorter than that is read again
        // from 0. For example, sentRead 5000 and size 3000 give from 0, while size 8000 gives from
        // 5000. The book is stored only when the size differs.
        const uint64_t from = static_cast<uint64_t>(size) < book.sentRead ? 0 : book.sentRead;
        book.sentRead = book.ImportSentFile(sent, from);
        (void)book.Store(path);
    }
    return book;
}

}  // namespace

AddressCompleter::AddressCompleter(const QStringList& candidates, QObject* parent)
    : QCompleter(new QStringListModel(candidates), parent) {
    // The model is created without a parent. Reparenting it to the completer ties its lifetime to
    // the completer.
    model()->setParent(this);
    setCaseSensitivity(Qt::CaseInsensitive);
    setFilterMode(Qt::MatchContains);
    setCompletionMode(QCompleter::PopupCompletion);
    setMaxVisibleItems(10);
}

QStringList AddressCompleter::Candidates() {
    QStringList candidates;
    // Book entries come first in their ranked order, followed by the alias names. Nothing is
    // removed when a name appears in both.
    for (const std::string& shown : LoadedBook(AddressBook::FilePath()).Ranked()) {
        candidates << QString::fromStdString(shown);
    }
    AliasFileReader aliases;
    if (aliases.OpenAliasFile()) {
        while (aliases.ReadNextEntry()) {
            if (std::optional<std::string> name = aliases.NextAddress()) {
                candidates << QString::fromStdString(*name);
            }
        }
        aliases.Close();
    }
    return candidates;
}

QStringList AddressCompleter::splitPath(const QString& path) const {
    // Only the text after the last comma, trimmed, is matched: for "a@x, bo" the completer matches
    // on "bo".
    return {path.section(',', -1).trimmed()};
}

QString AddressCompleter::pathFromIndex(const QModelIndex& index) const {
    const QString chosen = QCompleter::pathFromIndex(index);
    const auto* edit = qobject_cast<const QLineEdit*>(widget());
    const QString text = edit != nullptr ? edit->text() : QString();
    const int comma = text.lastIndexOf(',');
    // The choice replaces only that last part. "a@x, bo" with the choice "bob@y" gives "a@x,
    // bob@y". Text without a comma becomes the choice alone.
    return comma < 0 ? chosen : text.left(comma + 1) + " " + chosen;
}

void NoteSendersOf(const MailFile& file) {
    const std::string path = AddressBook::FilePath();
    if (path.empty() || file.Count() == 0) {
        return;
    }
    // A mail file has far fewer senders than messages: each distinct From text is read once,
    // where it was last met, so the name it last had is the one kept.
    std::unordered_map<std::string_view, size_t> lastOf;
    for (size_t i = 0; i < file.Count(); ++i) {
        // Later messages overwrite earlier indices, so each From text ends up mapped to its last
        // message.
        lastOf[file.MessageAt(i).From()] = i;
    }
    std::vector<size_t> senders;
    senders.reserve(lastOf.size());
    for (const auto& [from, last] : lastOf) {
        senders.push_back(last);
    }
    // Sorting the indices restores file order, so the book notes senders in the order the file
    // holds them, whatever the hash map's order.
    std::sort(senders.begin(), senders.end());
    AddressBook book;
    book.Load(path);
    const size_t known = book.Entries().size();
    for (size_t i : senders) {
        book.NoteSeen(file.MessageAt(i).From());
    }
    // The book is stored only when noting added entries. If the count is unchanged, nothing is
    // written, even if existing entries were updated.
    if (book.Entries().size() != known) {
        (void)book.Store(path);
    }
}

void NoteRecipientsOf(const ToList& toList) {
    const std::string path = AddressBook::FilePath();
    // The copy in the sent-mail file is read into the book when it is next needed.
    if (path.empty() || !SentMailCopy::Path().empty()) {
        return;
    }
    AddressBook book;
    book.Load(path);
    for (const ToEntry& entry : toList) {
        book.NoteWritten(entry.Shown());
    }
    (void)book.Store(path);
}

}  // namespace tolva
