#pragma once

#include "ui/EditWindow.h"

namespace tolva {

// One message's stored text in a window of its own. It keeps a copy of the text and nothing
// else of the mail file, and closes without a question whatever was typed into it.
class MessageViewWindow : public EditWindow {
    Q_OBJECT
  public:
    MessageViewWindow();

    void Command(int id) override;
    bool CanClose() override { return true; }

    void CMViewSaveAs();
    void CMViewPrint();
    void CMViewPrintSetup();
};

}  // namespace tolva
