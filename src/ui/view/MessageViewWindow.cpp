// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/view/MessageViewWindow.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>

#include "print/WindowTextFile.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/ThePrinter.h"
#include "ui/compose/AttachmentChooser.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/dialogs/ResourceBuilder.h"
#include "ui/qt/HtmlText.h"
#include "ui/view/MessageHighlighter.h"

namespace tolva {

// The editor's document is handed to the highlighter here, so the highlighter styles whatever text
// the window later shows.
MessageViewWindow::MessageViewWindow()
    : EditWindow(MENU_VIEW, "Message View", "TVviewwin", ICON_OPENLETTER),
      m_note(new QLabel),
      m_highlighter(new MessageHighlighter(Editor().document())) {
    // Source and All Headers are shown as toggles with a tick.
    for (const int id : {CM_VIEWSOURCE, CM_VIEWALLHEADERS}) {
        if (QAction* item = FindCommand(*this, id)) {
            item->setCheckable(true);
        }
    }
    // Mail is read wrapped at the window's width; flowed text then reflows with it.
    Editor().setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Ticked to match the window-width wrapping set just above.
    if (QAction* wrap = FindCommand(*this, CM_VIEWWRAP)) {
        wrap->setCheckable(true);
        wrap->setChecked(true);
    }
    m_note->setObjectName("note");
    m_note->setTextFormat(Qt::RichText);
    statusBar()->addWidget(m_note, 1);
    // The bar stays hidden until part of the text is hidden or Say shows a message.
    statusBar()->hide();
    // A word said in the status bar goes with it once it has been read.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& text) {
        if (text.isEmpty()) {
            ShowNote();
        }
    });
    connect(m_note, &QLabel::linkActivated, this, [this] { ShowMore(SIZE_MAX); });
    // Scrolled to the end of what is shown, or all of it fits: the next part follows (queued,
    // so never in the middle of the editor's own layout).
    QScrollBar* scrollBar = Editor().verticalScrollBar();
    // value == maximum also holds when nothing scrolls (both 0), so a first part that fits the
    // window pulls in the next one.
    const auto atEnd = [this, scrollBar] {
        if (scrollBar->value() == scrollBar->maximum()) {
            ShowMore(m_partSize);
        }
    };
    connect(scrollBar, &QScrollBar::valueChanged, this, atEnd, Qt::QueuedConnection);
    connect(scrollBar, &QScrollBar::rangeChanged, this, atEnd, Qt::QueuedConnection);
    // A single shot, restarted for each previewed message.
    m_markRead.setSingleShot(true);
    connect(&m_markRead, &QTimer::timeout, this, &MessageViewWindow::MarkPreviewRead);
}

void MessageViewWindow::ShowAsPane() {
    m_isPane = true;
    setWindowFlags(Qt::Widget);
    // A hidden menu bar keeps its items' keys from clashing with the main window's.
    menuBar()->hide();
    // A pane is for reading only: text can be selected but not edited.
    Editor().setReadOnly(true);
    Editor().setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QToolBar* bar = addToolBar("Preview");
    bar->setObjectName("previewbar");
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Only these three commands go on the pane's toolbar.
    for (const int id : {CM_VIEWSOURCE, CM_VIEWALLHEADERS, CM_SAVEATTACHMENT}) {
        if (QAction* item = FindCommand(*this, id)) {
            bar->addAction(item);
        }
    }
}

void MessageViewWindow::Preview(std::weak_ptr<MessageNavigator> navigator, MessagePlace place,
                                int markReadMs) {
    // The pending timer is stopped first, so the delay starts over for the new message. A dead
    // navigator or a failed Peek clears the pane instead.
    m_markRead.stop();
    const std::shared_ptr<MessageNavigator> list = navigator.lock();
    std::optional<std::string> bytes = list ? list->Peek(place) : std::nullopt;
    if (!bytes) {
        ClearMessage();
        return;
    }
    SetNavigator(std::move(navigator), place);
    SetMessage(std::move(*bytes));
    m_hasMessage = true;
    // A negative delay (the -1 preference) never marks the message read.
    if (markReadMs >= 0) {
        m_markRead.start(markReadMs);
    }
}

void MessageViewWindow::ClearMessage() {
    m_markRead.stop();
    m_hasMessage = false;
    m_navigator.reset();
    // Empty but not null, so the reply and forward commands still have something to read after a
    // clear.
    m_stored = std::make_shared<const std::string>();
    m_rendering = {};
    m_showsSource = false;
    SetTextBytes(std::make_shared<const std::string>());
    TickSource();
    ShowNote();
}

std::optional<MessagePlace> MessageViewWindow::Shown() const {
    return m_hasMessage ? std::optional<MessagePlace>(m_place) : std::nullopt;
}

void MessageViewWindow::MarkPreviewRead() {
    const std::shared_ptr<MessageNavigator> navigator = m_navigator.lock();
    // MarkRead returns false only while the list is busy, so the message is tried again every 200
    // ms. A stale place returns true and ends the retries.
    if (navigator && m_hasMessage && !navigator->MarkRead(m_place)) {
        m_markRead.start(200);  // long work on the file: once it is over
    }
}

CommandTable<MessageViewWindow> MessageViewWindow::Commands() {
    // Built once. Commands() and HandlesCommand both look ids up in it.
    static const CommandBinding<MessageViewWindow> table[] = {
        {CM_VIEWSAVEAS, &MessageViewWindow::CMViewSaveAs},
        {CM_VIEWPRINT, &MessageViewWindow::CMViewPrint},
        {CM_VIEWPRINTSETUP, &MessageViewWindow::CMViewPrintSetup},
        {CM_VIEWSOURCE, &MessageViewWindow::CMViewSource},
        {CM_SAVEATTACHMENT, &MessageViewWindow::CMSaveAttachment},
        {CM_VIEWWRAP, &MessageViewWindow::CMViewWrap},
        {CM_VIEWALLHEADERS, &MessageViewWindow::CMViewAllHeaders},
        {CM_VIEWNEXT, &MessageViewWindow::CMViewNext},
        {CM_VIEWPREVIOUS, &MessageViewWindow::CMViewPrevious},
        {CM_VIEWNEXTUNREAD, &MessageViewWindow::CMViewNextUnread},
        {CM_VIEWDELETE, &MessageViewWindow::CMViewDelete},
        {CM_MSGREPLYALL, &MessageViewWindow::CMViewReplyAll},
        {CM_MSGFORWARD, &MessageViewWindow::CMViewForward},
        {CM_MSGFORWARDATTACH, &MessageViewWindow::CMViewForwardAttach},
    };
    return table;
}

void MessageViewWindow::Command(int id) {
    // Ids without a binding here fall through to EditWindow.
    if (!RunBoundCommand(*this, Commands(), id)) {
        EditWindow::Command(id);
    }
}

bool MessageViewWindow::HandlesCommand(int id) const {
    return FindBinding(Commands(), id) != nullptr || EditWindow::HandlesCommand(id);
}

void MessageViewWindow::SetMessage(std::string storedBytes) {
    m_stored = std::make_shared<const std::string>(std::move(storedBytes));
    // The readable rendering and its list of attachments are made once per message. Toggling All
    // Headers only asks it for its text again.
    m_rendering = RenderMessage(*m_stored, HtmlToPlainText);
    m_showsSource = false;
    ShowText();
}

void MessageViewWindow::ShowText() {
    // Source shows the stored bytes themselves. Otherwise the readable text is shown, with or
    // without every header.
    std::shared_ptr<const std::string> text =
        m_showsSource ? m_stored
                      : std::make_shared<const std::string>(m_rendering.Text(m_allHeaders));
    m_textSize = text->size();
    // The highlighter lets go before a Source text comes in, and takes the document back only
    // after a readable text is in.
    if (m_showsSource) {
        m_highlighter->SetEnabled(false);
    }
    SetTextBytes(std::move(text), m_partSize);
    m_highlighter->SetEnabled(!m_showsSource);
    // The text just put in counts as unedited, so MayReplaceText does not ask about it.
    Editor().document()->setModified(false);
    TickSource();
    ShowNote();
}

void MessageViewWindow::ShowMore(size_t bytes) {
    // With nothing hidden, there is no wait cursor and no note update.
    if (Buffer().HiddenBytes() == 0) {
        return;
    }
    {
        // The wait cursor lasts only as long as the loading does.
        WaitCursor wait(TheApplication->GetPrompter());
        Buffer().ShowMore(bytes);
    }
    ShowNote();
}

bool MessageViewWindow::ShowMoreText() {
    if (Buffer().HiddenBytes() == 0) {
        return false;
    }
    ShowMore(m_partSize);
    return true;
}

void MessageViewWindow::ShowNote() {
    const size_t hidden = Buffer().HiddenBytes();
    statusBar()->setVisible(hidden > 0);
    if (hidden > 0) {
        // For a 1,000,000-byte text with 600,000 hidden, the note reads "Shown: 400,000 of
        // 1,000,000 bytes", with the numbers written in the user's locale.
        const QLocale locale;
        m_note->setText(QString("Shown: %1 of %2 bytes. The rest follows as you scroll to the "
                                "end, or <a href=\"all\">show it all now</a>.")
                            .arg(locale.toString(static_cast<qulonglong>(m_textSize - hidden)),
                                 locale.toString(static_cast<qulonglong>(m_textSize))));
    }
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
    ShowMore(SIZE_MAX);  // the whole text is printed
    PrintMessageText(TheApplication->GetPrompter(), *Editor().document());
}

void MessageViewWindow::CMViewPrintSetup() {
    PrinterSetup(this);
}

bool MessageViewWindow::MayReplaceText() {
    // The user is asked only when they have edited the text. Cancel keeps both the text and the
    // current view.
    return !Editor().document()->isModified() ||
           TheApplication->GetPrompter().MessageBox(
               static_cast<QWidget*>(this), "Changes to the text of this window will be lost",
               "Warning", BoxIcon::Stop, BoxButtons::OkCancel) == BoxAnswer::Ok;
}

void MessageViewWindow::CMViewSource() {
    if (MayReplaceText()) {
        m_showsSource = !m_showsSource;
        ShowText();
    }
    // This runs even when the user declines, putting back the tick that the menu toggled.
    TickSource();  // the menu ticks the item itself when it is chosen there
}

void MessageViewWindow::CMViewAllHeaders() {
    if (MayReplaceText()) {
        m_allHeaders = !m_allHeaders;
        // In Source view, only the flag changes. It takes effect when Source is turned off.
        if (!m_showsSource) {
            ShowText();
        }
    }
    if (QAction* item = FindCommand(*this, CM_VIEWALLHEADERS)) {
        item->setChecked(m_allHeaders);
    }
}

void MessageViewWindow::CMViewWrap() {
    // Wrapping leaves the text as it is, so no confirmation is needed.
    m_wrapsWords = !m_wrapsWords;
    Editor().setLineWrapMode(m_wrapsWords ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    if (QAction* item = FindCommand(*this, CM_VIEWWRAP)) {
        item->setChecked(m_wrapsWords);
    }
}

void MessageViewWindow::SetNavigator(std::weak_ptr<MessageNavigator> navigator,
                                     MessagePlace place) {
    m_navigator = std::move(navigator);
    m_place = place;
}

void MessageViewWindow::Say(const QString& text) {
    statusBar()->show();
    // The message clears after 5000 ms, and the messageChanged handler then restores the note.
    statusBar()->showMessage(text, 5000);
}

bool MessageViewWindow::GoOn(int step, bool unreadOnly) {
    const std::shared_ptr<MessageNavigator> navigator = m_navigator.lock();
    // The next place is found before the user is asked about edits, so at either end nothing is
    // lost. A stale place also gets nullopt, and the same words are shown.
    const std::optional<MessagePlace> next =
        navigator ? navigator->Step(m_place, step, unreadOnly) : std::nullopt;
    if (!next) {
        Say(unreadOnly ? "No unread message follows"
            : step > 0 ? "This is the last message"
                       : "This is the first message");
        return false;
    }
    if (!MayReplaceText()) {
        return false;
    }
    // When Open fails, m_place is left alone, so the window stays on the message it shows.
    std::optional<std::string> text = navigator->Open(*next);
    if (!text) {
        TheApplication->GetPrompter().MessageBox(static_cast<QWidget*>(this),
                                                 "Global Lock failed, cannot read message", "Error",
                                                 BoxIcon::Stop, BoxButtons::Ok);
        return false;
    }
    m_place = *next;
    SetMessage(std::move(*text));
    const std::string subject = navigator->Subject(*next);
    // An empty subject leaves the plain title.
    setWindowTitle(subject.empty() ? QString("Message View")
                                   : QString::fromStdString(subject) + " - Message View");
    return true;
}

void MessageViewWindow::CMViewNext() {
    GoOn(1, false);
}

void MessageViewWindow::CMViewPrevious() {
    GoOn(-1, false);
}

void MessageViewWindow::CMViewNextUnread() {
    GoOn(1, true);
}

namespace {

void OpenCompose(ComposeWindow::Made made, const std::string& stored, QWidget* owner) {
    auto* window = new ComposeWindow(made, stored);
    // When the window cannot be made, a message is shown and SetupWindow is never called.
    if (!TheApplication->MakeWindow(window)) {
        TheApplication->GetPrompter().MessageBox(owner, "Cannot create send window", "Error",
                                                 BoxIcon::Exclamation, BoxButtons::Ok);
        return;
    }
    window->SetupWindow();
}

}  // namespace

void MessageViewWindow::CMViewReplyAll() {
    // Uses the stored bytes of the message shown, which are empty after ClearMessage.
    OpenCompose(ComposeWindow::Made::ReplyAll, *m_stored, this);
}

void MessageViewWindow::CMViewForward() {
    OpenCompose(ComposeWindow::Made::Forward, *m_stored, this);
}

void MessageViewWindow::CMViewForwardAttach() {
    OpenCompose(ComposeWindow::Made::ForwardAsAttachment, *m_stored, this);
}

void MessageViewWindow::CMViewDelete() {
    const std::shared_ptr<MessageNavigator> navigator = m_navigator.lock();
    // A list read again since holds other messages at these numbers: nothing is marked then.
    if (!navigator || !navigator->Delete(m_place)) {
        Say("The list has changed since this message was opened: delete it there");
        return;
    }
    // After the delete, the window moves on to the next message, which may ask first about edited
    // text. On the last message, it stays and says so.
    if (navigator->Step(m_place, 1, false)) {
        GoOn(1, false);
    } else {
        Say("Deleted; this was the last message");
    }
}

void MessageViewWindow::CMSaveAttachment() {
    Prompter& prompter = TheApplication->GetPrompter();
    // These come from the rendering of the current message, not from the text shown.
    const std::vector<AttachmentInfo>& attachments = m_rendering.attachments;
    if (attachments.empty()) {
        prompter.MessageBox(static_cast<QWidget*>(this), "This message has no attachments",
                            "Information", BoxIcon::Information, BoxButtons::Ok);
        return;
    }
    const std::optional<size_t> chosen = ChooseAttachment(attachments, this);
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
    // An empty path means the user cancelled the dialog.
    if (path.empty()) {
        return;
    }
    std::optional<std::string> bytes;
    {
        WaitCursor wait(prompter);
        // The part is decoded from the stored bytes by its index, under a wait cursor.
        bytes = AttachmentBytes(*m_stored, attachment.partIndex);
    }
    if (!bytes) {
        prompter.MessageBox(static_cast<QWidget*>(this), "Cannot decode attachment", "Error",
                            BoxIcon::Stop, BoxButtons::Ok);
        return;
    }
    // The decoded bytes are written to the chosen path.
    SaveWindowText(prompter, static_cast<QWidget*>(this), *bytes, path);
}

}  // namespace tolva
