// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/PreferencesDialog.h"

#include <QCheckBox>
#include <QLineEdit>

#include "platform/Prompter.h"
#include "settings/OwnState.h"
#include "settings/WindowState.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/settings/ProfileDialog.h"

namespace tolva {

// Fills the three controls from the program's own state file. The checkbox is ticked only when the
// stored value is exactly "1", so an unset key shows clear. A stored delay that is empty shows as
// 1 second.
PreferencesDialog::PreferencesDialog(QWidget* parent) : TemplateDialog(IDD_PREFERENCES, parent) {
    Item<QCheckBox>(IDC_NOTIFYNEWMAIL)
        ->setChecked(OwnState::Read(OwnState::kNotifyOnNewMail) == "1");
    auto* start = Item<QLineEdit>(IDC_STARTFILE);
    start->setText(QString::fromStdString(OwnState::Read(OwnState::kStartFile)));
    start->setPlaceholderText("Mail file at start");
    start->setToolTip(
        "The mail file to open when TolvaMail starts without one; empty: $MAIL when it names a "
        "readable file, else the mail file opened last");
    auto* delay = Item<QLineEdit>(IDC_PREVIEWREADDELAY);
    const std::string seconds = OwnState::Read(OwnState::kPreviewReadDelay);
    // An unset delay shows 1, so pressing OK with the edit untouched stores "1".
    delay->setText(QString::fromStdString(seconds.empty() ? "1" : seconds));
    delay->setToolTip(
        "A message shown in the preview pane counts as read after this many "
        "seconds; -1: never");
}

void PreferencesDialog::Command(int id) {
    if (id == IDC_BROWSESTARTFILE) {
        BrowseStartFile();
        return;
    }
    // Cancel and every other id skip this block and go straight to the base class. OK reaches the
    // base class only after the delay has parsed and all three writes have succeeded.
    if (id == IDOK) {
        const bool notify = Item<QCheckBox>(IDC_NOTIFYNEWMAIL)->isChecked();
        const std::string start = Item<QLineEdit>(IDC_STARTFILE)->text().toStdString();
        bool isNumber = false;
        // The text is trimmed first, so " 2 " parses as 2. Empty or non-numeric text fails to
        // parse, and the dialog stays open after the message.
        const double delay =
            Item<QLineEdit>(IDC_PREVIEWREADDELAY)->text().trimmed().toDouble(&isNumber);
        if (!isNumber) {
            TheApplication->GetPrompter().MessageBox(
                this, "Give the seconds before previewed mail counts as read as a number", "Error",
                BoxIcon::Exclamation, BoxButtons::Ok);
            return;
        }
        // The writes short-circuit, so the first one that fails stops the rest, and the keys
        // written before it stay written. Any negative delay is stored as -1: "-5" becomes "-1",
        // while "2.5" stays "2.5".
        if (!OwnState::Write(OwnState::kNotifyOnNewMail, notify ? "1" : "0") ||
            !OwnState::Write(OwnState::kStartFile, start) ||
            !OwnState::Write(OwnState::kPreviewReadDelay,
                             QString::number(delay < 0 ? -1 : delay).toStdString())) {
            TheApplication->GetPrompter().MessageBox(
                this, "Cannot write the preferences to " + WindowState::StatePath(), "Error",
                BoxIcon::Stop, BoxButtons::Ok);
            return;
        }
    }
    TemplateDialog::Command(id);
}

void PreferencesDialog::BrowseStartFile() {
    // ExistingFile makes the file dialog insist that the chosen file already exists.
    BrowseInto(*Item<QLineEdit>(IDC_STARTFILE), this, PathKind::ExistingFile);
}

}  // namespace tolva
