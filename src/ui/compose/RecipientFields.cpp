// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/compose/RecipientFields.h"

#include <QAbstractItemView>
#include <QFormLayout>
#include <QLineEdit>

#include <vector>

#include "outgoing/Recipients.h"
#include "ui/compose/AddressCompleter.h"

namespace tolva {

namespace {

// The first piece of text that is no address; empty when every piece is one.
std::string RefusedPiece(const std::string& text) {
    // Each piece that SplitRecipients yields is tested through BareAddress. The first one
    // IsAddress refuses is returned whole, as typed, so the tooltip and Store's refused name what
    // the user wrote.
    for (const std::string& piece : SplitRecipients(text)) {
        if (!IsAddress(BareAddress(piece))) {
            return piece;
        }
    }
    return {};
}

// Joins one field's entries with ", " in ToList order: To entries a and b give "a, b". A field
// with no entries gives an empty string, which clears its edit in Show.
std::string Joined(const ToList& toList, RecipientField field) {
    std::string text;
    for (const ToEntry& entry : toList) {
        if (entry.field == field) {
            text += (text.empty() ? "" : ", ") + entry.Shown();
        }
    }
    return text;
}

}  // namespace

// Builds four rows in a form. The three address rows share one candidate list, read once here, and
// each gets its own completer and live check. Subject only reports edits.
RecipientFields::RecipientFields(QWidget* parent) : QWidget(parent) {
    auto* form = new QFormLayout(this);
    form->setContentsMargins(6, 4, 6, 4);
    form->setVerticalSpacing(2);
    const QStringList candidates = AddressCompleter::Candidates();
    // edit is taken by reference, so the member pointer is set before the connections below
    // capture its value.
    auto field = [&](QLineEdit*& edit, const char* label, const char* name, bool addresses) {
        edit = new QLineEdit;
        edit->setObjectName(name);
        form->addRow(label, edit);
        // textEdited fires only for the user's own changes, not for setText, so Show never raises
        // edited.
        connect(edit, &QLineEdit::textEdited, this, &RecipientFields::edited);
        if (!addresses) {
            return;
        }
        // textChanged fires for setText as well, so the fields are checked again after Show fills
        // them.
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { Check(*edit); });
        // The address after the last comma is the one completed.
        auto* completer = new AddressCompleter(candidates, edit);
        completer->setObjectName(QString(name) + "Completer");
        completer->setWidget(edit);
        connect(completer, qOverload<const QString&>(&QCompleter::activated), edit,
                &QLineEdit::setText);
        connect(edit, &QLineEdit::textEdited, completer, [edit, completer] {
            // Only the piece after the last comma counts: "a@x, An" completes "An". An empty
            // piece, as after a trailing comma, hides the popup instead of offering every
            // candidate.
            const QString typed = edit->text().section(',', -1).trimmed();
            if (typed.isEmpty()) {
                completer->popup()->hide();
                return;
            }
            completer->setCompletionPrefix(typed);
            // The popup opens only when some candidate starts with the typed prefix; otherwise a
            // popup left over from earlier keystrokes is hidden.
            if (completer->completionCount() > 0) {
                completer->complete();
            } else {
                completer->popup()->hide();
            }
        });
    };
    field(m_to, "To:", "toField", true);
    field(m_cc, "Cc:", "ccField", true);
    field(m_bcc, "Bcc:", "bccField", true);
    field(m_subject, "Subject:", "subjectField", false);
}

void RecipientFields::Show(const ToList& toList) {
    m_to->setText(QString::fromStdString(Joined(toList, RecipientField::To)));
    m_cc->setText(QString::fromStdString(Joined(toList, RecipientField::Cc)));
    m_bcc->setText(QString::fromStdString(Joined(toList, RecipientField::Bcc)));
    m_subject->setText(QString::fromStdString(toList.subject));
    m_subject->setCursorPosition(0);
}

// All three fields are checked before toList is touched. The first refused piece returns false,
// and Flush runs only once every piece has passed.
bool RecipientFields::Store(ToList& toList, std::string& refused) const {
    std::vector<ToEntry> entries;
    for (const auto& [edit, field] :
         {std::pair{m_to, RecipientField::To}, std::pair{m_cc, RecipientField::Cc},
          std::pair{m_bcc, RecipientField::Bcc}}) {
        const std::string text = edit->text().toStdString();
        if (refused = RefusedPiece(text); !refused.empty()) {
            return false;
        }
        for (const std::string& piece : SplitRecipients(text)) {
            entries.emplace_back(piece, field);
        }
    }
    toList.Flush();
    for (ToEntry& entry : entries) {
        toList.Add(std::move(entry));
    }
    // Only the subject's first line is kept, so a pasted line break cannot reach the stored
    // subject.
    toList.subject = std::string(FirstLine(m_subject->text().toStdString()));
    return true;
}

// Unlike Store, nothing is refused: toList is flushed at once and every piece goes in, whether or
// not it is an address.
void RecipientFields::StoreAsTyped(ToList& toList) const {
    toList.Flush();
    for (const auto& [edit, field] :
         {std::pair{m_to, RecipientField::To}, std::pair{m_cc, RecipientField::Cc},
          std::pair{m_bcc, RecipientField::Bcc}}) {
        for (const std::string& piece : SplitRecipients(edit->text().toStdString())) {
            toList.Add(ToEntry(piece, field));
        }
    }
    toList.subject = std::string(FirstLine(m_subject->text().toStdString()));
}

// Red text and a tooltip name the first refused piece. Both are reset to empty once RefusedPiece
// finds none.
void RecipientFields::Check(QLineEdit& field) const {
    const std::string refused = RefusedPiece(field.text().toStdString());
    field.setStyleSheet(refused.empty() ? QString() : QString("QLineEdit { color: #b00000; }"));
    field.setToolTip(refused.empty() ? QString()
                                     : QString::fromStdString(refused + " is no address"));
}

}  // namespace tolva
