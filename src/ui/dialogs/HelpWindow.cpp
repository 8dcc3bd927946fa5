// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/HelpWindow.h"

#include <QAction>
#include <QFile>
#include <QFontDatabase>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QShortcut>

#include "ui/CommandIds.h"
#include "ui/CommandTarget.h"
#include "ui/dialogs/ResourceBuilder.h"

namespace tolva {

namespace {

// Builds a menu template only to read it.
class NoTarget : public CommandTarget {
  public:
    void Command(int) override {}
    bool HandlesCommand(int) const override { return true; }
};

struct WindowMenu {
    const char* window;
    int menuId;
};
constexpr WindowMenu kMenus[] = {{"Main window (the message list)", MENU_MAIN},
                                 {"View window (a message)", MENU_VIEW},
                                 {"Compose window (a new message or a reply)", MENU_COMPOSE}};

// Keeps the text before the first tab, drops each & not followed by another &, and turns && into
// &. For example, "&Open\tCtrl+O" gives "Open" and "A&&B" gives "A&B".
QString Plain(QString text) {
    text = text.section('\t', 0, 0);
    text.remove(QRegularExpression("&(?!&)"));
    return text.replace("&&", "&");
}

// Every item of menu (and its submenus): "Popup / Item" and its keys.
void Items(const QList<QAction*>& actions, const QString& path,
           QList<QPair<QString, QString>>& out) {
    // Separators are skipped. A submenu is not listed itself; its items are listed under its path.
    for (QAction* action : actions) {
        if (action->isSeparator()) {
            continue;
        }
        // Prefers the text the template gave, stored by AddMnemonics when it added a mnemonic,
        // over the action's current text.
        const QString text = Plain(action->property("templateText").isValid()
                                       ? action->property("templateText").toString()
                                       : action->text());
        const QString name = path.isEmpty() ? text : path + " / " + text;
        // Recurses with the path extended, so items read like "File / Recent / First".
        if (action->menu() != nullptr) {
            Items(action->menu()->actions(), name, out);
            continue;
        }
        // Each shortcut in the platform's native spelling, joined with ", ". The string is empty
        // when the item has none.
        QStringList keys;
        for (const QKeySequence& key : action->shortcuts()) {
            keys << key.toString(QKeySequence::NativeText);
        }
        out.append({name, keys.join(", ")});
    }
}

// Builds the template into a throwaway menu bar with a target that ignores commands, then walks
// its actions. A template that fails to build gives an empty list and does not end the program.
QList<QPair<QString, QString>> MenuItems(int menuId) {
    NoTarget target;
    QMenuBar bar;
    QList<QPair<QString, QString>> items;
    if (BuildMenuBar(menuId, bar, target)) {
        Items(bar.actions(), {}, items);
    }
    return items;
}

// Both cells are HTML-escaped, so & and < in menu text show as themselves.
QString Table(const QList<QPair<QString, QString>>& rows) {
    QString html = "<table cellspacing=\"0\" cellpadding=\"3\">";
    for (const auto& [left, right] : rows) {
        html += "<tr><td>" + left.toHtmlEscaped() + "</td><td>&nbsp;&nbsp;" +
                right.toHtmlEscaped() + "</td></tr>";
    }
    return html + "</table>";
}

}  // namespace

// open is the style whose tag is currently open. switchTo closes it and opens the new tag only
// when the style changes, so a run of bold characters shares one <b>. Underlined text is shown in
// <i>.
QString OverstrikeToHtml(const QString& text) {
    QString html;
    enum class Style { Plain, Bold, Underlined } open = Style::Plain;
    const auto switchTo = [&](Style style) {
        if (style == open) {
            return;
        }
        html += open == Style::Bold ? "</b>" : open == Style::Underlined ? "</i>" : "";
        html += style == Style::Bold ? "<b>" : style == Style::Underlined ? "<i>" : "";
        open = style;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        Style style = Style::Plain;
        QChar shown = text[i];
        // A run of c BS c (bold) or _ BS c (underlined) shows its last character.
        while (i + 2 < text.size() && text[i + 1] == '\b') {
            // "_ BS _" counts as bold. A chain such as "x BS x BS x" is consumed whole. For
            // example, "_ BS a" gives <i>a</i>, and "a BS a" gives <b>a</b>.
            style = text[i] == '_' && text[i + 2] != '_' ? Style::Underlined : Style::Bold;
            shown = text[i + 2];
            i += 2;
        }
        // A newline always closes any open tag, so no tag spans lines.
        switchTo(shown == '\n' ? Style::Plain : style);
        html += QString(shown).toHtmlEscaped();
    }
    // Closes a tag still open at the end of the text.
    switchTo(Style::Plain);
    return "<pre>" + html + "</pre>";
}

// Reads the man page from the resources and pipes it through groff. If groff fails to start, times
// out or exits non-zero, the escaped source is shown instead.
QString ManualHtml() {
    QFile page(":/manual/tolvamail.1");
    if (!page.open(QIODevice::ReadOnly)) {
        return "<p>The manual is missing from this build.</p>";
    }
    const QByteArray source = page.readAll();
    QProcess groff;
    // Uses the man macros, UTF-8 terminal output and a 78-column line. -P-c has grotty mark bold
    // and underline with backspace overstrikes, which OverstrikeToHtml reads.
    groff.start("groff", {"-man", "-Tutf8", "-P-c", "-rLL=78n"});
    if (groff.waitForStarted(5000)) {
        groff.write(source);
        // Closing stdin gives groff end of input; without it groff would wait until the timeout.
        groff.closeWriteChannel();
        if (groff.waitForFinished(10000) && groff.exitStatus() == QProcess::NormalExit &&
            groff.exitCode() == 0) {
            return OverstrikeToHtml(QString::fromUtf8(groff.readAllStandardOutput()));
        }
    }
    // Without groff: the page as written, which still reads.
    return "<p>groff is not installed, so the manual is shown as written; in a terminal: "
           "<tt>man tolvamail</tt>.</p><pre>" +
           QString::fromUtf8(source).toHtmlEscaped() + "</pre>";
}

// Only items with a shortcut are listed, with the key in the left column and the item in the
// right.
QString KeyboardHtml() {
    QString html = "<h2>Keyboard</h2>";
    for (const WindowMenu& menu : kMenus) {
        QList<QPair<QString, QString>> keys;
        for (const auto& [item, key] : MenuItems(menu.menuId)) {
            if (!key.isEmpty()) {
                keys.append({key, item});
            }
        }
        html += "<h3>" + QString(menu.window).toHtmlEscaped() + "</h3>" + Table(keys);
    }
    html += "<h3>Everywhere</h3>" +
            Table({{"Alt + the underlined letter", "opens a menu, then reaches its item"},
                   {"Double click, Enter", "views the message of a list line"},
                   {"Ctrl+Z, Ctrl+X, Ctrl+C, Ctrl+V", "undo, cut, copy, paste in text"},
                   {"Ctrl+A", "selects all lines of the list, or all text"},
                   {"Shift or Ctrl with a click or arrow", "selects several messages"}});
    return html;
}

// Lists every item of each window's menu, including those without keys.
QString CommandsHtml() {
    QString html = "<h2>Commands</h2>";
    for (const WindowMenu& menu : kMenus) {
        html +=
            "<h3>" + QString(menu.window).toHtmlEscaped() + "</h3>" + Table(MenuItems(menu.menuId));
    }
    return html;
}

HelpWindow::HelpWindow(Page page, QWidget* parent) : QTextBrowser(parent) {
    setObjectName("TVhelpwin");
    setWindowTitle("TolvaMail Help");
    setWindowIcon(ResourceIcon(ICON_LETTERS));
    setOpenExternalLinks(true);
    switch (page) {
        case Page::Manual:
            // groff's output is laid out in columns of characters, which line up only in a
            // fixed-width font.
            setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            setHtml(ManualHtml());
            break;
        case Page::Keyboard:
            setHtml(KeyboardHtml());
            break;
        case Page::Commands:
            setHtml(CommandsHtml());
            break;
    }
    resize(720, 600);
    // Closed like the other windows: Esc, Ctrl+W.
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        // Each shortcut is parented to the window, which owns and deletes it.
        auto* close = new QShortcut(key, this);
        connect(close, &QShortcut::activated, this, &QWidget::close);
    }
}

}  // namespace tolva
