#pragma once

#include <string>

#include "mime/MessageRendering.h"
#include "ui/EditWindow.h"

namespace tolva {

// One message in a window of its own: its readable rendering, or with Source its stored text.
// It keeps a copy of the message and nothing else of the mail file, and closes without a
// question whatever was typed into it.
class MessageViewWindow : public EditWindow {
    Q_OBJECT
  public:
    MessageViewWindow();

    // Shows a message given by its stored bytes: readable, headers and text body decoded.
    void SetMessage(std::string storedBytes);
    bool ShowsSource() const { return m_showsSource; }
    // The readable rendering; for a message that is not MIME it holds no text (the stored
    // text is its readable text).
    const RenderedMessage& Rendering() const { return m_rendering; }

    void Command(int id) override;
    bool HandlesCommand(int id) const override;
    bool CanClose() override { return true; }

    void CMViewSaveAs();
    void CMViewPrint();
    void CMViewPrintSetup();
    // Switches between the readable rendering and the stored bytes.
    void CMViewSource();
    // Writes the decoded bytes of an attachment the user picks to a file the user names.
    void CMSaveAttachment();

  private:
    static CommandTable<MessageViewWindow> Commands();
    void ShowText();
    // The Source item is ticked while the stored text is shown.
    void TickSource();

    std::string m_stored;
    RenderedMessage m_rendering;
    bool m_showsSource = false;
};

}  // namespace tolva
