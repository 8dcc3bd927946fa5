// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mailstore/MailMsg.h"
#include "outgoing/ComposeCore.h"
#include "ui/EditWindow.h"

class QDragEnterEvent;
class QDropEvent;
class QListWidget;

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
    // Asks for a file and attaches it.
    void CMAttachFile();

    // Attaches the file at path: a line for it appears under the text. False (after a box)
    // for what is not a readable regular file.
    bool AttachFile(const QString& path);
    void RemoveAttachment(int row);
    QListWidget& AttachmentList() const { return *m_attachmentList; }

    // The file the text was last saved to; Save writes there again without asking.
    std::string fileName;
    // Run once the message is queued (an edited queue entry then goes).
    std::function<void()> afterSent;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The file the user picks to read in, from MailDir on; nullopt when none (after a box).
    std::optional<std::string> AskFileToRead(
        std::vector<std::pair<std::string, std::string>> filters);
    static CommandTable<ComposeWindow> Commands();
    // Files dropped on the window are attached; true when the drop carried files.
    bool AcceptFileDrop(QDropEvent* event);
    void ShowAttachments();

    QListWidget* m_attachmentList;
    // Done in the header dialog: the window holds what the user chose.
    bool m_headersChanged = false;
};

}  // namespace tolva
