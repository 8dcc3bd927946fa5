// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>
#include <QString>
#include <QTextDocument>

#include "ui/CommandTarget.h"
#include "ui/qt/EditTextBuffer.h"

class QPlainTextEdit;

namespace tolva {

// A top-level window filled by one plain-text editor, with the edit commands (Undo, Cut, Copy,
// Paste), Find / Find Next through our own "Search" dialog and Replace through "Replace". The view
// and compose windows derive from it and add their own commands.
class EditWindow : public QMainWindow, public CommandTarget {
    Q_OBJECT
  public:
    // menuId: the window's menu template; className: its objectName.
    EditWindow(int menuId, const QString& caption, const QString& className, int iconId);

    void Command(int id) override;
    bool HandlesCommand(int id) const override;
    // Whether the window may close now; asked before every close.
    virtual bool CanClose() { return true; }

    QPlainTextEdit& Editor() { return *m_editor; }
    // The editor's text as the core sees it (CR LF line ends, bytes).
    EditTextBuffer& Buffer() { return m_buffer; }

    // Loads bytes as the whole text, scrolled to the first line and column; only about the
    // first shownLimit bytes go into the editor at once (see EditTextBuffer::ShowMore).
    void SetTextBytes(std::shared_ptr<const std::string> bytes, size_t shownLimit = SIZE_MAX);
    void SetTextBytes(const std::string& bytes) {
        SetTextBytes(std::make_shared<const std::string>(bytes));
    }

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Puts the next part of a text that is not all in the editor yet into it; false when all
    // of it is there.
    virtual bool ShowMoreText() { return false; }

    void CMEditUndo();
    void CMEditCut();
    void CMEditCopy();
    void CMEditPaste();
    void CMEditFind();
    void CMEditFindNext();
    void CMEditReplace();
    void CMExit();

  private:
    static CommandTable<EditWindow> Commands();
    // Searches forward from the caret; selects the match or says it was not found.
    void Search();
    // Replaces the search text from the caret on: the next match, or every match.
    void Replace();
    void SayNotFound();
    QTextDocument::FindFlags SearchFlags() const;

    QPlainTextEdit* m_editor;
    EditTextBuffer m_buffer;
    QString m_searchText;
    bool m_caseSensitive = false;
    QString m_replaceText;
    bool m_replaceAll = false;
    bool m_promptOnReplace = false;
};

}  // namespace tolva
