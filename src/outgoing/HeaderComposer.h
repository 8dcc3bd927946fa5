// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "outgoing/ToList.h"

namespace tolva {

class ComposeCore;

// The header block of an outgoing message, made at the moment it is sent.
namespace HeaderComposer {

// "<N.SECONDS.RANDOM@domain>": the entry number alone repeats after the queue's sequence
// file starts again, and on every other machine; the time and 64 random bits do not.
std::string MessageId(int32_t sequenceNumber, std::time_t now, uint64_t random,
                      std::string_view domain);
// 64 bits from the system's random source.
uint64_t RandomBits();

// Date, Message-Id, From, To, Reply-To, In-Reply-To and References (for a reply), Subject
// and the empty line that ends them, with CR LF line ends, from the profile's identity and
// the given recipients. A subject or body with bytes beyond ASCII adds the MIME lines for
// UTF-8 text, and a subject or reply name beyond ASCII is written as encoded words.
// A body with a line over 998 octets goes quoted-printable (MIME lines say so). With a
// boundary, the block announces multipart/mixed instead and the text's own lines go in its
// first part. To and Cc list the recipients of their field with their names; Bcc has no line.
// From carries FullName when the profile has one.
std::string HeaderBlock(const std::string& messageId, const ToList& toList, std::time_t now,
                        std::string_view body, std::string_view boundary = {});

// "\"Ann Lee\" <a@x>", a name beyond ASCII as encoded words, the address alone without a name.
std::string MailboxText(std::string_view name, std::string_view address);

// Puts the header block at the very start of the window's text, leaving the caret after it.
// Returns the block's length in the buffer, so that a failed send can take it out again.
size_t InsertHeader(ComposeCore& window, std::time_t now);
// The same with a block made beforehand.
size_t InsertHeader(ComposeCore& window, const std::string& block);

// "Thu, 10 Dec 1992 17:53:42 +0100": local time, with the numeric offset of that local time.
std::string DateText(std::time_t time);

}  // namespace HeaderComposer

}  // namespace tolva
