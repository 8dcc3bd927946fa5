// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/MimeDocument.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tolva {

GMimeParserOptions* MimeParserOptions() {
    static GMimeParserOptions* options = [] {
        g_mime_init();
        GMimeParserOptions* made = g_mime_parser_options_new();
        const char* fallback[] = {"UTF-8", "ISO-8859-1", nullptr};
        g_mime_parser_options_set_fallback_charsets(made, fallback);
        // Header values are decoded by DecodeHeaderText, never by GMime, whose lenient word
        // search takes minutes on a long header of word starts that never close.
        g_mime_parser_options_set_rfc2047_compliance_mode(made, GMIME_RFC_COMPLIANCE_STRICT);
        return made;
    }();
    return options;
}

namespace {

std::string_view WithoutSeparatorLine(std::string_view bytes) {
    if (bytes.starts_with("From ")) {
        const size_t lf = bytes.find('\n');
        return lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1);
    }
    return bytes;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Reads source to its end through the decoder of encoding into sink, at most limit + 1
// bytes when a limit is given.
void CopyDecoded(GMimeStream* source, GMimeContentEncoding encoding, std::string* sink,
                 uint64_t* count, size_t limit) {
    GObjectPtr<GMimeStream> filtered(g_mime_stream_filter_new(source));
    if (encoding != GMIME_CONTENT_ENCODING_DEFAULT) {
        GObjectPtr<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), decoder.get());
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = g_mime_stream_read(filtered.get(), buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        *count += static_cast<uint64_t>(n);
        if (sink) {
            sink->append(buffer, static_cast<size_t>(n));
            if (sink->size() > limit) {
                sink->resize(limit + 1);
                break;
            }
        }
    }
}

// The bytes of a stream that lies in memory (as every part of a parsed message does), seen
// where they are.
std::optional<std::string_view> BytesInMemory(GMimeStream* stream) {
    if (!GMIME_IS_STREAM_MEM(stream)) {
        return std::nullopt;
    }
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    if (!array) {
        return std::nullopt;
    }
    const gint64 length = array->len;
    const gint64 start = std::clamp<gint64>(stream->bound_start, 0, length);
    const gint64 end =
        stream->bound_end < 0 ? length : std::clamp(stream->bound_end, start, length);
    return std::string_view(reinterpret_cast<const char*>(array->data) + start,
                            static_cast<size_t>(end - start));
}

// What base64 text decodes to, counted as GMime's decoder works without decoding: three
// bytes for every four letters of the alphabet, other bytes skipped; the first "=" ends the
// data, keeping the bytes of the letters before it, and without one a cut group is dropped.
uint64_t Base64DecodedSize(std::string_view encoded) {
    static const auto alphabet = [] {
        std::array<uint8_t, 256> table{};
        for (unsigned char c :
             std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")) {
            table[c] = 1;
        }
        return table;
    }();
    const size_t padding = encoded.find('=');
    const std::string_view data = encoded.substr(0, padding);
    uint64_t letters = 0;
    for (char c : data) {
        letters += alphabet[static_cast<unsigned char>(c)];
    }
    const uint64_t rest = letters % 4;
    // A last group without its padding counts as far as it goes, as it is decoded.
    return letters / 4 * 3 + (rest >= 2 ? rest - 1 : 0);
}

// The bytes of a last base64 group sent without its padding, which the decoder keeps back:
// decoded as far as it goes, as other readers do.
std::string UnpaddedBase64Tail(std::string_view encoded) {
    if (encoded.find('=') != std::string_view::npos) {
        return {};
    }
    static const auto values = [] {
        std::array<int8_t, 256> table{};
        table.fill(-1);
        const std::string_view letters =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (size_t i = 0; i < letters.size(); ++i) {
            table[static_cast<unsigned char>(letters[i])] = static_cast<int8_t>(i);
        }
        return table;
    }();
    uint64_t letters = 0;
    for (char c : encoded) {
        letters += values[static_cast<unsigned char>(c)] >= 0 ? 1 : 0;
    }
    const size_t rest = letters % 4;
    if (rest < 2) {
        return {};
    }
    uint32_t group = 0;
    size_t taken = 0;
    for (size_t i = encoded.size(); i > 0 && taken < rest; --i) {
        const int8_t value = values[static_cast<unsigned char>(encoded[i - 1])];
        if (value >= 0) {
            group |= static_cast<uint32_t>(value) << (6 * taken);
            ++taken;
        }
    }
    group <<= 6 * (4 - rest);
    std::string tail;
    tail += static_cast<char>((group >> 16) & 0xFF);
    if (rest == 3) {
        tail += static_cast<char>((group >> 8) & 0xFF);
    }
    return tail;
}

void ReadPart(GMimeObject* part, std::string* sink, uint64_t* count, size_t limit) {
    if (GMIME_IS_PART(part)) {
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
        if (!content) {
            return;
        }
        GMimeStream* stream = g_mime_data_wrapper_get_stream(content);
        if (!stream || g_mime_stream_reset(stream) == -1) {
            return;
        }
        const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
        if (!sink && encoding == GMIME_CONTENT_ENCODING_BASE64) {
            if (const std::optional<std::string_view> encoded = BytesInMemory(stream)) {
                *count = Base64DecodedSize(*encoded);  // fast: attachments can be huge
                return;
            }
        }
        CopyDecoded(stream, encoding, sink, count, limit);
        if (encoding == GMIME_CONTENT_ENCODING_BASE64 && (!sink || sink->size() <= limit)) {
            if (const std::optional<std::string_view> encoded = BytesInMemory(stream)) {
                const std::string tail = UnpaddedBase64Tail(*encoded);
                *count += tail.size();
                if (sink) {
                    sink->append(tail);
                }
            }
        }
        g_mime_stream_reset(stream);
        return;
    }
    GObjectPtr<GMimeStream> written(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(part, nullptr, written.get());
    g_mime_stream_reset(written.get());
    CopyDecoded(written.get(), GMIME_CONTENT_ENCODING_DEFAULT, sink, count, limit);
}

// Where the n-th line (from 1) that starts with "--" starts, or npos when there are fewer.
size_t NthDashLine(std::string_view bytes, size_t n) {
    size_t pos = bytes.starts_with("--") ? 0 : bytes.find("\n--");
    pos += pos != 0 && pos != std::string_view::npos ? 1 : 0;
    for (size_t seen = 1; pos != std::string_view::npos; ++seen) {
        if (seen == n) {
            return pos;
        }
        pos = bytes.find("\n--", pos);
        pos += pos != std::string_view::npos ? 1 : 0;
    }
    return std::string_view::npos;
}

// The value of a boundary= parameter that starts at value, quoted or not.
std::string_view BoundaryValue(std::string_view value) {
    if (value.starts_with('"')) {
        value.remove_prefix(1);
        return value.substr(0, value.find('"'));
    }
    return value.substr(0, value.find_first_of(" \t\r\n;"));
}

// The parts that begin in rest, a tail of a message not read: delimiter lines of the known
// boundaries and of those the tail declares itself; a part that holds parts counts once.
size_t CountParts(std::string_view rest, const std::vector<std::string>& known) {
    // Each boundary, and whether the tail declares it and has not used it yet.
    std::unordered_map<std::string_view, bool> boundaries;
    for (const std::string& boundary : known) {
        boundaries.emplace(boundary, false);
    }
    size_t count = 0;
    size_t containers = 0;
    for (size_t pos = 0; pos < rest.size();) {
        size_t end = rest.find('\n', pos);
        end = end == std::string_view::npos ? rest.size() : end;
        std::string_view line = rest.substr(pos, end - pos);
        pos = end + 1;
        if (line.starts_with("--")) {
            line.remove_prefix(2);
            while (!line.empty() && g_ascii_isspace(line.back())) {
                line.remove_suffix(1);
            }
            const auto found = boundaries.find(line);
            if (found != boundaries.end()) {
                ++count;
                containers += found->second ? 1 : 0;
                found->second = false;
            }
            continue;
        }
        for (size_t at = line.find("oundary="); at != std::string_view::npos;
             at = line.find("oundary=", at + 1)) {
            if (at > 0 && g_ascii_tolower(line[at - 1]) == 'b') {
                const std::string_view name = BoundaryValue(line.substr(at + 8));
                if (!name.empty()) {
                    boundaries.emplace(name, true);
                }
            }
        }
    }
    return count - std::min(count, containers);
}

}  // namespace

bool HasMimeVersion(std::string_view storedBytes) {
    std::string_view rest = WithoutSeparatorLine(storedBytes);
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        if (line.empty() || line == "\r") {
            return false;  // the end of the header block
        }
        if (StartsWithNoCase(line, "mime-version")) {
            std::string_view after = line.substr(std::strlen("mime-version"));
            while (!after.empty() && (after[0] == ' ' || after[0] == '\t')) {
                after.remove_prefix(1);
            }
            if (!after.empty() && after[0] == ':') {
                return true;
            }
        }
        if (lf == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(lf + 1);
    }
    return false;
}

MimeDocument::MimeDocument(std::string_view storedBytes) {
    std::string_view bytes = WithoutSeparatorLine(storedBytes);
    bytes = bytes.substr(0, G_MAXUINT);  // what a byte array can hold; no mail comes near it
    // Every part after the first starts on a line that begins with "--". With few such lines
    // the message is read whole; with many, up to one of them, twice as many each time, until
    // more than kMaxParts parts are read or the lines were not delimiters after all. Parts
    // nested deeper than are opened stop it too: each level costs the parser a look at every
    // line below it.
    for (size_t lines = kMaxParts + 1;; lines *= 2) {
        const size_t cut = NthDashLine(bytes, lines + 1);
        Parse(bytes.substr(0, cut));
        const std::string_view rest =
            cut == std::string_view::npos ? std::string_view() : bytes.substr(cut);
        if (m_parts.size() > kMaxParts) {
            KeepFirstParts(rest, kMaxParts);
            break;
        }
        if (cut == std::string_view::npos) {
            break;
        }
        if (m_tooDeep) {
            KeepFirstParts(rest, m_parts.size() - 1);  // the last part runs on past the cut
            break;
        }
    }
    for (size_t i = 0; i < m_parts.size(); ++i) {
        m_indexes.emplace(m_parts[i], i);
    }
}

void MimeDocument::Parse(std::string_view bytes) {
    m_parts.clear();
    m_boundaries.clear();
    m_tooDeep = false;
    m_message.reset();
    if (m_bytes) {
        g_byte_array_free(m_bytes, FALSE);
    }
    GMimeParserOptions* options = MimeParserOptions();
    // Lend the bytes to a memory stream instead of copying them: a message can be hundreds
    // of megabytes. The stream only reads them, and gives them back in the destructor.
    m_bytes = g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(bytes.data())),
                                    bytes.size());
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(m_bytes));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    m_message.reset(g_mime_parser_construct_message(parser.get(), options));
    if (m_message) {
        GMimeObject* body = g_mime_message_get_mime_part(m_message.get());
        if (body) {
            CollectParts(body, 0);
        }
    }
}

// Parts after the first count are dropped, those in the rest counted. The parts kept are
// whole: each ends where a later part's delimiter line starts, and that line was read.
void MimeDocument::KeepFirstParts(std::string_view rest, size_t count) {
    m_partsNotRead = m_parts.size() - count + CountParts(rest, m_boundaries);
    m_parts.resize(count);
}

MimeDocument::~MimeDocument() {
    m_indexes.clear();
    m_parts.clear();
    m_message.reset();
    g_byte_array_free(m_bytes, FALSE);  // FALSE: the bytes are the caller's
}

void MimeDocument::CollectParts(GMimeObject* object, int depth) {
    m_tooDeep = m_tooDeep || depth >= kMaxDepth;
    if (depth < kMaxDepth && GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        if (const char* boundary = g_mime_multipart_get_boundary(multipart)) {
            m_boundaries.emplace_back(boundary);
        }
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            CollectParts(g_mime_multipart_get_part(multipart, i), depth + 1);
        }
        return;
    }
    if (depth < kMaxDepth && GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        GMimeObject* body = inner ? g_mime_message_get_mime_part(inner) : nullptr;
        if (body) {
            CollectParts(body, depth + 1);
            return;
        }
    }
    m_parts.push_back(object);
}

size_t MimeDocument::IndexOf(GMimeObject* part) const {
    const auto found = m_indexes.find(part);
    return found == m_indexes.end() ? m_parts.size() : found->second;
}

std::string PartBytes(GMimeObject* part, size_t limit) {
    std::string bytes;
    uint64_t count = 0;
    ReadPart(part, &bytes, &count, limit);
    return bytes;
}

uint64_t PartSize(GMimeObject* part) {
    uint64_t count = 0;
    ReadPart(part, nullptr, &count, SIZE_MAX);
    return count;
}

}  // namespace tolva
