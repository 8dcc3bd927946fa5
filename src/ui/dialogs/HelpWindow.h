// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTextBrowser>

namespace tolva {

// "TolvaMail Help": the manual (the man page, rendered), every key, or every command of the
// windows' menus, read from the menu templates so that it always matches them.
class HelpWindow : public QTextBrowser {
    Q_OBJECT
  public:
    enum class Page { Manual, Keyboard, Commands };
    explicit HelpWindow(Page page, QWidget* parent = nullptr);
};

// The pages as HTML.
QString ManualHtml();
QString KeyboardHtml();
QString CommandsHtml();

// groff's terminal output with overstrikes (c BS c bold, _ BS c underlined) as HTML.
QString OverstrikeToHtml(const QString& text);

}  // namespace tolva
