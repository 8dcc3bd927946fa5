#include "ui/qt/EditTextBuffer.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace tolva {

void EditTextBuffer::SetBytes(const std::string& bytes) {
    const DecodedText decoded = DecodeBytes(bytes);
    m_edit.setPlainText(decoded.text);
    m_codec = decoded.codec;
    m_loadedBytes = bytes;
    m_loadedDisplay = DisplayText();
    m_loaded = true;
}

QString EditTextBuffer::DisplayText() const {
    // The raw text keeps no-break spaces (toPlainText() turns them into blanks).
    QString text = m_edit.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

std::string EditTextBuffer::Encode(const QString& display, ByteCodec codec) const {
    QString text = display;
    text.replace(u'\n', QStringLiteral("\r\n"));
    return EncodeText(text, codec);
}

std::string EditTextBuffer::Text() const {
    const QString display = DisplayText();
    if (m_loaded && display == m_loadedDisplay) {
        return m_loadedBytes;
    }
    return Encode(display, CodecFor(display, m_codec));
}

size_t EditTextBuffer::BytesBefore(int position) const {
    const QString display = DisplayText();
    return Encode(display.left(position), CodecFor(display, m_codec)).size();
}

int EditTextBuffer::PositionOfByte(size_t offset) const {
    // The first position whose prefix reaches the offset: prefixes only grow.
    const QString display = DisplayText();
    const ByteCodec codec = CodecFor(display, m_codec);
    int low = 0;
    int high = static_cast<int>(display.size());
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (Encode(display.left(middle), codec).size() < offset) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

void EditTextBuffer::SetSelection(size_t start, size_t end) {
    QTextCursor cursor(m_edit.document());
    cursor.setPosition(PositionOfByte(start));
    cursor.setPosition(PositionOfByte(std::max(start, end)), QTextCursor::KeepAnchor);
    m_edit.setTextCursor(cursor);
}

size_t EditTextBuffer::SelectionStart() const {
    return BytesBefore(m_edit.textCursor().selectionStart());
}

size_t EditTextBuffer::SelectionEnd() const {
    return BytesBefore(m_edit.textCursor().selectionEnd());
}

void EditTextBuffer::Insert(const std::string& text) {
    InsertPieces({text});
}

void EditTextBuffer::InsertPieces(const std::vector<std::string>& pieces) {
    if (pieces.empty()) {
        return;
    }
    QString text;
    for (const std::string& piece : pieces) {
        const DecodedText decoded = DecodeBytes(piece);
        // An empty editor takes the codec of what comes in first.
        if (text.isEmpty() && m_edit.document()->isEmpty() && !m_codecKept) {
            m_codec = decoded.codec;
        }
        text += decoded.text;
    }
    QTextCursor cursor = m_edit.textCursor();
    cursor.insertText(text);
    m_edit.setTextCursor(cursor);
}

}  // namespace tolva
