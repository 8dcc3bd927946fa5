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
    // Escape and the window's close button send Cancel, as the old dialog manager did.
    void reject() override;

    // The control with that id, or nullptr.
    template <class Control>
    Control* Item(int id) const {
        return findChild<Control*>(QString::number(id));
    }
    // Texts of single-line edits (and labels, check boxes, buttons) as UTF-8.
    void SetItemText(int id, const std::string& text);
    std::string ItemText(int id) const;

  protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace tolva
