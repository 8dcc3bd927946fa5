// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tolva {

// The text of an edit control as the core sees it: bytes with CR LF line ends.
// Positions are byte offsets into Text().
class TextBuffer {
  public:
    virtual ~TextBuffer() = default;
    virtual std::string Text() const = 0;
    virtual size_t Length() const = 0;
    virtual void SetSelection(size_t start, size_t end) = 0;
    virtual size_t SelectionStart() const = 0;
    virtual size_t SelectionEnd() const = 0;
    // Replaces the selection by text and leaves the caret after it.
    virtual void Insert(const std::string& text) = 0;
    // Inserts pieces one after another, as that many Inserts would; an editor may take them
    // in one step.
    virtual void InsertPieces(const std::vector<std::string>& pieces) {
        for (const std::string& piece : pieces) {
            Insert(piece);
        }
    }
};

// A TextBuffer over a plain string: what the core tests use.
class StringTextBuffer : public TextBuffer {
  public:
    explicit StringTextBuffer(std::string text = {}) : m_text(std::move(text)) {}
    std::string Text() const override { return m_text; }
    size_t Length() const override { return m_text.size(); }
    void SetSelection(size_t start, size_t end) override;
    size_t SelectionStart() const override { return m_start; }
    size_t SelectionEnd() const override { return m_end; }
    void Insert(const std::string& text) override;

  private:
    std::string m_text;
    size_t m_start = 0;
    size_t m_end = 0;
};

}  // namespace tolva
