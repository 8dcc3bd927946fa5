// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt/HtmlText.h"

#include <QCoreApplication>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <optional>

namespace tolva {

namespace {

// A message names files, devices and hosts in <link>, <img>, background attributes and CSS
// url(): none of them is ever opened (a FIFO would block, /dev/zero would fill the memory,
// a remote image tells the sender the mail was read). The text is all a reader gets.
class NoResourceDocument : public QTextDocument {
  protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

std::string HtmlToPlainText(std::string_view html) {
    // Qt's HTML importer asks the application for its thread when it meets a background
    // image; a tool without one (mailshow) gets a plain core application for the call.
    static int argc = 1;
    static char name[] = "tolvamail";
    static char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> application;
    if (QCoreApplication::instance() == nullptr) {
        application.emplace(argc, argv);
    }
    NoResourceDocument document;
    // A set size, so headings can be scaled without a running application (mailshow has none).
    QFont font;
    font.setPointSize(12);
    document.setDefaultFont(font);
    document.setHtml(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())));
    // The line breaks of the HTML source leave blanks at line ends; a reader never sees them.
    QStringList lines = document.toPlainText().split(QChar('\n'));
    for (QString& line : lines) {
        while (line.endsWith(QChar(' '))) {
            line.chop(1);
        }
    }
    return lines.join(QChar('\n')).toStdString() + "\n";
}

}  // namespace tolva
