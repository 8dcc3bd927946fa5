// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt/HtmlText.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextDocument>

namespace tolva {

std::string HtmlToPlainText(std::string_view html) {
    QTextDocument document;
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
