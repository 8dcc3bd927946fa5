#include "listing/MessageSearch.h"

#include <cstring>

#include "listing/HeaderBlock.h"
#include "mailstore/ListLine.h"
#include "mailstore/MailFile.h"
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
    const size_t lf = bytes.find("\n\n");
    const size_t crlf = bytes.find("\n\r\n");
    if (lf == std::string_view::npos && crlf == std::string_view::npos) {
        return bytes.size();
    }
    return lf < crlf ? lf + 2 : crlf + 3;
}

// Whether the stored body already reads as the view shows it for an ASCII text: a single
// text part, not HTML, without a transfer encoding and in an ASCII-based charset.
bool StoredBodyIsText(std::string_view headers) {
    if (FieldOf(headers, "mime-version").empty()) {
        return true;
    }
    const std::string type = FieldOf(headers, "content-type");
    const std::string encoding = FieldOf(headers, "content-transfer-encoding");
    const bool plainType = type.empty() || (type.find("text/plain") != std::string::npos);
    const bool plainEncoding = encoding.empty() || encoding.find("7bit") != std::string::npos ||
                               encoding.find("8bit") != std::string::npos;
    return plainType && plainEncoding && type.find("utf-16") == std::string::npos &&
           type.find("utf-32") == std::string::npos;
}

// Finds folded text in bytes. An ASCII text can only meet ASCII bytes, so only those are
// folded for it: a loop the compiler makes wide.
class Finder {
  public:
    explicit Finder(std::string_view folded) : m_needle(folded), m_ascii(IsAscii(folded)) {}
    bool In(std::string_view bytes) {
        if (m_ascii) {
            m_folded.resize(bytes.size());
            const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
            auto* to = reinterpret_cast<unsigned char*>(m_folded.data());
            for (size_t i = 0; i < bytes.size(); ++i) {
                const unsigned char c = from[i];
                to[i] = static_cast<unsigned char>(c - 'A') < 26 ? c | 0x20 : c;
            }
        } else {
            m_folded.clear();
            AppendFolded(m_folded, bytes);
        }
        return memmem(m_folded.data(), m_folded.size(), m_needle.data(), m_needle.size()) !=
               nullptr;
    }

  private:
    std::string m_needle;
    bool m_ascii;
    std::string m_folded;
};

}  // namespace

std::vector<char> ListFilter::Matches(const MailFile& file, std::string_view text) {
    const size_t count = file.Count();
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
    const std::string needle = FoldCase(text);
    std::vector<char> found(count, needle.empty() ? 1 : 0);
    if (needle.empty() || needle.find('\n') != std::string::npos) {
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
    return found;
}

BodySearchResult SearchBodies(const MailFile& file, std::string_view text,
                              const OrderProgress& progress) {
    BodySearchResult result;
    const size_t count = file.Count();
    result.found.assign(count, 0);
    const std::string needle = FoldCase(text);
    if (needle.empty()) {
        return result;
    }
    const bool asciiNeedle = IsAscii(needle);
    MessageBytesReader reader(file.Path(), file.ScannedIdentity());
    Finder finder(needle);
    for (size_t i = 0; i < count; ++i) {
        if (progress && i % 256 == 0 && !progress(i, count)) {
            result.complete = false;
            return result;
        }
        const std::optional<std::string_view> bytes = reader.Whole(file.MessageAt(i));
        if (!bytes) {
            result.complete = false;
            result.readFailed = true;
            return result;
        }
        const size_t bodyStart = BodyStart(*bytes);
        const std::string_view headers = bytes->substr(0, bodyStart);
        // A plain text body is searched as stored; anything encoded is decoded first.
        if (asciiNeedle && StoredBodyIsText(headers)) {
            result.found[i] = finder.In(bytes->substr(bodyStart));
        } else {
            result.found[i] = finder.In(RenderMessage(*bytes).body);
        }
    }
    if (progress) {
        progress(count, count);
    }
    return result;
}

}  // namespace tolva
