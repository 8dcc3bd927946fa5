// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <string>

#include "ui/CommandTarget.h"

namespace tolva {

// A modal dialog laid out from a dialog template. Buttons and the Escape key reach Command()
// with their ids; by default OK (1) and Cancel (2) end the dialog with that id.
class TemplateDialog : public QDialog, public CommandTarget {
    Q_OBJECT
  public:
    TemplateDialog(int resourceId, QWidget* parent);

    void Command(int id) override;
    bool HandlesCommand(int id) const override;
    // Escape and the window's close button send Cancel, as the old dialog manager did.
    void reject() override;

    // The control with that id. The templates are part of the program: a control that is not
    // there, or not of that kind, is a broken build, so it ends the program with a message
    // naming the template and the control.
    template <class Control>
    Control* Item(int id) const {
        Control* control = FindItem<Control>(id);
        if (control == nullptr) {
            ReportMissingControl(id);
        }
        return control;
    }
    // The control with that id, or nullptr when there is none of that kind.
    template <class Control>
    Control* FindItem(int id) const {
        return findChild<Control*>(QString::number(id));
    }
    // Texts of single-line edits (and labels, check boxes, buttons) as UTF-8.
    void SetItemText(int id, const std::string& text);
    std::string ItemText(int id) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void CMOk();
    void CMCancel();

  private:
    static CommandTable<TemplateDialog> Commands();
    [[noreturn]] void ReportMissingControl(int id) const;
};

}  // namespace tolva
