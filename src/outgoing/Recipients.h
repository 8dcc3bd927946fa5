// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolva {

// The text up to its first line end (CR or LF): what a one-line field may hold.
std::string_view FirstLine(std::string_view text);
// True when text holds a CR, an LF or a NUL byte, none of which a header line or a control
// file line can carry.
bool HoldsLineBreak(std::string_view text);

// The recipients of a text as typed or pasted: split at the commas that stand outside quotes,
// angle brackets and comments; blank pieces are dropped, the others keep their own blanks
// trimmed ("Ann <a@x>, \"Lee, Bob\" <b@y>" gives two pieces).
std::vector<std::string> SplitRecipients(std::string_view text);

// The mail address of one recipient: what stands between "<" and ">" when there is such a
// pair outside quotes and comments, else the text less its comments, blanks trimmed.
// "Ann <a@x>" and "a@x (Ann)" both give "a@x"; a bare name stays itself.
std::string BareAddress(std::string_view recipient);

// The display name of one recipient: the text before "<" ("Ann Lee <a@x>", "\"Lee, Ann\" <a@x>"
// without its quotes), else the first comment ("a@x (Ann)"); empty when there is none.
std::string DisplayNameOf(std::string_view recipient);

// True when address (a BareAddress) can be a recipient: a local name, or user@host with a
// user before the "@". Blanks, control bytes, a second "@" and the bytes <>()",;:\ make it no
// address at all.
bool IsAddress(std::string_view address);

// The addresses of a typed text, or the first piece that is no address.
struct RecipientsParse {
    std::vector<std::string> addresses;
    std::string refused;  // the piece as typed; empty when every piece is an address
};
RecipientsParse ParseRecipients(std::string_view text);

}  // namespace tolva
