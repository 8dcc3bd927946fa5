// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/TemplateDialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "ui/CommandIds.h"
#include "ui/dialogs/ResourceBuilder.h"

namespace tolva {

// The dialog is its own CommandTarget, so the template's push buttons call Command on it.
TemplateDialog::TemplateDialog(int resourceId, QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // A template that cannot be built ends the program here.
    RequireBuilt(BuildDialog(resourceId, *this, *this));
}

// Built once and shared by every call. Only IDOK and IDCANCEL are bound.
CommandTable<TemplateDialog> TemplateDialog::Commands() {
    static const CommandBinding<TemplateDialog> table[] = {
        {IDOK, &TemplateDialog::CMOk},
        {IDCANCEL, &TemplateDialog::CMCancel},
    };
    return table;
}

void TemplateDialog::Command(int id) {
    RunBoundCommand(*this, Commands(), id);
}

bool TemplateDialog::HandlesCommand(int id) const {
    return FindBinding(Commands(), id) != nullptr;
}

void TemplateDialog::CMOk() {
    // Makes exec() return IDOK.
    done(IDOK);
}

void TemplateDialog::CMCancel() {
    done(IDCANCEL);
}

void TemplateDialog::ReportMissingControl(int id) const {
    qFatal("Dialog template %s has no control %d of the kind the program asks for",
           qPrintable(objectName()), id);
}

// Esc and the close button take the same Command path as the template's Cancel button.
void TemplateDialog::reject() {
    Command(IDCANCEL);
}

// Tries a line edit, then a label, then a button; an id matching none of them is ignored. Putting
// the cursor at 0 shows the start of long text.
void TemplateDialog::SetItemText(int id, const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (auto* edit = FindItem<QLineEdit>(id)) {
        edit->setText(value);
        edit->setCursorPosition(0);
    } else if (auto* label = FindItem<QLabel>(id)) {
        label->setText(value);
    } else if (auto* button = FindItem<QAbstractButton>(id)) {
        button->setText(value);
    }
}

// Reads in the same order as SetItemText and returns an empty string when no such control exists.
std::string TemplateDialog::ItemText(int id) const {
    if (auto* edit = FindItem<QLineEdit>(id)) {
        return edit->text().toStdString();
    }
    if (auto* label = FindItem<QLabel>(id)) {
        return label->text().toStdString();
    }
    if (auto* button = FindItem<QAbstractButton>(id)) {
        return button->text().toStdString();
    }
    return {};
}

void TemplateDialog::showEvent(QShowEvent* event) {
    // Placed where the template says, counted from the owner's client area.
    if (QWidget* owner = parentWidget()) {
        // Moves the dialog every time it is shown, by the template origin in pixels from the
        // owner's top-left.
        move(owner->mapToGlobal(QPoint(0, 0)) + DialogTemplateOrigin(*this));
    }
    QDialog::showEvent(event);
}

}  // namespace tolva
