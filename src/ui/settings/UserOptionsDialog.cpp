#include "ui/settings/UserOptionsDialog.h"

#include <QLabel>
#include <QLineEdit>

#include "outgoing/OwnAddress.h"
#include "ui/CommandIds.h"
#include "ui/ResourceBuilder.h"

namespace tolva {

UserOptionsDialog::UserOptionsDialog(QWidget* parent)
    : ProfileDialog(IDD_USEROPTIONS, parent,
                    {{IDC_USERNAME, "UserName", false},
                     {IDC_HOSTNAME, "HostName", false},
                     {IDC_DOMAINNAME, "DomainName", false}}),
      m_addressShown(new QLabel(this)) {
    // Between the domain and the buttons: the address the three fields make, as typed.
    m_addressShown->setGeometry(DialogUnitsToPixels(QRect(7, 67, 159, 10), BaseUnitsOf(font())));
    for (int id : {IDC_USERNAME, IDC_HOSTNAME, IDC_DOMAINNAME}) {
        connect(Item<QLineEdit>(id), &QLineEdit::textChanged, this, [this] { ShowAddress(); });
    }
    ShowAddress();
}

void UserOptionsDialog::ShowAddress() {
    const auto field = [this](int id) { return Item<QLineEdit>(id)->text().toStdString(); };
    const std::string address =
        field(IDC_USERNAME) + "@" + JoinHostAndDomain(field(IDC_HOSTNAME), field(IDC_DOMAINNAME));
    m_addressShown->setText("Your address: " + QString::fromStdString(address));
}

}  // namespace tolva
