// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "mailstore/MailAppender.h"

namespace tolva {

// The copy of sent mail that the profile's SentMailFile asks for.
namespace SentMailCopy {

// The mail file to copy sent messages to; empty: none.
std::string Path();

// A queued text as a message of a mail file: a "From " line for sender at now, the text
// with LF line ends, body lines that start with "From " marked with ">", and an empty line
// after it.
std::string AsMailFileMessage(std::string_view queuedText, const std::string& sender,
                              std::time_t now);

// Appends the message to path under the mail file's locks, all or nothing.
struct Result {
    MailAppender::Status status = MailAppender::Status::Ok;
    int error = 0;
    bool restored = true;  // after a failure: the file is as it was
    FileRefusal refusal;   // CannotOpen: why the file was not used
};
Result Append(const std::string& path, std::string_view message);

}  // namespace SentMailCopy

}  // namespace tolva
