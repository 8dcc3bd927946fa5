// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/dialogs/TemplateDialog.h"

namespace tolva {

// "Preferences": Notify on New Mail, and the mail file to open at start (edit 521; empty:
// $MAIL, else the last file; Browse... chooses it). Kept in our own state file (OwnState), never in
// TOLVASYS.INI.
class PreferencesDialog : public TemplateDialog {
    Q_OBJECT
  public:
    explicit PreferencesDialog(QWidget* parent);

    void Command(int id) override;

  private:
    void BrowseStartFile();
};

}  // namespace tolva
