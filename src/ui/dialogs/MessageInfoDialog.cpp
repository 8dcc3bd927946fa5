// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/MessageInfoDialog.h"

#include <QLineEdit>
#include <cstdio>

#include "mailstore/MailMsg.h"
#include "mime/MessageRendering.h"
#include "ui/CommandIds.h"
#include "ui/qt/TextCodec.h"

namespace tolva {

MessageInfoDialog::MessageInfoDialog(QWidget* parent, const MailMsg& message)
    : TemplateDialog(IDD_MSGINFO, parent), message(message) {
    auto show = [this](int id, const QString& text) {
        if (auto* field = Item<QLineEdit>(id)) {
            field->setText(text);
            field->setCursorPosition(0);
            field->setToolTip(text);  // whole, however narrow the field
        }
    };
    // Decoded as the list and the view show them.
    const auto decoded = [](std::string_view raw) {
        return QString::fromStdString(DecodeHeaderText(raw));
    };
    show(IDC_INFODATE, decoded(message.Date()));
    show(IDC_INFOSUBJECT, decoded(message.Subject()));
    show(IDC_INFOFROM, decoded(message.From()));
    show(IDC_INFOTO, decoded(message.To()));
    show(IDC_INFOSIZE, QString::number(message.size));
    // At least eight hex digits; offsets beyond 4 GiB show all of theirs.
    char location[32];
    std::snprintf(location, sizeof location, "0x%8.8llX",
                  static_cast<unsigned long long>(message.offset));
    show(IDC_INFOLOCATION, location);
    show(IDC_INFOOFFSET, QString::number(message.statusOffset));
}

}  // namespace tolva
