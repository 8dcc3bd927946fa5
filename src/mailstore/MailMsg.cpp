// SPDX-License-Identifier: GPL-3.0-or-later
#include "mailstore/MailMsg.h"

#include <cstring>

namespace tolva {

MailMsg::MailMsg(const MailMsg& other)
    : offset(other.offset),
      statusOffset(other.statusOffset),
      size(other.size),
      isRead(other.isRead),
      isDeleted(other.isDeleted),
      statusLetterIsR(other.statusLetterIsR) {
    // Gives the copy a block of its own: the five texts are read through other's accessors and
    // copied into one new allocation.
    Store({other.From(), other.To(), other.Date(), other.Subject(), other.ReplyTo()});
}

MailMsg& MailMsg::operator=(const MailMsg& other) {
    if (this != &other) {
        // Copying first and then move-assigning leaves this record unchanged if the allocation
        // throws.
        MailMsg copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void MailMsg::SetHeaders(const MsgHeaders& headers) {
    Store({headers.from, headers.to, headers.date, headers.subject, headers.replyTo});
}

std::string_view MailMsg::Text(Field field) const {
    // Each text runs from the previous field's end to its own; for example, ends {3,3,8,…} make To
    // empty and Date bytes 3 to 8.
    uint32_t begin = field == 0 ? 0 : m_ends[field - 1];
    return {m_texts.get() + begin, m_ends[field] - begin};
}

void MailMsg::Store(const std::array<std::string_view, kFieldCount>& texts) {
    size_t total = 0;
    for (std::string_view text : texts) {
        total += text.size();
    }
    // When every text is empty there is no block, and Text returns zero-length views.
    std::unique_ptr<char[]> block(total == 0 ? nullptr : new char[total]);
    uint32_t end = 0;
    for (size_t field = 0; field < kFieldCount; ++field) {
        if (!texts[field].empty()) {
            std::memcpy(block.get() + end, texts[field].data(), texts[field].size());
        }
        // The end advances for empty texts too, so every entry stays a running total.
        end += static_cast<uint32_t>(texts[field].size());
        m_ends[field] = end;
    }
    m_texts = std::move(block);
}

}  // namespace tolva
