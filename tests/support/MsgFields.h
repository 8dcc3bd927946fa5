// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mailstore/MailMsg.h"

namespace tolva {

// A record spelled out field by field, for tables of records a test expects or builds.
struct MsgFields {
    uint64_t offset = 0;
    uint64_t statusOffset = 0;
    uint64_t size = 0;
    bool isRead = false;
    bool isDeleted = false;
    std::string from{};
    std::string to{};
    std::string date{};
    std::string subject{};
    std::string replyTo{};

    operator MailMsg() const {
        MailMsg msg;
        msg.offset = offset;
        msg.statusOffset = statusOffset;
        msg.size = size;
        msg.isRead = isRead;
        msg.isDeleted = isDeleted;
        msg.SetHeaders({from, to, date, subject, replyTo});
        return msg;
    }
};

inline std::vector<MailMsg> ToRecords(const std::vector<MsgFields>& records) {
    return {records.begin(), records.end()};
}

}  // namespace tolva
