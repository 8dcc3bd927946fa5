// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/view/MessageHighlighter.h"

#include <QApplication>
#include <QPalette>

namespace tolva {

namespace {

// These values are stored as each block's state, so the next block knows where it is. The first
// block sees -1.
enum State { kHeaders = 0, kBody = 1, kSignature = 2 };

// One colour a quote depth, taking turns; readable on light and dark grounds alike.
const QColor kQuoteColours[] = {QColor(0x1f, 0x6f, 0xb5), QColor(0x2e, 0x8b, 0x57),
                                QColor(0xa0, 0x52, 0x2d), QColor(0x80, 0x4f, 0xa8)};

// Counts '>' marks and skips spaces between them, stopping at any other character. "> > hi" gives
// 2, ">>x" gives 2, and " x" gives 0.
int QuoteDepth(const QString& text) {
    int depth = 0;
    for (QChar c : text) {
        if (c == '>') {
            ++depth;
        } else if (c != ' ') {
            break;
        }
    }
    return depth;
}

}  // namespace

MessageHighlighter::MessageHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document), m_document(document) {}

// With no document, the highlighter is no longer asked for any line. Attaching the document again
// makes Qt highlight all of it anew.
void MessageHighlighter::SetEnabled(bool enabled) {
    if (enabled != m_enabled) {
        m_enabled = enabled;
        setDocument(enabled ? m_document : nullptr);
    }
}

void MessageHighlighter::highlightBlock(const QString& text) {
    if (!m_enabled) {
        return;
    }
    const int before = previousBlockState();
    // The first block has no previous state (-1) and starts in the headers.
    const int state = before < 0 ? kHeaders : before;
    const QPalette palette = QApplication::palette();
    if (state == kHeaders) {
        // The first empty line ends the headers. It takes the body state itself and gets no
        // styling.
        if (text.isEmpty()) {
            setCurrentBlockState(kBody);
            return;
        }
        setCurrentBlockState(kHeaders);
        QTextCharFormat value;
        QColor tint = palette.color(QPalette::Highlight);
        // An alpha of 28 out of 255 gives a faint wash of the palette's highlight colour.
        tint.setAlpha(28);
        value.setBackground(tint);
        setFormat(0, static_cast<int>(text.size()), value);
        const qsizetype colon = text.indexOf(':');
        // The field name and its colon are made bold. A line starting with ':' or with no colon,
        // such as a folded continuation, gets only the tint.
        if (colon > 0) {
            QTextCharFormat name = value;
            name.setFontWeight(QFont::Bold);
            setFormat(0, static_cast<int>(colon + 1), name);
        }
        return;
    }
    // What the program adds (attachments, images, attached messages) looks the same anywhere.
    if (text.startsWith("[attachment] ") || text.startsWith("[image: ") ||
        text.startsWith("[message]")) {
        // Keeps the incoming state, so a note inside the signature does not end the signature, and
        // one in the body stays body. Header lines have already returned above.
        setCurrentBlockState(state);
        QTextCharFormat note;
        note.setFontItalic(true);
        note.setForeground(palette.color(QPalette::Link));
        setFormat(0, static_cast<int>(text.size()), note);
        return;
    }
    // Needs exactly "-- " with its trailing space. The signature state is passed on to each later
    // block, so everything after it stays dimmed to the end.
    if (state == kSignature || text == "-- ") {
        setCurrentBlockState(kSignature);
        setFormat(0, static_cast<int>(text.size()),
                  palette.color(QPalette::Disabled, QPalette::Text));
        return;
    }
    setCurrentBlockState(kBody);
    // Colours repeat every four depths: depth 5 gives (5-1) % 4 = 0, the first colour again.
    if (const int depth = QuoteDepth(text); depth > 0) {
        setFormat(0, static_cast<int>(text.size()),
                  kQuoteColours[(depth - 1) % std::size(kQuoteColours)]);
    }
}

}  // namespace tolva
