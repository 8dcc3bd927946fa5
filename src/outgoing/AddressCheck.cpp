// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/AddressCheck.h"

#include <idn2.h>

#include <cstdlib>

#include "outgoing/EncodedWords.h"

namespace tolva {

namespace {

// This test is ASCII only, so a byte above 127 never counts as a letter or digit.
bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// These are the atext characters of RFC 5322.
bool IsAtomChar(char c) {
    return IsAsciiLetterOrDigit(c) ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// For example, "a.b" passes, while ".a", "a." and "a..b" fail.
bool IsDotAtom(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : text) {
        if (c != '.' && !IsAtomChar(c)) {
            return false;
        }
    }
    return true;
}

bool IsHostName(std::string_view host) {
    // 253 is the longest a host name may be in text form.
    if (host.empty() || host.size() > 253) {
        return false;
    }
    size_t start = 0;
    // Looping while start <= size makes a trailing dot yield an empty last label, so "a.b." fails.
    // After the last label, start is size+1, which ends the loop.
    while (start <= host.size()) {
        size_t end = host.find('.', start);
        if (end == std::string_view::npos) {
            end = host.size();
        }
        const std::string_view label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (char c : label) {
            if (!IsAsciiLetterOrDigit(c) && c != '-') {
                return false;
            }
        }
        start = end + 1;
    }
    return true;
}

bool IsIpv4(std::string_view text) {
    int parts = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = std::min(text.find('.', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        // Allowing at most three digits keeps value below 1000, so it cannot overflow before the
        // 255 check.
        if (part.empty() || part.size() > 3) {
            return false;
        }
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return false;
        }
        ++parts;
        start = end + 1;
    }
    // "1.2.3" fails with three parts, and "1.2.3.4.5" fails with five.
    return parts == 4;
}

bool IsAddressLiteral(std::string_view host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']') {
        return false;
    }
    const std::string_view inside = host.substr(1, host.size() - 2);
    if (inside.starts_with("IPv6:")) {
        const std::string_view v6 = inside.substr(5);
        // The IPv6 form is checked only for its characters and for at least one colon, not for its
        // structure.
        return !v6.empty() &&
               v6.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos &&
               v6.find(':') != std::string_view::npos;
    }
    // Anything else in brackets must be a dotted IPv4 address.
    return IsIpv4(inside);
}

}  // namespace

std::string AsciiHost(std::string_view host) {
    // ASCII hosts come back unchanged, even ones IsHostName would refuse.
    if (IsAscii(host)) {
        return std::string(host);
    }
    char* ascii = nullptr;
    const std::string text(host);
    // libidn2 allocates the result, which idn2_free releases once it is copied; on failure the
    // host comes back as given.
    if (idn2_to_ascii_8z(text.c_str(), &ascii, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) != IDN2_OK) {
        return text;
    }
    std::string encoded = ascii;
    idn2_free(ascii);
    return encoded;
}

AddressCheck CheckAddress(std::string_view user, std::string_view host) {
    AddressCheck check;
    if (user.empty()) {
        check.reason = "there is no name before the @";
        return check;
    }
    if (!IsAscii(user)) {
        check.reason =
            "the name before the @ has characters beyond ASCII, which mail servers do not take "
            "from this program";
        return check;
    }
    if (!IsDotAtom(user)) {
        check.reason = "the name before the @ holds characters or dots an address cannot have";
        return check;
    }
    // A literal is taken as it is and never IDNA-encoded.
    if (IsAddressLiteral(host)) {
        check.ok = true;
        check.host = std::string(host);
        return check;
    }
    std::string ascii(host);
    if (!IsAscii(host)) {
        char* encoded = nullptr;
        const int rc =
            idn2_to_ascii_8z(ascii.c_str(), &encoded, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
        if (rc != IDN2_OK) {
            // idn2_strerror adds libidn2's own reason for the refusal.
            check.reason = "the domain " + std::string(host) +
                           " cannot be written as a host name: " + idn2_strerror(rc);
            return check;
        }
        ascii = encoded;
        idn2_free(encoded);
    }
    // The encoded form is what is checked, so the result of IDNA must also meet the label and
    // length rules.
    if (!IsHostName(ascii)) {
        check.reason = "the domain " + std::string(host) +
                       " is not a host name (letters, digits and hyphens between dots, no "
                       "hyphen first)";
        return check;
    }
    check.ok = true;
    // On success, host is the ASCII form, which may differ from the host given.
    check.host = ascii;
    return check;
}

}  // namespace tolva
