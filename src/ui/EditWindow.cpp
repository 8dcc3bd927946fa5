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
#include "ui/ResourceBuilder.h"
#include "ui/TemplateDialog.h"

namespace tolva {

EditWindow::EditWindow(int menuId, const QString& caption, const QString& className, int iconId)
    : m_editor(new QPlainTextEdit), m_buffer(*m_editor) {
    setObjectName(className);
    setWindowTitle(caption);
    setWindowIcon(ResourceIcon(iconId));
    BuildMenuBar(menuId, *menuBar(), *this);
    m_editor->setObjectName("editor");
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setCentralWidget(m_editor);
    setFocusProxy(m_editor);
    resize(640, 480);
}

void EditWindow::Command(int id) {
    switch (id) {
        case CM_EDITUNDO:
            m_editor->undo();
            break;
        case CM_EDITCUT:
            m_editor->cut();
            break;
        case CM_EDITCOPY:
            m_editor->copy();
            break;
        case CM_EDITPASTE:
            m_editor->paste();
            break;
        case CM_EDITFIND:
            CMEditFind();
            break;
        case CM_EDITFINDNEXT:
            CMEditFindNext();
            break;
        case CM_EXIT:
            close();
            break;
        default:
            break;
    }
}

void EditWindow::SetTextBytes(const std::string& bytes) {
    m_buffer.SetBytes(bytes);
    m_editor->moveCursor(QTextCursor::Start);
    m_editor->verticalScrollBar()->setValue(0);
    m_editor->horizontalScrollBar()->setValue(0);
}

void EditWindow::closeEvent(QCloseEvent* event) {
    if (CanClose()) {
        event->accept();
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
    if (TheApplication->ExecDialog(dialog) != IDOK || text->text().isEmpty()) {
        return;
    }
    m_searchText = text->text();
    m_caseSensitive = caseSensitive->isChecked();
    Search();
}

void EditWindow::CMEditFindNext() {
    if (m_searchText.isEmpty()) {
        CMEditFind();
    } else {
        Search();
    }
}

void EditWindow::Search() {
    const QTextDocument::FindFlags flags =
        m_caseSensitive ? QTextDocument::FindCaseSensitively : QTextDocument::FindFlags();
    if (!m_editor->find(m_searchText, flags)) {
        TheApplication->GetPrompter().MessageBox(
            this, "\"" + m_searchText.toStdString() + "\" not found.", "Search",
            BoxIcon::Information, BoxButtons::Ok);
    }
}

}  // namespace tolva
