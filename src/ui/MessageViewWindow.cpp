/*
 * A message window that shows either the readable rendering of a stored message or its stored
 * bytes, and switches between them. It also saves, prints and extracts attachments. Its own
 * commands go through a static binding table, and the rest fall back to EditWindow. SetMessage
 * renders once and keeps both the stored bytes and the rendering, so switching views never reads
 * the mail file again. The document's modified flag tells whether switching would discard typed
 * changes.
 */
#include "ui/MessageViewWindow.h"

#include <QAction>
#include <QPlainTextEdit>

#include "print/WindowTextFile.h"
#include "ui/AttachmentChooser.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/ResourceBuilder.h"
#include "ui/ThePrinter.h"
#include "ui/qt/HtmlText.h"

namespace tolva {

MessageViewWindow::MessageViewWindow()
    : EditWindow(MENU_VIEW, "Message View", "TVviewwin", ICON_OPENLETTER) {
    // Checkable so the menu can show which view is current.
    if (QAction* source = FindCommand(*this, CM_VIEWSOURCE)) {
        source->setCheckable(true);
    }
}

CommandTable<MessageViewWindow> MessageViewWindow::Commands() {
    // Static, so the table is built once and shared by every window.
    static const CommandBinding<MessageViewWindow> table[] = {
        {CM_VIEWSAVEAS, &MessageViewWindow::CMViewSaveAs},
        {CM_VIEWPRINT, &MessageViewWindow::CMViewPrint},
        {CM_VIEWPRINTSETUP, &MessageViewWindow::CMViewPrintSetup},
        {CM_VIEWSOURCE, &MessageViewWindow::CMViewSource},
        {CM_SAVEATTACHMENT, &MessageViewWindow::CMSaveAttachment},
    };
    return table;
}

void MessageViewWindow::Command(int id) {
    // Ids not in this table go to the edit commands of EditWindow.
    if (!RunBoundCommand(*this, Commands(), id)) {
        EditWindow::Command(id);
    }
}

bool MessageViewWindow::HandlesCommand(int id) const {
    return FindBinding(Commands(), id) != nullptr || EditWindow::HandlesCommand(id);
}

void MessageViewWindow::SetMessage(std::string storedBytes) {
    m_stored = std::move(storedBytes);
    m_rendering = RenderMessage(m_stored, HtmlToPlainText);
    if (!m_rendering.isMime) {
        // Its readable text is the stored text: one copy of a large message is enough.
        m_rendering.body = std::string();
    }
    // A new message always opens in the readable view.
    m_showsSource = false;
    ShowText();
}

void MessageViewWindow::ShowText() {
    // A plain message shows its stored bytes in both views.
    SetTextBytes(m_showsSource || !m_rendering.isMime ? m_stored : m_rendering.Text());
    // Loading is not an edit. Clearing the flag means the Source switch only warns after the user
    // types.
    Editor().document()->setModified(false);
    TickSource();
}

void MessageViewWindow::TickSource() {
    if (QAction* source = FindCommand(*this, CM_VIEWSOURCE)) {
        source->setChecked(m_showsSource);
    }
}

void MessageViewWindow::CMViewSaveAs() {
    // An unedited window writes what it shows: the stored bytes with Source, else the readable
    // text as UTF-8.
    SaveWindowText(TheApplication->GetPrompter(), static_cast<QWidget*>(this), Buffer().Text(), "");
}

void MessageViewWindow::CMViewPrint() {
    PrintMessageText(TheApplication->GetPrompter(), *Editor().document());
}

void MessageViewWindow::CMViewPrintSetup() {
    PrinterSetup(this);
}

void MessageViewWindow::CMViewSource() {
    // If the user cancels, m_showsSource is unchanged, and the TickSource below undoes the tick
    // the menu already toggled.
    const bool edited = Editor().document()->isModified();
    if (!edited ||
        TheApplication->GetPrompter().MessageBox(
            static_cast<QWidget*>(this), "Changes to the text of this window will be lost",
            "Warning", BoxIcon::Stop, BoxButtons::OkCancel) == BoxAnswer::Ok) {
        m_showsSource = !m_showsSource;
        // The readable text of a plain message is its stored text: nothing to load again.
        if (m_rendering.isMime || edited) {
            ShowText();
        }
    }
    TickSource();  // the menu ticks the item itself when it is chosen there
}

void MessageViewWindow::CMSaveAttachment() {
    Prompter& prompter = TheApplication->GetPrompter();
    const std::vector<AttachmentInfo>& attachments = m_rendering.attachments;
    if (attachments.empty()) {
        prompter.MessageBox(static_cast<QWidget*>(this), "This message has no attachments",
                            "Information", BoxIcon::Information, BoxButtons::Ok);
        return;
    }
    const std::optional<size_t> chosen = ChooseAttachment(attachments, this);
    // No choice means the user cancelled.
    if (!chosen) {
        return;
    }
    const AttachmentInfo& attachment = attachments[*chosen];
    FileDialogRequest request;
    request.owner = static_cast<QWidget*>(this);
    request.title = "Save Attachment";
    request.filters = {{"All Files (*.*)", "*.*"}};
    request.initialName = AttachmentFileName(attachment.name);
    const std::string path = AskSaveFileName(prompter, request);
    // An empty path means the save dialog was cancelled.
    if (path.empty()) {
        return;
    }
    std::optional<std::string> bytes;
    {
        // Scoped so the normal cursor is back before any message box appears.
        WaitCursor wait(prompter);
        // Decoded from the kept stored bytes by the part index, not from the editor's text.
        bytes = AttachmentBytes(m_stored, attachment.partIndex);
    }
    if (!bytes) {
        prompter.MessageBox(static_cast<QWidget*>(this), "Cannot decode attachment", "Error",
                            BoxIcon::Stop, BoxButtons::Ok);
        return;
    }
    SaveWindowText(prompter, static_cast<QWidget*>(this), *bytes, path);
}

}  // namespace tolva
