#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolva {

// The record of one message of a mail file: where it lies, its marks and five header texts.
// It never holds the message text.
struct MailMsg {
    uint64_t offset = 0;        // first byte of the "From " separator line
    uint64_t statusOffset = 0;  // from offset to the status letter; 0: no status line seen
    uint64_t size = 0;          // bytes of the message, separator line included
    bool isRead = false;
    bool isDeleted = false;
    std::string from{};
    std::string to{};
    std::string date{};
    std::string subject{};
    std::string replyTo{};
};

// The records of one mail file in file order, with the document's modified flag.
struct MessageArray {
    std::vector<MailMsg> messages;
    bool modified = false;
};

}  // namespace tolva
