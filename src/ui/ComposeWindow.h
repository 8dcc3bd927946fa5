#pragma once

#include <string>

#include "mailstore/MailMsg.h"
#include "outgoing/ComposeCore.h"
#include "ui/EditWindow.h"

namespace tolva {

// The window in which the user writes a new message or a reply and sends it to the queue.
// It has no parent: it lives on its own until it is closed or the program ends.
class ComposeWindow : public EditWindow, public ComposeCore {
    Q_OBJECT
  public:
    // A window for a new message.
    ComposeWindow();
    // A reply to answered, a message of the mail file at mailFilePath. What the reply needs of
    // the record is copied now: the main window may replace its records at any time.
    ComposeWindow(const MailMsg& answered, std::string mailFilePath);

    void Command(int id) override;
    bool HandlesCommand(int id) const override;
    // An unsent message may be closed only after the user has agreed to lose it.
    bool CanClose() override;
    // Runs once the window is on the screen: a new message starts with the header dialog.
    void SetupWindow();

    void CMSend();
    void CMHeaders();
    // Quoting lives in the core; the command table calls it through this class's own member.
    void CMIncludeOrig() { ComposeCore::CMIncludeOrig(); }
    void CMIncludeFile();
    void CMComposeSave();
    void CMComposeSaveAs();
    void CMComposePrint();
    void CMComposePrintSetup();

    // The file the text was last saved to; Save writes there again without asking.
    std::string fileName;

  private:
    static CommandTable<ComposeWindow> Commands();
};

}  // namespace tolva
