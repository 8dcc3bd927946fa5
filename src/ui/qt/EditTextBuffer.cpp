// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt/EditTextBuffer.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace tolva {

namespace {

// How much of a long text ShowMore decodes at a time.
constexpr size_t kShowMorePiece = 4 << 20;

// Where a part of bytes that starts at `from` and takes about `limit` of them ends: after its
// last line end, or, in a line longer than that, never between a CR and its LF nor (in UTF-8)
// inside a character.
size_t PartEnd(const std::string& bytes, size_t from, size_t limit, ByteCodec codec) {
    if (bytes.size() - from <= limit) {
        return bytes.size();
    }
    const size_t end = from + std::max<size_t>(limit, 1);
    const size_t lineEnd = bytes.rfind('\n', end - 1);
    if (lineEnd != std::string::npos && lineEnd >= from) {
        return lineEnd + 1;
    }
    const auto splits = [&](size_t at) {
        const bool inCharacter =
            codec == ByteCodec::Utf8 && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80;
        return inCharacter || (bytes[at - 1] == '\r' && bytes[at] == '\n');
    };
    size_t back = end;
    while (back > from && splits(back)) {
        --back;
    }
    if (back > from) {
        return back;
    }
    // A part shorter than one character: it takes the whole character.
    size_t forward = end;
    while (forward < bytes.size() && splits(forward)) {
        ++forward;
    }
    return forward;
}

}  // namespace

EditTextBuffer::EditTextBuffer(QPlainTextEdit& edit) : m_edit(edit) {
    m_watch = QObject::connect(m_edit.document(), &QTextDocument::contentsChange, &m_edit,
                               [this](int, int removed, int added) {
                                   if (!m_loading && (removed > 0 || added > 0)) {
                                       m_edited = true;
                                   }
                               });
}

EditTextBuffer::~EditTextBuffer() {
    QObject::disconnect(m_watch);
}

void EditTextBuffer::SetBytes(std::shared_ptr<const std::string> bytes, size_t shownLimit) {
    m_loading = true;
    const std::string& all = *bytes;
    size_t shown = all.size();
    if (shown <= shownLimit) {
        const DecodedText decoded = DecodeBytes(all);
        m_edit.setPlainText(decoded.text);
        m_loadedCodec = decoded.codec;
    } else {
        // Only the shown part is decoded, but in the codec that suits every byte.
        m_loadedCodec = CodecOf(all);
        shown = PartEnd(all, 0, shownLimit, m_loadedCodec);
        const DecodedText decoded =
            DecodeBytesAs(std::string_view(all).substr(0, shown), m_loadedCodec);
        m_edit.setPlainText(decoded.text);
    }
    m_loading = false;
    m_codec = m_loadedCodec;
    m_loadedBytes = std::move(bytes);
    m_shownBytes = shown;
    m_edited = false;
}

size_t EditTextBuffer::HiddenBytes() const {
    return m_loadedBytes ? m_loadedBytes->size() - m_shownBytes : 0;
}

void EditTextBuffer::ShowMore(size_t more) {
    if (HiddenBytes() == 0) {
        return;
    }
    const size_t end = PartEnd(*m_loadedBytes, m_shownBytes, more, m_loadedCodec);
    QTextDocument& document = *m_edit.document();
    const bool modified = document.isModified();
    m_loading = true;
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    // Decoded a piece at a time: the whole of a long text would be held twice more meanwhile.
    while (m_shownBytes < end) {
        const size_t pieceEnd =
            std::min(end, PartEnd(*m_loadedBytes, m_shownBytes, kShowMorePiece, m_loadedCodec));
        cursor.insertText(
            DecodeBytesAs(
                std::string_view(*m_loadedBytes).substr(m_shownBytes, pieceEnd - m_shownBytes),
                m_loadedCodec)
                .text);
        m_shownBytes = pieceEnd;
    }
    document.setUndoRedoEnabled(true);
    document.setModified(modified);
    m_loading = false;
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
    return EncodeText(text, codec, m_nulSign);
}

std::string EditTextBuffer::Text() const {
    if (m_loadedBytes && !m_edited) {
        return *m_loadedBytes;
    }
    const QString display = DisplayText();
    std::string text = Encode(display, CodecFor(display, m_codec, m_nulSign));
    if (m_loadedBytes) {
        text.append(*m_loadedBytes, m_shownBytes);  // the bytes not shown yet, as they are
    }
    return text;
}
size_t EditTextBuffer::BytesBefore(int position) const {
    const QString display = DisplayText();
    return Encode(display.left(position), CodecFor(display, m_codec, m_nulSign)).size();
}

int EditTextBuffer::PositionOfByte(size_t offset) const {
    // The first position whose prefix reaches the offset: prefixes only grow.
    const QString display = DisplayText();
    const ByteCodec codec = CodecFor(display, m_codec, m_nulSign);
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
