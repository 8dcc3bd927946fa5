// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mailstore/MailMsg.h"
#include "outgoing/ComposeCore.h"
#include "outgoing/Draft.h"
#include "ui/EditWindow.h"

class QDragEnterEvent;
class QDropEvent;
class QListWidget;
class QMenu;
class QTimer;

namespace tolva {

class RecipientFields;
class SpellChecker;
class SpellHighlighter;

// The window in which the user writes a new message or a reply and sends it to the queue.
// It has no parent: it lives on its own until it is closed or the program ends.
class ComposeWindow : public EditWindow, public ComposeCore {
    Q_OBJECT
  public:
    // A window for a new message.
    ComposeWindow();
    // A reply to answered, a message of the mail file at mailFilePath. What the reply needs of
    // the record is copied now: the main window may replace its records at any time.
    ComposeWindow(const MailMsg& answered, std::string mailFilePath, ReplyTo who = ReplyTo::Sender);
    // A reply to, or a forward of, the message of storedBytes (a view window's).
    enum class Made { Reply, ReplyAll, Forward, ForwardAsAttachment };
    ComposeWindow(Made made, std::string storedBytes);
    // A draft continued: a newer save of it replaces the one it was opened from.
    explicit ComposeWindow(const Draft& draft);
    ~ComposeWindow() override;

    // How often a window writes its draft to the private state folder (tests shorten it).
    static void SetAutosaveInterval(int milliseconds);

    void Command(int id) override;
    bool HandlesCommand(int id) const override;
    // An unsent message may be closed only after the user has agreed to lose it.
    bool CanClose() override;
    // Runs once the window is on the screen: a new message starts with the header dialog.
    void SetupWindow();

    void CMSend();
    void CMHeaders();
    // Writes the message into the Drafts mail file, in place of its earlier save.
    bool CMSaveDraft();
    // Writes the window's draft to the private state folder now, when it changed since.
    void Autosave();
    // A draft restored from what a crash left: not in the Drafts file, so kept at once.
    void MarkRestored();
    bool AutosaveDue() const { return m_autosaveDue; }
    // Shows the ToList in the fields above the text (after it was set from outside).
    void ShowRecipients();
    RecipientFields& Fields() const { return *m_fields; }
    const std::string& DraftId() const { return m_draft.id; }
    // Check Spelling: words the dictionary does not know are underlined as the user types.
    void CMSpellCheck();
    const SpellChecker& Speller() const { return *m_speller; }
    SpellHighlighter* Highlighter() const { return m_highlighter; }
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
    void SetAttachments(std::vector<Attachment> attached);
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
    // The draft as the window holds it now: recipients as typed, even those refused.
    Draft CurrentDraft() const;
    void Changed();
    // Reads the fields into the ToList; false (after a box) when a piece is no address.
    bool StoreRecipients();
    // The file the user picks to read in, from MailDir on; nullopt when none (after a box).
    std::optional<std::string> AskFileToRead(
        std::vector<std::pair<std::string, std::string>> filters);
    static CommandTable<ComposeWindow> Commands();
    void CMSaveDraftCommand() { CMSaveDraft(); }
    // Files dropped on the window are attached; true when the drop carried files.
    bool AcceptFileDrop(QDropEvent* event);
    void ShowAttachments();

    QListWidget* m_attachmentList;
    // Done in the header dialog: the window holds what the user chose.
    bool m_headersChanged = false;
    RecipientFields* m_fields;
    QTimer* m_autosaveTimer;
    // What the window was started from and saved as; its id names the draft everywhere.
    Draft m_draft;
    // Something changed since the last autosave / since the last Save Draft.
    bool m_autosaveDue = false;
    bool m_savedAsDraft = false;
    bool m_closing = false;  // closed by the user: its autosave is gone
    std::unique_ptr<SpellChecker> m_speller;
    SpellHighlighter* m_highlighter = nullptr;
    void SetUpSpelling();
    // The user typed in the fields since they last showed the ToList.
    bool m_fieldsEdited = false;
    // A new message starts with the header dialog; a forward or a continued draft does not.
    bool m_asksHeadersFirst = true;
};

// Offers to open again the messages that were being written when the program last ended
// without closing their windows (a crash, a killed session).
void RestoreUnsentDrafts(Prompter& prompter, QWidget* owner);

}  // namespace tolva
