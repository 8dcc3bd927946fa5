#include "ui/settings/DirectoriesDialog.h"

#include "ui/CommandIds.h"

namespace tolva {

DirectoriesDialog::DirectoriesDialog(QWidget* parent)
    : ProfileDialog(IDD_DIRECTORIES, parent,
                    {{IDC_MAILDIR, "MailDir", true},
                     {IDC_MAILQUEUE, "MailQueue", true},
                     {IDC_ALIASFILE, "AliasFile", false}}) {}

}  // namespace tolva
