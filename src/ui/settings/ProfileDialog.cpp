// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/ProfileDialog.h"

#include <QCheckBox>
#include <QLineEdit>

#include "platform/Prompter.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/EditedText.h"
#include "ui/MailApplication.h"
#include "ui/qt/TextCodec.h"

namespace tolva {

// Reads each field's key once, and m_shown grows in step with m_fields; Store relies on the two
// having the same index. A field whose control is a checkbox is shown as 1/0; any other control is
// taken to be a line edit.
ProfileDialog::ProfileDialog(int resourceId, QWidget* parent, std::vector<Field> fields)
    : TemplateDialog(resourceId, parent), m_fields(std::move(fields)) {
    for (const Field& field : m_fields) {
        m_shown.push_back(ProfileSettings::ReadSetting(field.key));
        if (auto* box = FindItem<QCheckBox>(field.editId)) {
            // A 1/0 key: ticked 1, clear 0, grey when the key is not set (its default).
            box->setTristate(m_shown.back().empty());
            box->setCheckState(m_shown.back().empty()  ? Qt::PartiallyChecked
                               : m_shown.back() == "0" ? Qt::Unchecked
                                                       : Qt::Checked);
            continue;
        }
        QLineEdit* edit = Item<QLineEdit>(field.editId);
        edit->setText(BytesToQString(m_shown.back()));
        // Cursor at the start, so a long path shows its beginning rather than its end.
        edit->setCursorPosition(0);
    }
}

// A ticked box keeps a stored value that is not "0" as it is: a stored "yes" comes back as "yes",
// so the untouched box matches m_shown. An empty or "0" value becomes "1", and grey becomes an
// empty string.
std::string ProfileDialog::FieldValue(const Field& field, const std::string& shown) const {
    if (auto* box = FindItem<QCheckBox>(field.editId)) {
        switch (box->checkState()) {
            case Qt::Checked:
                return shown.empty() || shown == "0" ? "1" : shown;
            case Qt::Unchecked:
                return "0";
            default:
                return {};
        }
    }
    // The edit's text is turned back into bytes by EditedBytes, which is also given the bytes the
    // edit was filled from.
    return EditedBytes(Item<QLineEdit>(field.editId)->text(), shown);
}

void ProfileDialog::Command(int id) {
    // When Store fails, the dialog stays open and the base class never sees OK.
    if (id == IDOK && !Store()) {
        return;
    }
    TemplateDialog::Command(id);
}

void BrowseInto(QLineEdit& edit, QWidget* owner, PathKind kind) {
    const bool directory = kind == PathKind::Folder;
    const std::string shown = edit.text().toStdString();
    FileDialogRequest request;
    request.owner = owner;
    request.directory = directory;
    request.save = kind == PathKind::File;
    request.pathMustExist = true;
    request.fileMustExist = kind == PathKind::ExistingFile;
    // Splits on the last '/': "/home/u/mail/box" gives the folder "/home/u/mail" and the name
    // "box". For a file with no '/', neither is set and the dialog starts at its own default. A
    // Folder uses the whole text as its starting folder.
    const size_t slash = shown.find_last_of('/');
    if (directory) {
        request.initialDir = shown;
    } else if (slash != std::string::npos) {
        request.initialDir = shown.substr(0, slash);
        request.initialName = shown.substr(slash + 1);
    }
    Prompter& prompter = TheApplication->GetPrompter();
    const FileDialogResult chosen = prompter.AskFileName(request);
    if (chosen.accepted) {
        edit.setText(QString::fromStdString(chosen.path));
    } else if (chosen.errorCode != 0) {
        ReportFileDialogError(prompter, owner, request.save ? "GetSaveFileName" : "GetOpenFileName",
                              chosen.errorCode);
    }
}

void ProfileDialog::Browse(int editId, bool directory) {
    BrowseInto(*Item<QLineEdit>(editId), this, directory ? PathKind::Folder : PathKind::File);
}

bool ProfileDialog::Store() {
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const Field& field = m_fields[i];
        std::string value = FieldValue(field, m_shown[i]);
        // Only one trailing backslash is dropped: "mail\" becomes "mail". It is dropped before the
        // comparison below, so "mail\" against a stored "mail" counts as unedited.
        if (field.dropTrailingBackslash && !value.empty() && value.back() == '\\') {
            value.pop_back();
        }
        // Comparing with the bytes the field was filled from keeps untouched optional keys out of
        // the profile.
        if (field.onlyWhenEdited && value == m_shown[i]) {
            continue;
        }
        // The first failure stops the loop, and the fields before it stay written.
        if (!ProfileSettings::WriteSetting(field.key, value)) {
            TheApplication->GetPrompter().MessageBox(
                this, "Cannot write " + field.key + " to " + ProfileSettings::ProfilePath(),
                "Error", BoxIcon::Stop, BoxButtons::Ok);
            return false;
        }
    }
    return true;
}

}  // namespace tolva
