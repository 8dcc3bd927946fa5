// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaObject>
#include <QString>
#include <memory>
#include <string>

#include "platform/TextBuffer.h"
#include "ui/qt/TextCodec.h"

class QPlainTextEdit;

namespace tolva {

// The text of a QPlainTextEdit as the core sees it: bytes with CR LF line ends. Text loaded
// with SetBytes and left unedited comes back exactly as loaded, whatever its line ends.
//
// A large text may go into the editor a part at a time: the bytes not shown yet still belong
// to the text, after what the editor holds, and come back unchanged.
class EditTextBuffer : public TextBuffer {
  public:
    explicit EditTextBuffer(QPlainTextEdit& edit);
    ~EditTextBuffer() override;
    EditTextBuffer(const EditTextBuffer&) = delete;
    EditTextBuffer& operator=(const EditTextBuffer&) = delete;

    // Replaces the whole text by bytes, caret at the start. Only about the first shownLimit
    // bytes go into the editor (whole lines where there are any); ShowMore adds the rest.
    void SetBytes(std::shared_ptr<const std::string> bytes, size_t shownLimit = SIZE_MAX);
    void SetBytes(const std::string& bytes) {
        SetBytes(std::make_shared<const std::string>(bytes));
    }
    // Bytes of the text that are not in the editor yet.
    size_t HiddenBytes() const;
    // Adds about `more` of the hidden bytes at the end of the editor; not an edit, and not
    // undone by Undo (the editor forgets its earlier undo steps).
    void ShowMore(size_t more);
    // Writes the text in codec from now on, whatever inserted bytes came in as.
    void KeepCodec(ByteCodec codec) {
        m_codec = codec;
        m_codecKept = true;
    }

    // What a NUL symbol in the text is written as: a NUL byte (the default, for texts shown
    // from stored bytes) or the symbol's own UTF-8 bytes (for text the user writes).
    void SetNulSign(NulSign nul) { m_nulSign = nul; }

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
    QMetaObject::Connection m_watch;
    ByteCodec m_codec = ByteCodec::Utf8;
    // What SetBytes loaded, shared with whoever handed it in; the first m_shownBytes of it are
    // in the editor.
    std::shared_ptr<const std::string> m_loadedBytes;
    size_t m_shownBytes = 0;
    ByteCodec m_loadedCodec = ByteCodec::Utf8;
    // Whether the user or the core changed the editor's text since it was loaded.
    bool m_edited = false;
    bool m_loading = false;
    bool m_codecKept = false;
    NulSign m_nulSign = NulSign::IsNulByte;
};

}  // namespace tolva
