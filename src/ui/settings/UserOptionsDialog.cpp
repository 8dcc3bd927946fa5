#include "ui/settings/UserOptionsDialog.h"

#include "ui/CommandIds.h"

namespace tolva {

UserOptionsDialog::UserOptionsDialog(QWidget* parent)
    : ProfileDialog(IDD_USEROPTIONS, parent,
                    {{IDC_USERNAME, "UserName", false},
                     {IDC_HOSTNAME, "HostName", false},
                     {IDC_DOMAINNAME, "DomainName", false}}) {}

}  // namespace tolva
