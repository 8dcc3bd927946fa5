// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "MsgFields.h"
#include "mailstore/MailMsg.h"

namespace tolva {

// A plain byte-at-a-time reading of a mail file held in memory, written straight from the
// format's rules, to check the streaming scanner against.
std::vector<MailMsg> ReferenceScan(std::string_view file);

// One line naming every field of a record, for comparisons with readable failures.
std::string Describe(const MailMsg& msg);

}  // namespace tolva
