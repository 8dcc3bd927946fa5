#include "ui/settings/ProfileDialog.h"

#include <QLineEdit>

#include "platform/Prompter.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/EditedText.h"
#include "ui/MailApplication.h"
#include "ui/qt/TextCodec.h"

namespace tolva {

ProfileDialog::ProfileDialog(int resourceId, QWidget* parent, std::vector<Field> fields)
    : TemplateDialog(resourceId, parent), m_fields(std::move(fields)) {
    for (const Field& field : m_fields) {
        m_shown.push_back(ProfileSettings::ReadSetting(field.key));
        QLineEdit* edit = Item<QLineEdit>(field.editId);
        edit->setText(BytesToQString(m_shown.back()));
        edit->setCursorPosition(0);
    }
}

void ProfileDialog::Command(int id) {
    if (id == IDOK && !Store()) {
        return;
    }
    TemplateDialog::Command(id);
}

bool ProfileDialog::Store() {
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const Field& field = m_fields[i];
        std::string value = EditedBytes(Item<QLineEdit>(field.editId)->text(), m_shown[i]);
        if (field.dropTrailingBackslash && !value.empty() && value.back() == '\\') {
            value.pop_back();
        }
        if (field.onlyWhenSet && value.empty() && m_shown[i].empty()) {
            continue;
        }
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
