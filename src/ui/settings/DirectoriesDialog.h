#pragma once

#include "ui/settings/ProfileDialog.h"

namespace tolva {

// "Directories + Files": MailDir and MailQueue (stored without one trailing "\") and AliasFile.
class DirectoriesDialog : public ProfileDialog {
    Q_OBJECT
  public:
    explicit DirectoriesDialog(QWidget* parent);
};

}  // namespace tolva
