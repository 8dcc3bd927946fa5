// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/compose/ComposeWindow.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "outgoing/IncludeFile.h"
#include "outgoing/Signature.h"
#include "print/WindowTextFile.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/ThePrinter.h"
#include "ui/compose/HeaderDialog.h"
#include "ui/dialogs/ResourceBuilder.h"
#include "ui/qt/HtmlText.h"
#include "ui/queue/QueueRun.h"

namespace tolva {

ComposeWindow::ComposeWindow()
    : EditWindow(MENU_COMPOSE, "Send Message", "TVsendwin", ICON_LETTER),
      ComposeCore(Buffer(), TheApplication->GetPrompter(), static_cast<QWidget*>(this)) {
    // What the user types goes out as UTF-8, whatever included text came in as.
    Buffer().KeepCodec(ByteCodec::Utf8);
    // A NUL symbol here was typed or pasted: it goes out as itself, never as a NUL byte.
    Buffer().SetNulSign(NulSign::IsItself);
    // The attached files, a line each, under the text while there are any.
    QWidget* editor = takeCentralWidget();
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_attachmentList = new QListWidget;
    m_attachmentList->setObjectName("attachments");
    m_attachmentList->setToolTip("Attached files; Delete removes the selected one");
    m_attachmentList->setMaximumHeight(fontMetrics().height() * 5);
    m_attachmentList->hide();
    layout->addWidget(editor, 1);
    layout->addWidget(m_attachmentList);
    setCentralWidget(body);
    m_attachmentList->installEventFilter(this);  // Delete removes the selected file
    setAcceptDrops(true);
    // Drops reach the editor or its viewport, whichever takes them.
    Editor().installEventFilter(this);
    Editor().viewport()->installEventFilter(this);
    // A new message starts with the signature below where the user types; it is no change.
    if (const std::string signature = SignatureBlock(); !signature.empty()) {
        Buffer().Insert(signature);
        Buffer().SetSelection(0, 0);
        Editor().document()->setModified(false);
    }
}

ComposeWindow::ComposeWindow(const MailMsg& answered, std::string path) : ComposeWindow() {
    setWindowTitle("Reply Message");
    repliedTo = RepliedMessage::Of(answered);
    htmlToText = HtmlToPlainText;
    mailFilePath = std::move(path);
    PrepareReply();
    FindCommand(*this, CM_INCLUDEORIG)->setEnabled(true);
}

void ComposeWindow::SetupWindow() {
    if (!IsReply()) {
        CMHeaders();
    }
}

CommandTable<ComposeWindow> ComposeWindow::Commands() {
    static const CommandBinding<ComposeWindow> table[] = {
        {CM_SEND, &ComposeWindow::CMSend},
        {CM_HEADERS, &ComposeWindow::CMHeaders},
        {CM_INCLUDEORIG, &ComposeWindow::CMIncludeOrig},
        {CM_INCLUDEFILE, &ComposeWindow::CMIncludeFile},
        {CM_COMPOSESAVE, &ComposeWindow::CMComposeSave},
        {CM_COMPOSESAVEAS, &ComposeWindow::CMComposeSaveAs},
        {CM_COMPOSEPRINT, &ComposeWindow::CMComposePrint},
        {CM_COMPOSEPRINTSETUP, &ComposeWindow::CMComposePrintSetup},
        {CM_ATTACHFILE, &ComposeWindow::CMAttachFile},
    };
    return table;
}

void ComposeWindow::Command(int id) {
    if (!RunBoundCommand(*this, Commands(), id)) {
        EditWindow::Command(id);
    }
}

bool ComposeWindow::HandlesCommand(int id) const {
    return FindBinding(Commands(), id) != nullptr || EditWindow::HandlesCommand(id);
}

bool ComposeWindow::CanClose() {
    // Nothing typed, chosen or attached: nothing is lost.
    const bool untouched =
        !Editor().document()->isModified() && !m_headersChanged && attachments.empty();
    return sent || untouched ||
           GetPrompter().MessageBoxCancelDefault(nullptr, "Message will not be sent, exit anyway?",
                                                 "Warning", BoxIcon::Stop,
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
    if (Send()) {
        if (afterSent) {
            afterSent();
        }
        StartQueueRunAfterSend(lastQueued);
        // Closed once the box is gone and the command is over, as a posted Exit would.
        QMetaObject::invokeMethod(
            this, [this] { Command(CM_EXIT); }, Qt::QueuedConnection);
    }
}

void ComposeWindow::CMHeaders() {
    HeaderDialog dialog(toList, this);
    if (TheApplication->ExecDialog(dialog) == IDOK) {
        m_headersChanged = m_headersChanged || !toList.IsEmpty() || !toList.subject.empty();
    }
}

std::optional<std::string> ComposeWindow::AskFileToRead(
    std::vector<std::pair<std::string, std::string>> filters) {
    FileDialogRequest request;
    request.owner = static_cast<QWidget*>(this);
    request.filters = std::move(filters);
    request.initialDir = ProfileSettings::ReadSetting("MailDir");
    request.pathMustExist = true;
    request.fileMustExist = true;
    const FileDialogResult chosen = GetPrompter().AskFileName(request);
    if (!chosen.accepted) {
        if (chosen.errorCode != 0) {
            ReportFileDialogError(GetPrompter(), static_cast<QWidget*>(this), "GetOpenFileName",
                                  chosen.errorCode);
        }
        return std::nullopt;
    }
    return chosen.path;
}

void ComposeWindow::CMAttachFile() {
    if (const auto path = AskFileToRead({{"All Files (*.*)", "*.*"}})) {
        AttachFile(QString::fromStdString(*path));
    }
}

bool ComposeWindow::AttachFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        GetPrompter().MessageBox(
            static_cast<QWidget*>(this),
            "Cannot attach " + path.toStdString() + ": it is not a file that can be read", "Error",
            BoxIcon::Exclamation, BoxButtons::Ok);
        return false;
    }
    Attachment attachment;
    attachment.path = info.absoluteFilePath().toStdString();
    attachment.name = info.fileName().toStdString();
    // The system's MIME database knows the type by name and contents.
    attachment.type = QMimeDatabase().mimeTypeForFile(info).name().toStdString();
    attachment.size = static_cast<uint64_t>(info.size());
    attachments.push_back(std::move(attachment));
    ShowAttachments();
    return true;
}

void ComposeWindow::RemoveAttachment(int row) {
    if (row >= 0 && static_cast<size_t>(row) < attachments.size()) {
        attachments.erase(attachments.begin() + row);
        ShowAttachments();
    }
}

void ComposeWindow::ShowAttachments() {
    m_attachmentList->clear();
    for (const Attachment& attachment : attachments) {
        m_attachmentList->addItem(QString::fromStdString(attachment.name + " (" + attachment.type +
                                                         ", " + std::to_string(attachment.size) +
                                                         " bytes)"));
    }
    m_attachmentList->setVisible(!attachments.empty());
}

bool ComposeWindow::AcceptFileDrop(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data == nullptr || !data->hasUrls()) {
        return false;
    }
    bool any = false;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            any = AttachFile(url.toLocalFile()) || any;
        }
    }
    event->acceptProposedAction();
    return any;
}

bool ComposeWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_attachmentList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            RemoveAttachment(m_attachmentList->currentRow());
            return true;
        }
    }
    // Files dropped on the text are attached, not inserted as their names.
    if (watched == Editor().viewport() || watched == &Editor()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData() != nullptr && drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (drop->mimeData() != nullptr && drop->mimeData()->hasUrls()) {
                AcceptFileDrop(drop);
                return true;
            }
        }
    }
    return EditWindow::eventFilter(watched, event);
}

void ComposeWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() != nullptr && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void ComposeWindow::dropEvent(QDropEvent* event) {
    AcceptFileDrop(event);
}

void ComposeWindow::CMIncludeFile() {
    const auto path = AskFileToRead({{"Text Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*.*"}});
    if (!path) {
        return;
    }
    WaitCursor wait(GetPrompter());
    QTextCursor undoStep(Editor().document());
    undoStep.beginEditBlock();  // one Undo takes the whole file out again; laid out once
    InsertFileAtCaret(*path, Buffer());
    undoStep.endEditBlock();
}

void ComposeWindow::CMComposeSave() {
    SaveWindowText(GetPrompter(), static_cast<QWidget*>(this), Buffer().Text(), fileName,
                   &fileName);
}

void ComposeWindow::CMComposeSaveAs() {
    SaveWindowText(GetPrompter(), static_cast<QWidget*>(this), Buffer().Text(), {}, &fileName);
}

void ComposeWindow::CMComposePrint() {
    PrintMessageText(GetPrompter(), *Editor().document());
}

void ComposeWindow::CMComposePrintSetup() {
    PrinterSetup(this);
}

}  // namespace tolva
