// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/compose/ComposeWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "outgoing/DraftStore.h"
#include "outgoing/IncludeFile.h"
#include "outgoing/Signature.h"
#include "platform/File.h"
#include "print/WindowTextFile.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/ThePrinter.h"
#include "ui/compose/AddressCompleter.h"
#include "ui/compose/HeaderDialog.h"
#include "ui/compose/RecipientFields.h"
#include "ui/compose/SpellChecker.h"
#include "ui/dialogs/ResourceBuilder.h"
#include "ui/qt/HtmlText.h"
#include "ui/queue/QueueRun.h"

namespace tolva {

namespace {

// A crash loses at most this much typing.
int g_autosaveMs = 5000;

}  // namespace

// The interval affects only windows created afterwards, because each constructor reads it once
// when starting its timer.
void ComposeWindow::SetAutosaveInterval(int milliseconds) {
    g_autosaveMs = milliseconds;
}

// Every other constructor delegates here. Each compose window therefore gets the same layout,
// signature, draft id, change tracking, autosave timer and spelling set-up before its own steps
// run.
ComposeWindow::ComposeWindow()
    : EditWindow(MENU_COMPOSE, "Send Message", "TVsendwin", ICON_LETTER),
      ComposeCore(Buffer(), TheApplication->GetPrompter(), static_cast<QWidget*>(this)) {
    // What the user types goes out as UTF-8, whatever included text came in as.
    Buffer().KeepCodec(ByteCodec::Utf8);
    // A NUL symbol here was typed or pasted: it goes out as itself, never as a NUL byte.
    Buffer().SetNulSign(NulSign::IsItself);
    // The attached files, a line each, under the text while there are any.
    QWidget* editor = takeCentralWidget();
    // The editor that EditWindow made the central widget is moved into a new body. It sits between
    // the recipient fields above and the attachment list below, and stretch 1 gives it all spare
    // height.
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_attachmentList = new QListWidget;
    m_attachmentList->setObjectName("attachments");
    m_attachmentList->setToolTip("Attached files; Delete removes the selected one");
    // The list is at most about five text lines tall, so a long list scrolls instead of crowding
    // out the text.
    m_attachmentList->setMaximumHeight(fontMetrics().height() * 5);
    m_attachmentList->hide();
    m_fields = new RecipientFields;
    layout->addWidget(m_fields);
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
        // The caret returns to 0, above the signature. This runs before the contentsChange
        // connection below, so the insertion does not set m_autosaveDue either.
        Buffer().SetSelection(0, 0);
        Editor().document()->setModified(false);
    }
    // Each window gets a fresh draft id from the current time. A restored draft replaces it with
    // its own id.
    m_draft.id = NewDraftId(std::time(nullptr));
    connect(m_fields, &RecipientFields::edited, this, [this] {
        m_fieldsEdited = true;
        Changed();
    });
    // Signals reporting nothing removed and nothing added are ignored, so they neither make an
    // autosave due nor void a saved draft.
    connect(Editor().document(), &QTextDocument::contentsChange, this,
            [this](int, int removed, int added) {
                if (removed != 0 || added != 0) {
                    Changed();
                }
            });
    // The timer fires for the whole life of the window. Autosave itself skips the write unless a
    // change is pending, and CanClose and CMSend stop the timer.
    m_autosaveTimer = new QTimer(this);
    m_autosaveTimer->setInterval(g_autosaveMs);
    connect(m_autosaveTimer, &QTimer::timeout, this, &ComposeWindow::Autosave);
    m_autosaveTimer->start();
    SetUpSpelling();
    // Delivery starts as soon as the message is in the queue, not when its box is closed.
    whenQueued = [](const std::vector<int32_t>& entries) { StartQueueRunAfterSend(entries); };
}

// The reply is built on top of the base set-up: the recipients are prepared from the answered
// message, then its text is quoted.
ComposeWindow::ComposeWindow(const MailMsg& answered, std::string path, ReplyTo who)
    : ComposeWindow() {
    setWindowTitle("Reply Message");
    repliedTo = RepliedMessage::Of(answered);
    htmlToText = HtmlToPlainText;
    mailFilePath = std::move(path);
    PrepareReply(who);
    QuoteReply();
    Editor().document()->setModified(false);
    // The result is used without a null check, so the compose menu template must contain
    // CM_INCLUDEORIG.
    FindCommand(*this, CM_INCLUDEORIG)->setEnabled(true);
    ShowRecipients();
    // QuoteReply's edits went through Changed(). Clearing the due flag here means an untouched
    // reply is not autosaved and, together with the cleared modified flag, can close without a
    // question.
    m_autosaveDue = false;
}

// Rebuilds a reply or a forward from stored message bytes. Clearing m_asksHeadersFirst stops
// SetupWindow from opening the Headers dialog for a forward.
ComposeWindow::ComposeWindow(Made made, std::string storedBytes) : ComposeWindow() {
    htmlToText = HtmlToPlainText;
    if (made == Made::Reply || made == Made::ReplyAll) {
        setWindowTitle("Reply Message");
        repliedTo = RepliedMessage::OfStored(std::move(storedBytes));
        PrepareReply(made == Made::ReplyAll ? ReplyTo::All : ReplyTo::Sender);
        QuoteReply();
        FindCommand(*this, CM_INCLUDEORIG)->setEnabled(true);
    } else {
        PrepareForward(storedBytes, made == Made::ForwardAsAttachment);
        ShowAttachments();
    }
    Editor().document()->setModified(false);
    ShowRecipients();
    m_autosaveDue = false;
    m_asksHeadersFirst = false;
}

// Reopens a saved draft: its id, recipients, attachments and body replace the fresh ones set by
// the base constructor.
ComposeWindow::ComposeWindow(const Draft& draft) : ComposeWindow() {
    m_draft = draft;
    toList = draft.toList;
    attachments = draft.attachments;
    // Selecting all first makes the draft's body take the place of the signature the base
    // constructor inserted.
    Buffer().SetSelection(0, Buffer().Length());
    Buffer().Insert(draft.body);
    Buffer().SetSelection(0, 0);
    Editor().document()->setModified(false);
    // Inserting the body fired contentsChange and so Changed(). These flags are set afterwards to
    // undo that, letting the window close without asking until the user edits.
    m_savedAsDraft = true;
    ShowAttachments();
    ShowRecipients();
    m_autosaveDue = false;
    m_asksHeadersFirst = false;
}

void ComposeWindow::SetUpSpelling() {
    m_speller = std::make_unique<SpellChecker>();
    QAction* check = FindCommand(*this, CM_SPELLCHECK);
    check->setCheckable(true);
    QMenu* languages = nullptr;
    // The Spelling Language submenu is looked for, by its text, among the actions of the first
    // object associated with the spell-check action, taken as its menu.
    for (QAction* action :
         check->associatedObjects().isEmpty()
             ? QList<QAction*>()
             : qobject_cast<QMenu*>(check->associatedObjects().first())->actions()) {
        if (action->menu() != nullptr && action->text() == "Spelling Language") {
            languages = action->menu();
        }
    }
    const QString language = SpellChecker::DefaultLanguage();
    // Without a dictionary there is nothing to check against: the commands stay off.
    if (language.isEmpty() || !m_speller->Load(language)) {
        check->setEnabled(false);
        if (languages != nullptr) {
            languages->setEnabled(false);
        }
        return;
    }
    // The highlighter attaches to the editor's document and starts marking at once. CMSpellCheck
    // detaches it by giving it a null document.
    check->setChecked(true);
    m_highlighter = new SpellHighlighter(*m_speller, Editor().document());
    if (languages == nullptr) {
        return;
    }
    // The group makes the language items exclusive, so only one is checked at a time.
    auto* group = new QActionGroup(languages);
    for (const QString& name : SpellChecker::Languages()) {
        QAction* item = languages->addAction(name);
        item->setCheckable(true);
        item->setChecked(name == language);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, name] {
            // A failed load changes nothing visible. Rehighlighting is also skipped while checking
            // is off, since the highlighter then has no document.
            if (m_speller->Load(name) && m_highlighter->document() != nullptr) {
                m_highlighter->rehighlight();
            }
        });
    }
}

void ComposeWindow::CMSpellCheck() {
    // The highlighter is null when no dictionary loaded, and the command was disabled in that
    // case.
    if (m_highlighter == nullptr) {
        return;
    }
    const bool on = FindCommand(*this, CM_SPELLCHECK)->isChecked();
    m_highlighter->setDocument(on ? Editor().document() : nullptr);
}

// Used on a window reopened from a leftover. It forces an immediate autosave, so the window's own
// copy is written under its draft id at once.
void ComposeWindow::MarkRestored() {
    m_savedAsDraft = false;
    m_autosaveDue = true;
    Autosave();
}

// Offers to reopen every leftover from an earlier run. Answering No leaves all the files in place.
void RestoreUnsentDrafts(Prompter& prompter, QWidget* owner) {
    std::vector<DraftStore::Leftover> leftovers = DraftStore::Leftovers();
    if (leftovers.empty()) {
        return;
    }
    const std::string text = std::to_string(leftovers.size()) +
                             " message(s) you were writing when TolvaMail last ended were kept. "
                             "Open them again now? (No keeps them for the next start.)";
    if (prompter.MessageBox(owner, text, "Information", BoxIcon::Question, BoxButtons::YesNo) !=
        BoxAnswer::Yes) {
        return;
    }
    for (DraftStore::Leftover& leftover : leftovers) {
        auto* window = new ComposeWindow(leftover.draft);
        // A failure stops the loop, so the leftovers not yet reopened stay on disk.
        if (!TheApplication->MakeWindow(window)) {
            prompter.MessageBox(owner, "Cannot create send window", "Error", BoxIcon::Exclamation,
                                BoxButtons::Ok);
            return;
        }
        window->MarkRestored();
        // The window keeps its own copy now; the old one goes only once that is written.
        if (!window->AutosaveDue()) {
            RemoveFile(leftover.file);
        }
    }
}

void ComposeWindow::ShowRecipients() {
    m_fields->Show(toList);
    // The fields now show toList exactly, so StoreRecipients has nothing to copy back until the
    // user edits them.
    m_fieldsEdited = false;
}

// Any edit voids an earlier save to Drafts, so CanClose asks again.
void ComposeWindow::Changed() {
    m_autosaveDue = true;
    m_savedAsDraft = false;
}

Draft ComposeWindow::CurrentDraft() const {
    Draft draft = m_draft;
    draft.toList = toList;
    std::string refused;
    // The fields are parsed into the copy only. toList stays as it is, so an autosave never
    // changes what the window would send.
    if (m_fieldsEdited && !m_fields->Store(draft.toList, refused)) {
        // What cannot be sent yet is kept as typed.
        m_fields->StoreAsTyped(draft.toList);
    }
    // Buffer() is not const, hence the const_cast.
    draft.body = const_cast<ComposeWindow*>(this)->Buffer().Text();
    draft.attachments = attachments;
    return draft;
}

void ComposeWindow::Autosave() {
    if (!m_autosaveDue || sent) {
        return;
    }
    Draft draft = CurrentDraft();
    // When the write fails, m_autosaveDue stays true and the next timer tick tries again.
    if (DraftStore::Autosave(draft, std::time(nullptr))) {
        m_autosaveDue = false;
        // A forwarded message went to a file of its own; later saves name it.
        for (size_t i = 0; i < attachments.size() && i < draft.attachments.size(); ++i) {
            // Only paths are copied back, index by index; names, types and sizes keep the window's
            // values.
            attachments[i].path = draft.attachments[i].path;
        }
    }
}

bool ComposeWindow::StoreRecipients() {
    if (!m_fieldsEdited) {
        return true;  // they show the ToList as it is
    }
    std::string refused;
    // When parsing fails, refused holds the text that is not an address. m_fieldsEdited stays
    // true, so the next attempt parses the fields again.
    if (m_fields->Store(toList, refused)) {
        m_fieldsEdited = false;
        return true;
    }
    GetPrompter().MessageBox(static_cast<QWidget*>(this),
                             "Cannot send to " + refused + ": it is not an address", "Error",
                             BoxIcon::Exclamation, BoxButtons::Ok);
    return false;
}

// Saves the whole current state to the Drafts mail file. On success that state becomes the saved
// baseline, and closing needs no question until the next change.
bool ComposeWindow::CMSaveDraft() {
    Draft draft = CurrentDraft();
    const DraftStore::DraftSaveResult result =
        DraftStore::SaveToDraftsFile(draft, std::time(nullptr));
    if (result.append.status != MailAppender::Status::Ok) {
        const std::string where =
            result.file.empty() ? "the Drafts file (no MailDir is set)" : result.file;
        GetPrompter().MessageBox(
            static_cast<QWidget*>(this),
            "Cannot save the draft to " + where +
                (result.append.restored ? std::string()
                                        : "; the end of that file may hold part of it"),
            "Error", BoxIcon::Stop, BoxButtons::Ok);
        return false;
    }
    m_draft = draft;
    m_savedAsDraft = true;
    statusBar()->showMessage(QString::fromStdString("Draft saved to " + result.file), 5000);
    return true;
}

ComposeWindow::~ComposeWindow() {
    // Ended with the program, not closed: the last seconds typed are kept for the next start.
    if (!sent && !m_closing) {
        Autosave();
    }
}

void ComposeWindow::SetupWindow() {
    // A new message that is not a reply opens the Headers dialog first, so recipients come before
    // the text. Forwards and restored drafts clear the flag and focus the To field instead.
    if (!IsReply() && m_asksHeadersFirst) {
        CMHeaders();
    } else if (!IsReply()) {
        m_fields->To().setFocus();
    }
}

CommandTable<ComposeWindow> ComposeWindow::Commands() {
    // Command and HandlesCommand both look ids up in this table before falling back to EditWindow.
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
        {CM_SAVEDRAFT, &ComposeWindow::CMSaveDraftCommand},
        {CM_SPELLCHECK, &ComposeWindow::CMSpellCheck},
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
    // Nothing typed, chosen or attached, or all of it in the Drafts file: nothing is lost.
    const bool untouched = !Editor().document()->isModified() && !m_headersChanged &&
                           attachments.empty() && !m_autosaveDue && !m_fieldsEdited;
    // A sent, untouched or saved-as-draft window closes without a question. Otherwise, Ok discards
    // the message, Save Draft closes only if the save succeeds, and any other answer keeps the
    // window open.
    bool mayClose = sent || untouched || m_savedAsDraft;
    if (!mayClose) {
        switch (GetPrompter().MessageBoxCancelDefault(
            nullptr, "Message will not be sent, exit anyway?", "Warning", BoxIcon::Stop,
            BoxButtons::OkSaveDraftCancel)) {
            case BoxAnswer::Ok:
                mayClose = true;
                break;
            case BoxAnswer::SaveDraft:
                mayClose = CMSaveDraft();
                break;
            default:
                break;
        }
    }
    // Once closing is certain, the timer stops and the autosaved copy is forgotten, so a message
    // closed on purpose is not offered again at the next start. m_closing keeps the destructor
    // from writing it back.
    if (mayClose) {
        m_autosaveTimer->stop();
        m_closing = true;
        DraftStore::Forget(m_draft.id);
    }
    return mayClose;
}

void ComposeWindow::CMSend() {
    // Edited fields are parsed into toList first. A bad address stops the send, and
    // StoreRecipients has already shown why.
    if (!StoreRecipients()) {
        return;
    }
    if (toList.IsEmpty()) {
        // Queuing would write nothing and the text would go with the window.
        GetPrompter().MessageBox(static_cast<QWidget*>(this),
                                 "Add a recipient with Headers... first", "Error",
                                 BoxIcon::Exclamation, BoxButtons::Ok);
        return;
    }
    // After a successful send, autosaving stops, the afterSent hook runs and the recipients are
    // noted. The autosaved copy and any Drafts-file copy are dropped, then CM_EXIT is posted,
    // which reaches EditWindow::Command.
    if (Send()) {
        m_autosaveTimer->stop();
        if (afterSent) {
            afterSent();
        }
        NoteRecipientsOf(toList);
        DraftStore::Forget(m_draft.id);
        (void)DraftStore::RemoveFromDraftsFile(m_draft.id);
        // Closed once the box is gone and the command is over, as a posted Exit would.
        QMetaObject::invokeMethod(
            this, [this] { Command(CM_EXIT); }, Qt::QueuedConnection);
    }
}

void ComposeWindow::CMHeaders() {
    // The dialog shows what the fields hold; what it stores goes back into them.
    if (!StoreRecipients()) {
        return;
    }
    HeaderDialog dialog(toList, this);
    // The headers count as changed only on OK with a recipient or subject left. ShowRecipients
    // runs in every case, so the fields match toList again.
    if (TheApplication->ExecDialog(dialog) == IDOK &&
        (!toList.IsEmpty() || !toList.subject.empty())) {
        m_headersChanged = true;
        Changed();
    }
    ShowRecipients();
}

// The open-file prompt shared by attaching and including. It starts in the MailDir setting and
// requires an existing file. A dialog error is reported only when errorCode is nonzero, so a plain
// cancel returns nullopt silently.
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
    // Directories and missing or unreadable paths are refused with a message. The false result
    // tells AcceptFileDrop that nothing was attached.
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
    // Only text types get a charset, taken from TextFileCharset for the file.
    if (attachment.type.starts_with("text/")) {
        attachment.charset = TextFileCharset(attachment.path);
    }
    attachments.push_back(std::move(attachment));
    ShowAttachments();
    Changed();
    return true;
}

// Unlike AttachFile, this does not call Changed(), so replacing the list alone does not make an
// autosave due.
void ComposeWindow::SetAttachments(std::vector<Attachment> attached) {
    attachments = std::move(attached);
    ShowAttachments();
}

void ComposeWindow::RemoveAttachment(int row) {
    // A row of -1, meaning no current item, or a row past the end does nothing.
    if (row >= 0 && static_cast<size_t>(row) < attachments.size()) {
        attachments.erase(attachments.begin() + row);
        ShowAttachments();
        Changed();
    }
}

void ComposeWindow::ShowAttachments() {
    m_attachmentList->clear();
    for (const Attachment& attachment : attachments) {
        m_attachmentList->addItem(QString::fromStdString(attachment.name + " (" + attachment.type +
                                                         ", " + std::to_string(attachment.size) +
                                                         " bytes)"));
    }
    // The list hides again when the last attachment is removed.
    m_attachmentList->setVisible(!attachments.empty());
}

bool ComposeWindow::AcceptFileDrop(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data == nullptr || !data->hasUrls()) {
        return false;
    }
    bool any = false;
    // Every local file in the drop is tried and other URLs are skipped. The drop is accepted even
    // when nothing could be attached, so the editor never inserts the URLs as text.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            // AttachFile is called before the ||, so every file is still tried after one has
            // succeeded.
            any = AttachFile(url.toLocalFile()) || any;
        }
    }
    event->acceptProposedAction();
    return any;
}

bool ComposeWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_attachmentList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Delete or Backspace removes the current row and is consumed, so the list never sees the
        // key.
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            RemoveAttachment(m_attachmentList->currentRow());
            return true;
        }
    }
    // Files dropped on the text are attached, not inserted as their names.
    if (watched == Editor().viewport() || watched == &Editor()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Accepting DragEnter and DragMove that carry URLs is what lets the drop arrive here.
            // Other drags go on to EditWindow::eventFilter.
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
    // Drags with URLs over the rest of the window are accepted too, and dropEvent then attaches
    // their files.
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
    // The wait cursor stays up until the function returns, covering the file read.
    WaitCursor wait(GetPrompter());
    QTextCursor undoStep(Editor().document());
    undoStep.beginEditBlock();  // one Undo takes the whole file out again; laid out once
    InsertFileAtCaret(*path, Buffer());
    undoStep.endEditBlock();
}

void ComposeWindow::CMComposeSave() {
    // Save passes fileName as the name to use, and the name actually used is stored back into it.
    SaveWindowText(GetPrompter(), static_cast<QWidget*>(this), Buffer().Text(), fileName,
                   &fileName);
}

void ComposeWindow::CMComposeSaveAs() {
    // Save As passes an empty name, so the earlier name is not offered as the file to write.
    SaveWindowText(GetPrompter(), static_cast<QWidget*>(this), Buffer().Text(), {}, &fileName);
}

void ComposeWindow::CMComposePrint() {
    PrintMessageText(GetPrompter(), *Editor().document());
}

void ComposeWindow::CMComposePrintSetup() {
    // The printer is shared by every window, so a choice made here applies to printing from all of
    // them.
    PrinterSetup(this);
}

}  // namespace tolva
