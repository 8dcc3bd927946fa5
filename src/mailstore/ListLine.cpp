// SPDX-License-Identifier: GPL-3.0-or-later
#include "mailstore/ListLine.h"

namespace tolva {

namespace {

// Longest display name DisplayName keeps.
constexpr size_t kDisplayNameLimit = 99;

// Header texts are shown the way C strings are: up to the first NUL byte.
std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// text cut after width characters and padded with blanks to width ("%-W.Ws").
void AppendColumn(std::string& line, std::string_view text, size_t width) {
    // Cut first, so the padding count never goes below zero.
    text = text.substr(0, width);
    line.append(text);
    line.append(width - text.size(), ' ');
}

}  // namespace

std::string_view SkipBlanks(std::string_view text) {
    size_t start = text.find_first_not_of(" \t");
    // Text that is all blanks gives an empty view at its end.
    return start == std::string_view::npos ? text.substr(text.size()) : text.substr(start);
}

// A quoted name runs to the closing quote, or to the end if there is none. Otherwise the name is
// the text before the first '<', '%' or '@', blanks included: "Ann Lee <a@b>" gives "Ann Lee ". An
// empty name gives the whole address: "<a@b>" stays as it is.
std::string_view WholeDisplayName(std::string_view address) {
    address = UpToNul(address);
    std::string_view p = SkipBlanks(address);
    std::string_view name;
    if (p.starts_with('"')) {
        name = p.substr(1);
        name = name.substr(0, name.find('"'));
    } else {
        name = p.substr(0, p.find_first_of("<%@"));
    }
    return name.empty() ? address : name;
}

std::string DisplayName(std::string_view address) {
    return std::string(WholeDisplayName(address).substr(0, kDisplayNameLimit));
}

// Gives what lies after the first '<', up to '>' or to the end. Text without '<' is returned
// whole, with leading blanks skipped.
std::string AngleAddress(std::string_view address) {
    std::string_view p = SkipBlanks(UpToNul(address));
    size_t open = p.find('<');
    if (open == std::string_view::npos) {
        return std::string(p);
    }
    std::string_view inside = p.substr(open + 1);
    return std::string(inside.substr(0, inside.find('>')));
}

std::string FormatListLine(const MailMsg& msg, size_t index) {
    std::string number = std::to_string(index + 1);
    std::string line;
    line.reserve(96);
    // index is 0-based; the number is 1-based with at least three digits: 6 gives "007", 1233
    // gives "1234".
    line.append(number.size() < 3 ? 3 - number.size() : 0, '0');
    line += number;
    line += ":\t";
    line += msg.isRead ? 'Y' : 'N';
    line += msg.isDeleted ? 'D' : ' ';
    line += '\t';
    AppendColumn(line, SkipBlanks(UpToNul(msg.Date())), 11);
    line += '\t';
    AppendColumn(line, DisplayName(msg.From()), 25);
    line += '\t';
    AppendColumn(line, SkipBlanks(UpToNul(msg.Subject())), 40);
    return line;
}

}  // namespace tolva
