// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TextBuffer.h"

#include <algorithm>

namespace tolva {

void StringTextBuffer::SetSelection(size_t start, size_t end) {
    // Start is capped at the text's length, and end is kept between start and length, so
    // SetSelection(5, 2) selects nothing at 5.
    m_start = std::min(start, m_text.size());
    m_end = std::clamp(end, m_start, m_text.size());
}

void StringTextBuffer::Insert(const std::string& text) {
    // The caret ends just after the inserted text, with nothing selected.
    m_text.replace(m_start, m_end - m_start, text);
    m_start += text.size();
    m_end = m_start;
}

}  // namespace tolva
