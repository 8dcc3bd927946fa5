/*
 * The window for writing a new message or a reply: an EditWindow whose text buffer is also handed
 * to a ComposeCore, which keeps the recipients, the reply data and the sending. Commands arrive by
 * number; this class's own table is tried first, and any id it does not bind falls through to
 * EditWindow's table of editing commands and Exit. A new message opens the header dialog from
 * SetupWindow, while a reply copies what it needs of the answered message in its second
 * constructor and enables Include Original there. After a successful Send the queue run is started
 * and the window closes itself through a queued Exit, which still passes through CanClose.
 */
#include "ui/ComposeWindow.h"

#include <QAction>
#include <QPlainTextEdit>

#include "outgoing/IncludeFile.h"
#include "print/WindowTextFile.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/HeaderDialog.h"
#include "ui/MailApplication.h"
#include "ui/QueueRun.h"
#include "ui/ResourceBuilder.h"
#include "ui/ThePrinter.h"
#include "ui/qt/HtmlText.h"

namespace tolva {

// EditWindow is the first base, so it is built first and Buffer() already exists when ComposeCore
// is given it; both then work on the same text.
ComposeWindow::ComposeWindow()
    : EditWindow(MENU_COMPOSE, "Send Message", "TVsendwin", ICON_LETTER),
      ComposeCore(Buffer(), TheApplication->GetPrompter(), static_cast<QWidget*>(this)) {
    // What the user types goes out as UTF-8, whatever included text came in as.
    Buffer().KeepCodec(ByteCodec::Utf8);
    // A NUL symbol here was typed or pasted: it goes out as itself, never as a NUL byte.
    Buffer().SetNulSign(NulSign::IsItself);
}

// The new-message constructor runs first and makes the whole window; this one then turns it into a
// reply, setting repliedTo, htmlToText and mailFilePath before PrepareReply is called.
ComposeWindow::ComposeWindow(const MailMsg& answered, std::string path) : ComposeWindow() {
    setWindowTitle("Reply Message");
    repliedTo = RepliedMessage::Of(answered);
    htmlToText = HtmlToPlainText;
    mailFilePath = std::move(path);
    PrepareReply();
    // Include Original is enabled here, on the reply path only.
    FindCommand(*this, CM_INCLUDEORIG)->setEnabled(true);
}

void ComposeWindow::SetupWindow() {
    // Only a new message opens the header dialog at once; a reply does not.
    if (!IsReply()) {
        CMHeaders();
    }
}

CommandTable<ComposeWindow> ComposeWindow::Commands() {
    // Built once on first call; FindBinding returns the first entry with a matching id.
    static const CommandBinding<ComposeWindow> table[] = {
        {CM_SEND, &ComposeWindow::CMSend},
        {CM_HEADERS, &ComposeWindow::CMHeaders},
        {CM_INCLUDEORIG, &ComposeWindow::CMIncludeOrig},
        {CM_INCLUDEFILE, &ComposeWindow::CMIncludeFile},
        {CM_COMPOSESAVE, &ComposeWindow::CMComposeSave},
        {CM_COMPOSESAVEAS, &ComposeWindow::CMComposeSaveAs},
        {CM_COMPOSEPRINT, &ComposeWindow::CMComposePrint},
        {CM_COMPOSEPRINTSETUP, &ComposeWindow::CMComposePrintSetup},
    };
    return table;
}

void ComposeWindow::Command(int id) {
    // Editing commands and Exit are not in this table and reach EditWindow's.
    if (!RunBoundCommand(*this, Commands(), id)) {
        EditWindow::Command(id);
    }
}

bool ComposeWindow::HandlesCommand(int id) const {
    return FindBinding(Commands(), id) != nullptr || EditWindow::HandlesCommand(id);
}

bool ComposeWindow::CanClose() {
    // Once sent, no question is asked; otherwise the box has Cancel as its default, so only an
    // explicit OK closes the window.
    return sent || GetPrompter().MessageBoxCancelDefault(
                       nullptr, "Message will not be sent, exit anyway?", "Warning", BoxIcon::Stop,
                       BoxButtons::OkCancel) == BoxAnswer::Ok;
}

void ComposeWindow::CMSend() {
    if (toList.IsEmpty()) {
        // Queuing would write nothing and the text would go with the window.
        GetPrompter().MessageBox(static_cast<QWidget*>(this),
                                 "Add a recipient with Headers... first", "Error",
                                 BoxIcon::Exclamation, BoxButtons::Ok);
        return;
    }
    // When Send fails the window stays open with its text.
    if (Send()) {
        StartQueueRunAfterSend();
        // Closed once the box is gone and the command is over, as a posted Exit would.
        QMetaObject::invokeMethod(
            this, [this] { Command(CM_EXIT); }, Qt::QueuedConnection);
    }
}

void ComposeWindow::CMHeaders() {
    // The dialog works on toList directly, so its changes are what CMSend checks.
    HeaderDialog dialog(toList, this);
    TheApplication->ExecDialog(dialog);
}

void ComposeWindow::CMIncludeFile() {
    FileDialogRequest request;
    request.owner = static_cast<QWidget*>(this);
    request.filters = {{"Text Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*.*"}};
    // Starts in the MailDir setting of TOLVASYS.INI; empty when it is unset.
    request.initialDir = ProfileSettings::ReadSetting("MailDir");
    request.pathMustExist = true;
    request.fileMustExist = true;
    const FileDialogResult chosen = GetPrompter().AskFileName(request);
    if (!chosen.accepted) {
        // Not accepted with errorCode 0 means the user cancelled, which is not reported.
        if (chosen.errorCode != 0) {
            ReportFileDialogError(GetPrompter(), static_cast<QWidget*>(this), "GetOpenFileName",
                                  chosen.errorCode);
        }
        return;
    }
    // Held for the insert only; it ends with this method.
    WaitCursor wait(GetPrompter());
    QTextCursor undoStep(Editor().document());
    undoStep.beginEditBlock();  // one Undo takes the whole file out again; laid out once
    InsertFileAtCaret(chosen.path, Buffer());
    undoStep.endEditBlock();
}

void ComposeWindow::CMComposeSave() {
    // Save passes the last path as the one to use; Save As passes none. Both give SaveWindowText
    // &fileName to store the path written.
    SaveWindowText(GetPrompter(), static_cast<QWidget*>(this), Buffer().Text(), fileName,
                   &fileName);
}

void ComposeWindow::CMComposeSaveAs() {
    SaveWindowText(GetPrompter(), static_cast<QWidget*>(this), Buffer().Text(), {}, &fileName);
}

void ComposeWindow::CMComposePrint() {
    // Prints the editor's document as shown, not Buffer()'s bytes.
    PrintMessageText(GetPrompter(), *Editor().document());
}

void ComposeWindow::CMComposePrintSetup() {
    PrinterSetup(this);
}

}  // namespace tolva
