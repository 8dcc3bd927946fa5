// SPDX-License-Identifier: GPL-3.0-or-later
#include "listing/MessageSearch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "listing/HeaderBlock.h"
#include "mailstore/ListLine.h"
#include "mailstore/MailFile.h"
#include "mime/HtmlVisibleText.h"
#include "mime/MessageRendering.h"
#include "mime/ReadableHeader.h"

namespace tolva {

namespace {

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool SameLetters(std::string_view a, std::string_view lower) {
    if (a.size() < lower.size()) {
        return false;
    }
    for (size_t i = 0; i < lower.size(); ++i) {
        if ((a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i]) != lower[i]) {
            return false;
        }
    }
    return true;
}

// The value of a top-level header field, lower case, first line only; empty when missing.
std::string FieldOf(std::string_view headers, std::string_view name) {
    size_t pos = 0;
    while (pos < headers.size()) {
        size_t end = headers.find('\n', pos);
        if (end == std::string_view::npos) {
            end = headers.size();
        }
        const std::string_view line = headers.substr(pos, end - pos);
        if (SameLetters(line, name) && line.size() > name.size() && line[name.size()] == ':') {
            return FoldCase(line.substr(name.size() + 1));
        }
        pos = end + 1;
    }
    return {};
}

// Where the body starts: after the first empty line.
size_t BodyStart(std::string_view bytes) {
    for (size_t lf = bytes.find('\n'); lf != std::string_view::npos;
         lf = bytes.find('\n', lf + 1)) {
        if (lf + 1 < bytes.size() && bytes[lf + 1] == '\n') {
            return lf + 2;
        }
        if (lf + 2 < bytes.size() && bytes[lf + 1] == '\r' && bytes[lf + 2] == '\n') {
            return lf + 3;
        }
    }
    return bytes.size();
}

// Whether the stored body already reads as the view shows it for an ASCII text: a single
// text part, not HTML, without a transfer encoding and in an ASCII-based charset.
bool StoredBodyIsText(std::string_view headers) {
    // With or without MIME-Version: the view decodes what the fields declare either way.
    const std::string type = FieldOf(headers, "content-type");
    const std::string encoding = FieldOf(headers, "content-transfer-encoding");
    const bool plainType = type.empty() || (type.find("text/plain") != std::string::npos);
    const bool plainEncoding = encoding.empty() || encoding.find("7bit") != std::string::npos ||
                               encoding.find("8bit") != std::string::npos;
    return plainType && plainEncoding && type.find("utf-16") == std::string::npos &&
           type.find("utf-32") == std::string::npos;
}

// Finds folded text in bytes. For an ASCII text only ASCII letters need folding, done eight
// bytes at a time; NULs become 1 on the way, so the library's string search, the fastest
// there is, can run over the copy.
class Finder {
  public:
    explicit Finder(std::string_view folded) : m_needle(folded), m_ascii(IsAscii(folded)) {}
    bool In(std::string_view bytes) {
        if (!m_ascii || m_needle.find('\0') != std::string::npos) {
            m_folded.clear();
            AppendFolded(m_folded, bytes);
            return memmem(m_folded.data(), m_folded.size(), m_needle.data(), m_needle.size()) !=
                   nullptr;
        }
        if (m_capacity < bytes.size() + 1) {
            m_capacity = std::max(bytes.size() + 1, m_capacity * 2);
            m_copy.reset(new unsigned char[m_capacity]);
        }
        const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
        unsigned char* to = m_copy.get();
        size_t i = 0;
        // Eight bytes at a time: capitals get 0x20, NULs become 1.
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
        for (; i + 8 <= bytes.size(); i += 8) {
            uint64_t w = 0;
            std::memcpy(&w, from + i, 8);
            const uint64_t seven = w & kLow;
            const uint64_t atLeastA = seven + kOnes * (0x80 - 'A');
            const uint64_t aboveZ = seven + kOnes * (0x7F - 'Z');
            const uint64_t capitals = (atLeastA ^ aboveZ) & ~w & kHigh;
            const uint64_t zeros = ~((seven + kLow) | w) & kHigh;
            w |= (capitals >> 2) | (zeros >> 7);
            std::memcpy(to + i, &w, 8);
        }
        for (; i < bytes.size(); ++i) {
            const unsigned char c = from[i];
            const unsigned char lower = static_cast<unsigned char>(c - 'A') < 26 ? c | 0x20 : c;
            to[i] = c == 0 ? 1 : lower;
        }
        to[bytes.size()] = 0;
        return std::strstr(reinterpret_cast<const char*>(to), m_needle.c_str()) != nullptr;
    }

  private:
    std::string m_needle;
    bool m_ascii;
    std::string m_folded;
    std::unique_ptr<unsigned char[]> m_copy;
    size_t m_capacity = 0;
};

}  // namespace

void ListFilter::Gather(const MailFile& file, size_t count) {
    std::string line;
    for (size_t i = m_texts.Size(); i < count; ++i) {
        const MailMsg& msg = file.MessageAt(i);
        line.clear();
        AppendFolded(line, ReadableDisplayName(msg.From()));
        line += ' ';
        AppendFolded(line, AngleAddress(msg.From()));
        line += ' ';
        AppendFolded(line, ReadableSubject(msg.Subject()));
        // One line a message, so a match never spans two.
        for (char& c : line) {
            if (c == '\n') {
                c = ' ';
            }
        }
        line += '\n';
        m_texts.Add(line);
    }
}

bool ListFilter::Prepare(const MailFile& file, size_t count, const std::function<bool()>& goOn) {
    while (m_texts.Size() < count) {
        if (!goOn()) {
            return false;
        }
        Gather(file, std::min(count, m_texts.Size() + 4096));
    }
    m_texts.Compact();
    return true;
}

std::vector<char> ListFilter::Matches(const MailFile& file, std::string_view text) {
    const size_t count = file.Count();
    Gather(file, count);
    const std::string needle = FoldCase(text);
    std::vector<char> found(count, needle.empty() ? 1 : 0);
    if (needle.empty() || needle.find('\n') != std::string::npos) {
        return found;
    }
    // Typing on: only the messages the shorter text was found in can hold the longer one.
    if (m_lastFound.size() == count && !m_lastNeedle.empty() &&
        needle.find(m_lastNeedle) != std::string::npos) {
        for (size_t i = 0; i < count; ++i) {
            if (m_lastFound[i]) {
                const std::string_view line = m_texts.At(i);
                found[i] =
                    memmem(line.data(), line.size(), needle.data(), needle.size()) != nullptr;
            }
        }
        m_lastNeedle = needle;
        m_lastFound = found;
        return found;
    }
    // One pass over all the texts: each hit marks its message and goes on after its line.
    const std::string_view all = count == 0 ? std::string_view() : m_texts.At(0);
    const char* start = all.data();
    const char* end =
        count == 0 ? start : m_texts.At(count - 1).data() + m_texts.At(count - 1).size();
    size_t message = 0;
    for (const char* at = start; at < end;) {
        const void* hit = memmem(at, static_cast<size_t>(end - at), needle.data(), needle.size());
        if (hit == nullptr) {
            break;
        }
        const auto offset = static_cast<const char*>(hit);
        while (message < count &&
               m_texts.At(message).data() + m_texts.At(message).size() <= offset) {
            ++message;
        }
        if (message >= count) {
            break;
        }
        found[message] = 1;
        at = m_texts.At(message).data() + m_texts.At(message).size();
    }
    m_lastNeedle = needle;
    m_lastFound = found;
    return found;
}

namespace {

// Searches messages [from, to) of file for needle, setting their flags in found; false when
// stopped by goOn or when the file could not be read (readFailed then says so).
bool SearchPiece(const MailFile& file, const std::string& needle, size_t from, size_t to,
                 std::vector<char>& found, bool& readFailed,
                 const std::function<bool(size_t done)>& goOn) {
    const bool asciiNeedle = IsAscii(needle);
    MessageBytesReader reader(file.Path(), file.ScannedIdentity());
    Finder finder(needle);
    for (size_t i = from; i < to; ++i) {
        if ((i - from) % 256 == 0 && !goOn(i - from)) {
            return false;
        }
        const std::optional<std::string_view> bytes = reader.WholeInOrder(file.MessageAt(i));
        if (!bytes) {
            readFailed = true;
            return false;
        }
        const size_t bodyStart = BodyStart(*bytes);
        const std::string_view headers = bytes->substr(0, bodyStart);
        // A plain text body is searched as stored; anything encoded is decoded first.
        if (asciiNeedle && StoredBodyIsText(headers)) {
            found[i] = finder.In(bytes->substr(bodyStart));
        } else {
            found[i] = finder.In(RenderMessage(*bytes, HtmlVisibleText).body);
        }
    }
    return true;
}

}  // namespace

BodySearchResult SearchBodies(const MailFile& file, std::string_view text,
                              const OrderProgress& progress) {
    BodySearchResult result;
    const size_t count = file.Count();
    result.found.assign(count, 0);
    const std::string needle = FoldCase(text);
    if (needle.empty() || count == 0) {
        return result;
    }
    // The second half on a thread of its own; each half writes only its own flags.
    const size_t middle = count > 1000 ? count / 2 : count;
    std::atomic<bool> stop = false;
    bool secondComplete = true;
    bool secondReadFailed = false;
    std::thread helper;
    if (middle < count) {
        helper = std::thread([&] {
            secondComplete =
                SearchPiece(file, needle, middle, count, result.found, secondReadFailed,
                            [&stop](size_t) { return !stop.load(); });
            if (!secondComplete) {
                stop = true;
            }
        });
    }
    const bool firstComplete =
        SearchPiece(file, needle, 0, middle, result.found, result.readFailed, [&](size_t done) {
            const bool goOn = !stop.load() && (!progress || progress(done * count / middle, count));
            if (!goOn) {
                stop = true;
            }
            return goOn;
        });
    if (!firstComplete) {
        stop = true;
    }
    if (helper.joinable()) {
        helper.join();
    }
    result.readFailed = result.readFailed || secondReadFailed;
    result.complete = firstComplete && secondComplete;
    if (result.complete && progress) {
        progress(count, count);
    }
    return result;
}

}  // namespace tolva
