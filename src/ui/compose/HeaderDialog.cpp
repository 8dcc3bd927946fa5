// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/compose/HeaderDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QValidator>
#include <functional>

#include "outgoing/AddressCheck.h"
#include "outgoing/AliasFileReader.h"
#include "outgoing/OwnAddress.h"
#include "outgoing/Recipients.h"
#include "platform/Prompter.h"
#include "ui/CommandIds.h"
#include "ui/EditedText.h"
#include "ui/MailApplication.h"
#include "ui/dialogs/ResourceBuilder.h"
#include "ui/qt/TextCodec.h"

namespace tolva {

namespace {

constexpr int kBytesRole = Qt::UserRole;

// Keeps a one-line field on one line: a pasted text ends at its first line end, what stood
// after the caret staying. With a limit, an edit that would make the text longer is refused
// whole, keystroke or paste alike.
class OneLineText : public QValidator {
  public:
    OneLineText(int limit, QObject* parent) : QValidator(parent), m_limit(limit) {}
    State validate(QString& text, int& pos) const override {
        const qsizetype lineEnd = FirstLineEnd(text);
        if (lineEnd >= 0) {
            // The caret stands after the text just inserted: what follows it stood there before.
            const QString rest = pos > lineEnd ? text.mid(pos) : QString();
            text = text.left(lineEnd) + rest;
            if (const qsizetype stray = FirstLineEnd(text); stray >= 0) {
                text.truncate(stray);
            }
            pos = static_cast<int>(std::min<qsizetype>(lineEnd, text.size()));
        }
        return m_limit > 0 && text.size() > m_limit ? Invalid : Acceptable;
    }

  private:
    static qsizetype FirstLineEnd(const QString& text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 ||
                c == 0x2029) {
                return i;
            }
        }
        return -1;
    }

    int m_limit;
};

QByteArray ToBytes(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string FromBytes(const QVariant& value) {
    return value.toByteArray().toStdString();
}

// Both lists keep their lines in alphabetical order, letter case ignored; a line goes after
// the lines equal to it.
int SortedRow(const QString& text, int count, const std::function<QString(int)>& textAt) {
    int row = 0;
    while (row < count && QString::compare(textAt(row), text, Qt::CaseInsensitive) <= 0) {
        ++row;
    }
    return row;
}

void AddSorted(QListWidget& list, const std::string& bytes) {
    const QString text = BytesToQString(bytes);
    const int row = SortedRow(text, list.count(), [&](int i) { return list.item(i)->text(); });
    auto* item = new QListWidgetItem(text);
    item->setData(kBytesRole, ToBytes(bytes));
    list.insertItem(row, item);
}

void AddSorted(QComboBox& box, const std::string& bytes) {
    const QString text = BytesToQString(bytes);
    const int row = SortedRow(text, box.count(), [&](int i) { return box.itemText(i); });
    box.insertItem(row, text, ToBytes(bytes));
}

}  // namespace

HeaderDialog::HeaderDialog(ToList& toList, QWidget* parent)
    : TemplateDialog(IDD_HEADERS, parent),
      m_toList(toList),
      m_toBox(Item<QComboBox>(IDC_TOBOX)),
      m_toListBox(Item<QListWidget>(IDC_TOLIST)),
      m_limitHint(Item<QLabel>(IDC_LIMITHINT)),
      m_addressHint(Item<QLabel>(IDC_ADDRESSHINT)) {
    m_limitHint->setText(QString("The To box takes at most %1 characters.").arg(kToBoxLimit));
    // Typing a few letters must not turn into an alias name that merely starts with them.
    m_toBox->setCompleter(nullptr);
    m_toBox->setMaxVisibleItems(8);
    m_toBox->lineEdit()->setValidator(new OneLineText(kToBoxLimit, m_toBox));
    Item<QLineEdit>(IDC_REPLYTO)->setValidator(new OneLineText(0, this));
    Item<QLineEdit>(IDC_SUBJECT)->setValidator(new OneLineText(0, this));
    connect(m_toBox->lineEdit(), &QLineEdit::inputRejected, this, [this] { ShowLimitHint(true); });
    connect(m_toBox->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        ShowLimitHint(m_limitHint->isVisibleTo(this) && text.size() >= kToBoxLimit);
        m_addressHint->hide();
    });
    for (QLabel* hint : {m_limitHint, m_addressHint}) {
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        hint->hide();
    }
    m_toListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int id : {IDC_CC, IDC_BCC}) {
        Item<QLineEdit>(id)->setValidator(new OneLineText(0, this));
    }
    // Alt and a letter reach the buttons, never the field that has the focus.
    Item<QPushButton>(IDOK)->setText("&Done");
    Item<QPushButton>(IDC_ADD)->setText("&Add");
    Item<QPushButton>(IDC_REMOVE)->setText("&Remove");
    Fill();
}

void HeaderDialog::Fill() {
    m_shownReplyTo = m_toList.replyTo.empty() ? OwnAddress() : m_toList.replyTo;
    m_shownSubject = m_toList.subject;
    // A text wider than its field shows its start ("Re: ..."), not its end.
    const auto show = [this](int id, const std::string& text) {
        Item<QLineEdit>(id)->setText(BytesToQString(text));
        Item<QLineEdit>(id)->setCursorPosition(0);
    };
    show(IDC_REPLYTO, m_shownReplyTo);
    show(IDC_SUBJECT, m_shownSubject);
    std::string cc, bcc;
    for (const ToEntry& entry : m_toList) {
        if (entry.field == RecipientField::To) {
            AddSorted(*m_toListBox, entry.Shown());
        } else {
            std::string& line = entry.field == RecipientField::Cc ? cc : bcc;
            line += (line.empty() ? "" : ", ") + entry.Shown();
        }
    }
    m_shownCc = cc;
    m_shownBcc = bcc;
    show(IDC_CC, cc);
    show(IDC_BCC, bcc);
    FillAliasNames();
    m_toBox->setEditText({});
}

void HeaderDialog::FillAliasNames() {
    AliasFileReader aliases;
    if (!aliases.OpenAliasFile()) {
        return;
    }
    while (aliases.ReadNextEntry()) {
        if (std::optional<std::string> name = aliases.NextAddress()) {
            AddSorted(*m_toBox, *name);
        }
    }
    aliases.Close();
}

CommandTable<HeaderDialog> HeaderDialog::Commands() {
    static const CommandBinding<HeaderDialog> table[] = {
        {IDC_ADD, &HeaderDialog::CMAdd},
        {IDC_REMOVE, &HeaderDialog::CMRemove},
        {IDOK, &HeaderDialog::CMDone},
    };
    return table;
}

void HeaderDialog::Command(int id) {
    if (!RunBoundCommand(*this, Commands(), id)) {
        TemplateDialog::Command(id);
    }
}

bool HeaderDialog::HandlesCommand(int id) const {
    return FindBinding(Commands(), id) != nullptr || TemplateDialog::HandlesCommand(id);
}

void HeaderDialog::CMAdd() {
    AddTyped();
}

bool HeaderDialog::AddTyped() {
    const QString text = m_toBox->currentText();
    if (text.isEmpty()) {
        return true;
    }
    // An alias name picked from the list keeps the bytes the alias file holds.
    const int alias = m_toBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (alias >= 0) {
        AddSorted(*m_toListBox, FromBytes(m_toBox->itemData(alias)));
        m_toBox->setEditText({});
        return true;
    }
    // "Ann <a@x>, b@y (Bob)" adds a@x and b@y; a text that holds no address stays in the box.
    const RecipientsParse parse = ParseRecipients(EditedBytes(text, {}));
    if (!parse.refused.empty()) {
        ShowLimitHint(false);
        m_addressHint->setText(QString("Not an address: %1. Type user@host, Name <user@host> "
                                       "or an alias name.")
                                   .arg(BytesToQString(parse.refused)));
        m_addressHint->show();
        return false;
    }
    // A host or name no server takes is said at once, not only when the message is sent.
    const std::vector<std::string> pieces = SplitRecipients(EditedBytes(text, {}));
    for (const std::string& piece : pieces) {
        const ToEntry entry(piece);
        const AddressCheck check = CheckAddress(entry.user, entry.host);
        if (!check.ok && !entry.host.empty()) {
            ShowAddressHint(QString("Not an address: %1: %2.")
                                .arg(BytesToQString(piece), BytesToQString(check.reason)));
            return false;
        }
    }
    // Each as typed, its name kept: "Ann <a@x>" goes out with the name.
    for (const std::string& piece : pieces) {
        AddSorted(*m_toListBox, piece);
    }
    m_toBox->setEditText({});
    return true;
}

void HeaderDialog::CMRemove() {
    const QList<QListWidgetItem*> selected = m_toListBox->selectedItems();
    if (!selected.isEmpty()) {
        delete m_toListBox->takeItem(m_toListBox->row(selected.first()));
    }
}

bool HeaderDialog::CopyField(int id, const std::string& shown, RecipientField field,
                             std::vector<ToEntry>& entries) {
    const std::string text = EditedBytes(Item<QLineEdit>(id)->text(), shown);
    const RecipientsParse parse = ParseRecipients(text);
    if (!parse.refused.empty()) {
        ShowLimitHint(false);
        m_addressHint->setText(
            QString("Not an address: %1. Type user@host or Name <user@host>, with commas between.")
                .arg(BytesToQString(parse.refused)));
        m_addressHint->show();
        Item<QLineEdit>(id)->setFocus();
        return false;
    }
    // A host or name no server takes is said here, as for To, not only when the message is sent.
    for (const std::string& piece : SplitRecipients(text)) {
        ToEntry entry(piece, field);
        if (const AddressCheck check = CheckAddress(entry.user, entry.host);
            !check.ok && !entry.host.empty()) {
            ShowAddressHint(QString("Not an address: %1: %2.")
                                .arg(BytesToQString(piece), BytesToQString(check.reason)));
            Item<QLineEdit>(id)->setFocus();
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

void HeaderDialog::CMDone() {
    // An address typed but not added yet goes in as Add would take it, or Done waits.
    if (!AddTyped()) {
        m_toBox->setFocus();
        return;
    }
    std::vector<ToEntry> copies;
    if (!CopyField(IDC_CC, m_shownCc, RecipientField::Cc, copies) ||
        !CopyField(IDC_BCC, m_shownBcc, RecipientField::Bcc, copies)) {
        return;
    }
    m_toList.Flush();
    for (int row = 0; row < m_toListBox->count(); ++row) {
        const std::string line = FromBytes(m_toListBox->item(row)->data(kBytesRole));
        if (!line.empty()) {
            m_toList.Add(ToEntry(line));
        }
    }
    for (ToEntry& entry : copies) {
        m_toList.Add(std::move(entry));
    }
    m_toList.subject = EditedBytes(Item<QLineEdit>(IDC_SUBJECT)->text(), m_shownSubject);
    m_toList.replyTo = EditedBytes(Item<QLineEdit>(IDC_REPLYTO)->text(), m_shownReplyTo);
    done(IDOK);
}

void HeaderDialog::ShowAddressHint(const QString& text) {
    ShowLimitHint(false);
    m_addressHint->setText(text);
    m_addressHint->show();
    // The space below the subject holds a few lines: a longer reason is said whole in a box.
    if (m_addressHint->heightForWidth(m_addressHint->width()) > m_addressHint->height()) {
        TheApplication->GetPrompter().MessageBox(this, text.toStdString(), "Error", BoxIcon::Stop,
                                                 BoxButtons::Ok);
    }
}

void HeaderDialog::ShowLimitHint(bool show) {
    if (show) {
        m_addressHint->hide();
    }
    m_limitHint->setVisible(show);
}

}  // namespace tolva
