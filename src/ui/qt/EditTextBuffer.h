#pragma once

#include <QString>
#include <string>

#include "platform/TextBuffer.h"
#include "ui/qt/TextCodec.h"

class QPlainTextEdit;

namespace tolva {

// The text of a QPlainTextEdit as the core sees it: bytes with CR LF line ends. Text loaded
// with SetBytes and left unedited comes back exactly as loaded, whatever its line ends.
class EditTextBuffer : public TextBuffer {
  public:
    explicit EditTextBuffer(QPlainTextEdit& edit) : m_edit(edit) {}

    // Replaces the whole text by bytes, caret at the start.
    void SetBytes(const std::string& bytes);
    // Writes the text in codec from now on, whatever inserted bytes came in as.
    void KeepCodec(ByteCodec codec) {
        m_codec = codec;
        m_codecKept = true;
    }

    std::string Text() const override;
    size_t Length() const override { return Text().size(); }
    void SetSelection(size_t start, size_t end) override;
    size_t SelectionStart() const override;
    size_t SelectionEnd() const override;
    void Insert(const std::string& text) override;
    // Each piece decoded on its own, as Insert does, then all of them put in with one cursor.
    void InsertPieces(const std::vector<std::string>& pieces) override;

  private:
    // The document's characters, one per cursor position; line breaks as '\n'.
    QString DisplayText() const;
    std::string Encode(const QString& display, ByteCodec codec) const;
    size_t BytesBefore(int position) const;
    int PositionOfByte(size_t offset) const;

    QPlainTextEdit& m_edit;
    ByteCodec m_codec = ByteCodec::Utf8;
    std::string m_loadedBytes;
    QString m_loadedDisplay;
    bool m_loaded = false;
    bool m_codecKept = false;
};

}  // namespace tolva
