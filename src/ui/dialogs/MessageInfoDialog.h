// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/dialogs/TemplateDialog.h"

namespace tolva {

struct MailMsg;

// What is known of one message without reading its text: dialog 603.
class MessageInfoDialog : public TemplateDialog {
    Q_OBJECT
  public:
    MessageInfoDialog(QWidget* parent, const MailMsg& message);

    const MailMsg& message;
};

}  // namespace tolva
