/*
 * Builds a modal dialog from a dialog template and makes the dialog the command target of its own
 * controls. Push buttons, Escape and the close button all reach Command, which ends the dialog
 * only for OK and Cancel. Item finds a control by its id, stored as its objectName. The text
 * accessors try a line edit first, then a label, then any button. When shown, the dialog moves to
 * the template's origin, measured from its owner.
 */
#include "ui/TemplateDialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "ui/CommandIds.h"
#include "ui/ResourceBuilder.h"

namespace tolva {

TemplateDialog::TemplateDialog(int resourceId, QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    BuildDialog(resourceId, *this, *this);
}

void TemplateDialog::Command(int id) {
    if (id == IDOK || id == IDCANCEL) {
        done(id);
    }
}

void TemplateDialog::reject() {
    Command(IDCANCEL);
}

void TemplateDialog::SetItemText(int id, const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (auto* edit = Item<QLineEdit>(id)) {
        edit->setText(value);
        // setText leaves the caret at the end, so it is put back at 0 to show the start of a long
        // value rather than its end.
        edit->setCursorPosition(0);
    } else if (auto* label = Item<QLabel>(id)) {
        label->setText(value);
    } else if (auto* button = Item<QAbstractButton>(id)) {
        button->setText(value);
    }
}

std::string TemplateDialog::ItemText(int id) const {
    if (auto* edit = Item<QLineEdit>(id)) {
        return edit->text().toStdString();
    }
    if (auto* label = Item<QLabel>(id)) {
        return label->text().toStdString();
    }
    if (auto* button = Item<QAbstractButton>(id)) {
        return button->text().toStdString();
    }
    return {};
}

void TemplateDialog::showEvent(QShowEvent* event) {
    // Placed where the template says, counted from the owner's client area.
    if (QWidget* owner = parentWidget()) {
        move(owner->mapToGlobal(QPoint(0, 0)) + DialogTemplateOrigin(*this));
    }
    QDialog::showEvent(event);
}

}  // namespace tolva
