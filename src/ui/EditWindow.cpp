// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/EditWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "platform/Prompter.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/WindowPlacement.h"
#include "ui/dialogs/ResourceBuilder.h"
#include "ui/dialogs/TemplateDialog.h"

namespace tolva {

// m_buffer(*m_editor) needs m_editor initialized first, which holds only while m_editor is
// declared before m_buffer in the class. The editor has no parent until setCentralWidget takes it.
EditWindow::EditWindow(int menuId, const QString& caption, const QString& className, int iconId)
    : m_editor(new QPlainTextEdit), m_buffer(*m_editor) {
    setObjectName(className);
    setWindowTitle(caption);
    setWindowIcon(ResourceIcon(iconId));
    RequireBuilt(BuildMenuBar(menuId, *menuBar(), *this));
    m_editor->setObjectName("editor");
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setCentralWidget(m_editor);
    // Focusing the window focuses the editor.
    setFocusProxy(m_editor);
    resize(640, 480);
    // Where the last window of the kind was: the window manager places a new one.
    RestorePlacement(*this, false);
}

CommandTable<EditWindow> EditWindow::Commands() {
    // Subclasses search their own table first and fall back to this one.
    static const CommandBinding<EditWindow> table[] = {
        {CM_EDITUNDO, &EditWindow::CMEditUndo},
        {CM_EDITCUT, &EditWindow::CMEditCut},
        {CM_EDITCOPY, &EditWindow::CMEditCopy},
        {CM_EDITPASTE, &EditWindow::CMEditPaste},
        {CM_EDITFIND, &EditWindow::CMEditFind},
        {CM_EDITFINDNEXT, &EditWindow::CMEditFindNext},
        {CM_EDITREPLACE, &EditWindow::CMEditReplace},
        {CM_EXIT, &EditWindow::CMExit},
    };
    return table;
}

void EditWindow::Command(int id) {
    // An id bound in neither table is ignored.
    RunBoundCommand(*this, Commands(), id);
}

bool EditWindow::HandlesCommand(int id) const {
    return FindBinding(Commands(), id) != nullptr;
}

void EditWindow::CMEditUndo() {
    m_editor->undo();
}

void EditWindow::CMEditCut() {
    m_editor->cut();
}

void EditWindow::CMEditCopy() {
    m_editor->copy();
}

void EditWindow::CMEditPaste() {
    m_editor->paste();
}

void EditWindow::CMExit() {
    close();
}

// The caret and both scroll bars go back to the start, so new text shows from its top left rather
// than where the old text was scrolled.
void EditWindow::SetTextBytes(std::shared_ptr<const std::string> bytes, size_t shownLimit) {
    m_buffer.SetBytes(std::move(bytes), shownLimit);
    m_editor->moveCursor(QTextCursor::Start);
    m_editor->verticalScrollBar()->setValue(0);
    m_editor->horizontalScrollBar()->setValue(0);
}

void EditWindow::closeEvent(QCloseEvent* event) {
    // The place is remembered only when the close is accepted; CanClose is virtual and may ask the
    // user.
    if (CanClose()) {
        event->accept();
        RememberPlacement(*this);
    } else {
        event->ignore();
    }
}

void EditWindow::CMEditFind() {
    TemplateDialog dialog(IDD_SEARCH, this);
    auto* text = dialog.Item<QLineEdit>(IDC_SEARCHTEXT);
    auto* caseSensitive = dialog.Item<QCheckBox>(IDC_CASESENSITIVE);
    text->setText(m_searchText);
    text->selectAll();
    caseSensitive->setChecked(m_caseSensitive);
    // Cancel or an empty search text leaves the stored search and its case setting as they were.
    if (TheApplication->ExecDialog(dialog) != IDOK || text->text().isEmpty()) {
        return;
    }
    m_searchText = text->text();
    m_caseSensitive = caseSensitive->isChecked();
    Search();
}

void EditWindow::CMEditFindNext() {
    // Find Next with nothing searched yet opens the Find dialog instead.
    if (m_searchText.isEmpty()) {
        CMEditFind();
    } else {
        Search();
    }
}

void EditWindow::CMEditReplace() {
    TemplateDialog dialog(IDD_REPLACE, this);
    auto* text = dialog.Item<QLineEdit>(IDC_SEARCHTEXT);
    auto* replacement = dialog.Item<QLineEdit>(IDC_REPLACETEXT);
    auto* caseSensitive = dialog.Item<QCheckBox>(IDC_CASESENSITIVE);
    auto* all = dialog.Item<QCheckBox>(IDC_REPLACEALL);
    auto* prompt = dialog.Item<QCheckBox>(IDC_PROMPTONREPLACE);
    text->setText(m_searchText);
    text->selectAll();
    replacement->setText(m_replaceText);
    caseSensitive->setChecked(m_caseSensitive);
    all->setChecked(m_replaceAll);
    prompt->setChecked(m_promptOnReplace);
    if (TheApplication->ExecDialog(dialog) != IDOK || text->text().isEmpty()) {
        return;
    }
    m_searchText = text->text();
    m_replaceText = replacement->text();
    m_caseSensitive = caseSensitive->isChecked();
    m_replaceAll = all->isChecked();
    m_promptOnReplace = prompt->isChecked();
    Replace();
}

QTextDocument::FindFlags EditWindow::SearchFlags() const {
    return m_caseSensitive ? QTextDocument::FindCaseSensitively : QTextDocument::FindFlags();
}

// Searches forward from the caret; on a miss, ShowMoreText adds the next part and the search
// resumes a little before the old end, but never before the caret's selection end. Example: old
// text of 1000 characters and a search of "abc" resume at 997, so a match split across the join is
// found. With no more text, the caret is put back and the user is told.
void EditWindow::Search() {
    // A match may lie in text not in the editor yet: it comes in a part at a time, and each
    // new part is searched from just before it (a match may begin in the part before).
    const QTextCursor caret = m_editor->textCursor();
    while (!m_editor->find(m_searchText, SearchFlags())) {
        // characterCount counts the final paragraph separator too, hence the minus one.
        const int end = m_editor->document()->characterCount() - 1;
        if (!ShowMoreText()) {
            m_editor->setTextCursor(caret);
            SayNotFound();
            return;
        }
        QTextCursor from(m_editor->document());
        from.setPosition(
            std::max(caret.selectionEnd(), end - static_cast<int>(m_searchText.size())));
        m_editor->setTextCursor(from);
    }
}

void EditWindow::Replace() {
    QTextDocument& document = *m_editor->document();
    // A match selected by Find is replaced first.
    int from = m_editor->textCursor().selectionStart();
    bool foundAny = false;
    QTextCursor undoStep(&document);
    undoStep.beginEditBlock();  // Undo takes back the whole Replace at once
    for (;;) {
        QTextCursor match = document.find(m_searchText, from, SearchFlags());
        if (match.isNull()) {
            break;
        }
        foundAny = true;
        if (m_promptOnReplace) {
            m_editor->setTextCursor(match);
            const BoxAnswer answer = TheApplication->GetPrompter().MessageBox(
                this, "Replace this occurrence?", "Replace", BoxIcon::Question,
                BoxButtons::YesNoCancel);
            if (answer == BoxAnswer::Cancel) {
                break;
            }
            if (answer == BoxAnswer::No) {
                // Declined: the search goes on after this match, which is left as it was.
                from = match.selectionEnd();
                continue;
            }
        }
        match.insertText(m_replaceText);
        // After insertText the cursor stands at the end of the new text, so the next search starts
        // behind it and a replacement holding the search text is never matched again.
        from = match.position();
        m_editor->setTextCursor(match);  // caret after the replacement
        // Without Replace All the loop ends after the first replacement made.
        if (!m_replaceAll) {
            break;
        }
    }
    // Reached after Cancel as well, so the replacements made until then are one Undo step.
    undoStep.endEditBlock();
    // Said only when there was no match at all; declining every match gives no message.
    if (!foundAny) {
        SayNotFound();
    }
}

void EditWindow::SayNotFound() {
    // The search text is quoted in the message as the user typed it.
    const QString text = '"' + m_searchText + "\" not found.";
    TheApplication->GetPrompter().MessageBox(this, text.toStdString(), "Search",
                                             BoxIcon::Information, BoxButtons::Ok);
}

}  // namespace tolva
