// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolva {

// The header texts a record keeps, spelled out.
struct MsgHeaders {
    std::string from{};
    std::string to{};
    std::string date{};
    std::string subject{};
    std::string replyTo{};
};

// The record of one message of a mail file: where it lies, its marks and five header texts.
// It never holds the message text. A mail file may have half a million records in memory, so
// the texts share one block that is allocated once.
struct MailMsg {
    uint64_t offset = 0;        // first byte of the "From " separator line
    uint64_t statusOffset = 0;  // from offset to the status letter; 0: no status line seen
    uint64_t size = 0;          // bytes of the message, separator line included

    MailMsg() = default;
    MailMsg(const MailMsg& other);
    MailMsg& operator=(const MailMsg& other);
    MailMsg(MailMsg&&) noexcept = default;
    MailMsg& operator=(MailMsg&&) noexcept = default;

    std::string_view From() const { return Text(kFrom); }
    std::string_view To() const { return Text(kTo); }
    std::string_view Date() const { return Text(kDate); }
    std::string_view Subject() const { return Text(kSubject); }
    std::string_view ReplyTo() const { return Text(kReplyTo); }
    void SetHeaders(const MsgHeaders& headers);

    bool isRead = false;
    bool isDeleted = false;
    // The letter at statusOffset is "R". A message read by an earlier status line may end
    // with another letter, which a save turns into R.
    bool statusLetterIsR = false;

  private:
    enum Field { kFrom, kTo, kDate, kSubject, kReplyTo, kFieldCount };
    std::string_view Text(Field field) const;
    void Store(const std::array<std::string_view, kFieldCount>& texts);

    std::unique_ptr<char[]> m_texts;
    std::array<uint32_t, kFieldCount> m_ends{};  // where each text ends in m_texts
};

// The records of one mail file in file order, with the document's modified flag.
struct MessageArray {
    std::vector<MailMsg> messages;
    bool modified = false;
};

}  // namespace tolva
