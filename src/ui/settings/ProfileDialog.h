#pragma once

#include <string>
#include <vector>

#include "ui/TemplateDialog.h"

namespace tolva {

// A settings dialog whose edits show profile keys: filled from the profile when it is made,
// every key written back on OK, nothing written on Cancel.
class ProfileDialog : public TemplateDialog {
    Q_OBJECT
  public:
    struct Field {
        int editId;
        std::string key;
        bool dropTrailingBackslash;  // directories are stored without one
        // Keys added later are written only once they hold something, so a profile stays as
        // it was until the user uses them.
        bool onlyWhenSet = false;
    };

    ProfileDialog(int resourceId, QWidget* parent, std::vector<Field> fields);

    void Command(int id) override;

  private:
    // Writes every field; false (after telling the user) when the profile cannot be written.
    bool Store();

    std::vector<Field> m_fields;
    std::vector<std::string> m_shown;  // the stored bytes each edit was filled from
};

}  // namespace tolva
