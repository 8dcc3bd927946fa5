// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/MessageRendering.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mime/MimeDocument.h"
#include "mime/TextDecoding.h"

namespace tolva {

namespace {

// A text part longer than this is shown cut, with a note; Source still shows all of it.
constexpr size_t kTextLimit = 1 << 20;

const char* const kShownHeaders[] = {"From", "To", "Cc", "Date", "Subject", "Reply-To"};

// Header values longer than this are shown cut, with a note.
constexpr size_t kHeaderLimit = 2 << 20;

struct HeaderField {
    std::string_view name;
    std::string_view raw;  // the value as stored, folds and all
};

// A header value to read: decoded, on one line, the blanks of its folds as one blank.
std::string ReadableValue(std::string_view raw, bool& cut) {
    const bool tooLong = raw.size() > kHeaderLimit;
    cut = cut || tooLong;
    const std::string decoded = DecodeHeaderText(raw.substr(0, kHeaderLimit));
    std::string value;
    value.reserve(decoded.size());
    for (char c : decoded) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank || (!value.empty() && value.back() != ' ')) {
            value += blank ? ' ' : c;
        }
    }
    while (!value.empty() && value.back() == ' ') {
        value.pop_back();
    }
    return value + (tooLong ? " [cut here: Source shows all of it]" : "");
}

// The shown headers among fields, decoded; cut says whether one was too long to show whole.
std::string HeaderLines(const std::vector<HeaderField>& fields, bool& cut) {
    std::string lines;
    for (const char* name : kShownHeaders) {
        for (const HeaderField& field : fields) {
            if (field.name.size() != std::strlen(name) ||
                g_ascii_strncasecmp(field.name.data(), name, field.name.size()) != 0) {
                continue;
            }
            lines += std::string(name) + ": " + ReadableValue(field.raw, cut) + "\n";
        }
    }
    return lines;
}

// Every field, in order, decoded, under the name it was sent with.
std::string AllHeaderLines(const std::vector<HeaderField>& fields, bool& cut) {
    std::string lines;
    for (const HeaderField& field : fields) {
        lines += Utf8OrWindows1252(field.name) + ": " + ReadableValue(field.raw, cut) + "\n";
    }
    return lines;
}

std::vector<HeaderField> ObjectHeaderFields(GMimeObject* object) {
    std::vector<HeaderField> fields;
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        const char* name = g_mime_header_get_name(header);
        const char* raw = g_mime_header_get_raw_value(header);
        if (name && raw) {
            fields.push_back({name, raw});
        }
    }
    return fields;
}

std::string HeaderLines(GMimeObject* object, bool& cut) {
    return HeaderLines(ObjectHeaderFields(object), cut);
}

// The fields of the header block of stored bytes that do not declare MIME, read here rather
// than by the MIME parser, which decodes some of them on the way at a cost that grows with the
// square of their length.
std::vector<HeaderField> PlainHeaderFields(std::string_view block) {
    std::vector<HeaderField> fields;
    size_t pos = block.starts_with("From ") ? block.find('\n') : 0;
    pos = pos == std::string_view::npos ? block.size() : pos + (pos > 0 ? 1 : 0);
    while (pos < block.size()) {
        size_t end = block.find('\n', pos);
        // Lines that start with a blank go on the field before them.
        while (end != std::string_view::npos && end + 1 < block.size() &&
               (block[end + 1] == ' ' || block[end + 1] == '\t')) {
            end = block.find('\n', end + 1);
        }
        if (end == std::string_view::npos) {
            end = block.size();
        }
        const std::string_view line = block.substr(pos, end - pos);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && colon > 0 &&
            line.substr(0, colon).find_first_of(" \t") == std::string_view::npos) {
            fields.push_back({line.substr(0, colon), line.substr(colon + 1)});
        }
        pos = end + 1;
    }
    return fields;
}

// The charset parameter of a Content-Type value, or "".
std::string CharsetParameter(std::string_view contentType) {
    std::string lower(contentType.substr(0, 4096));
    for (char& c : lower) {
        c = g_ascii_tolower(c);
    }
    size_t at = lower.find("charset=");
    if (at == std::string::npos) {
        return "";
    }
    at += 8;
    const bool quoted = at < lower.size() && lower[at] == '"';
    at += quoted ? 1 : 0;
    const size_t end = lower.find_first_of(quoted ? "\"" : " \t\r\n;", at);
    return lower.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = g_ascii_tolower(c);
    }
    return text;
}

bool IsAttachmentDisposition(GMimeObject* part) {
    const char* disposition = g_mime_object_get_disposition(part);
    return disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
}

bool IsInlineDisposition(GMimeObject* part) {
    const char* disposition = g_mime_object_get_disposition(part);
    return disposition && g_ascii_strcasecmp(disposition, "inline") == 0;
}

bool IsType(GMimeObject* object, const char* type, const char* subtype) {
    GMimeContentType* contentType = g_mime_object_get_content_type(object);
    return contentType && g_mime_content_type_is_type(contentType, type, subtype);
}

// Plain and HTML text is shown unless sent as an attachment; other text (patches, logs) only
// when the sender asked for it inline.
bool IsShownAsText(GMimeObject* part) {
    if (!GMIME_IS_PART(part) || IsAttachmentDisposition(part)) {
        return false;
    }
    if (IsType(part, "text", "plain") || IsType(part, "text", "html")) {
        return true;
    }
    return IsType(part, "text", "*") && IsInlineDisposition(part);
}

// How well an alternative reads as text: plain text best, then HTML.
int TextRank(GMimeObject* object, int depth) {
    if (depth >= MimeDocument::kMaxDepth) {
        return 0;
    }
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        return g_mime_multipart_get_count(multipart) > 0
                   ? TextRank(g_mime_multipart_get_part(multipart, 0), depth + 1)
                   : 0;
    }
    if (!IsShownAsText(object)) {
        return 0;
    }
    return IsType(object, "text", "html") ? 1 : 2;
}

// A file name as sent, less any folders a sender's program put before it ("C:\\docs\\a.pdf").
std::string BaseName(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string ContentTypeParameter(GMimeObject* part, const char* name) {
    const char* value = g_mime_object_get_content_type_parameter(part, name);
    return value ? value : "";
}

// Cuts text bytes longer than kTextLimit at a line end, so no character is split; true when
// it did.
bool CutToLimit(std::string& bytes) {
    if (bytes.size() <= kTextLimit) {
        return false;
    }
    const size_t lastLine = bytes.rfind('\n', kTextLimit);
    bytes.resize(lastLine != std::string::npos && lastLine > kTextLimit / 2 ? lastLine + 1
                                                                            : kTextLimit);
    return true;
}

void AddCutNote(std::string& text) {
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += "[This part is longer than 1 MB and is cut here: Source shows all of it.]\n";
}

// The charset an HTML text names in a <meta> tag (charset="..." or http-equiv's content
// "text/html; charset=..."), or "" when none does near its start.
std::string MetaCharset(std::string_view html) {
    std::string head(html.substr(0, 16384));
    for (char& c : head) {
        c = g_ascii_tolower(c);
    }
    for (size_t meta = head.find("<meta"); meta != std::string::npos;
         meta = head.find("<meta", meta + 5)) {
        const size_t end = std::min(head.find('>', meta), head.size());
        size_t at = head.find("charset", meta);
        if (at >= end) {
            continue;
        }
        at += 7;
        while (at < end &&
               (head[at] == ' ' || head[at] == '=' || head[at] == '"' || head[at] == '\'')) {
            ++at;
        }
        size_t stop = at;
        while (stop < end && (g_ascii_isalnum(head[stop]) || std::strchr("-_.:", head[stop]))) {
            ++stop;
        }
        if (stop > at) {
            return head.substr(at, stop - at);
        }
    }
    return "";
}

// Where the body of stored bytes starts: after the first empty line, or at the end.
size_t BodyStart(std::string_view stored) {
    for (size_t pos = 0; pos < stored.size();) {
        const size_t lf = stored.find('\n', pos);
        if (lf == std::string_view::npos) {
            break;
        }
        const std::string_view next = stored.substr(lf + 1);
        if (next.starts_with("\n") || next.starts_with("\r\n")) {
            return lf + 1 + (next[0] == '\r' ? 2 : 1);
        }
        pos = lf + 1;
    }
    return stored.size();
}

// Whether stored bytes are read as MIME: they declare it, or, as every reader takes them,
// they lack MIME-Version but have a transfer encoding or a type other than plain text.
bool ReadsAsMime(std::string_view stored) {
    if (HasMimeVersion(stored)) {
        return true;
    }
    for (const HeaderField& field : PlainHeaderFields(stored.substr(0, BodyStart(stored)))) {
        const std::string name = Lower(std::string(field.name));
        std::string value = Lower(std::string(field.raw.substr(0, 256)));
        value.erase(0, value.find_first_not_of(" \t\r\n"));
        if (name == "content-transfer-encoding" &&
            (value.starts_with("base64") || value.starts_with("quoted-printable"))) {
            return true;
        }
        if (name == "content-type" && !value.empty() && !value.starts_with("text/plain")) {
            return true;
        }
    }
    return false;
}

class Renderer {
  public:
    Renderer(const MimeDocument& document, const HtmlToText& htmlToText, RenderedMessage& out)
        : m_document(document), m_htmlToText(htmlToText), m_out(out) {}

    void RenderBody(GMimeObject* object, int depth) {
        if (depth < MimeDocument::kMaxDepth && GMIME_IS_MULTIPART(object)) {
            RenderMultipart(GMIME_MULTIPART(object), depth);
            return;
        }
        if (depth < MimeDocument::kMaxDepth && GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            GMimeObject* body = inner ? g_mime_message_get_mime_part(inner) : nullptr;
            if (body) {
                AppendBlock("[message]\n" + HeaderLines(GMIME_OBJECT(inner), m_out.bodyCut));
                RenderBody(body, depth + 1);
                return;
            }
        }
        if (m_document.IndexOf(object) == m_document.Parts().size()) {
            return;  // beyond the parts read: counted in PartsNotRead
        }
        if (IsShownAsText(object)) {
            AppendText(object);
        } else {
            AddAttachment(object);
            // An image meant to be seen where it is says so there; one an HTML text places
            // by its Content-ID is named where the text has it.
            if (IsType(object, "image", "*") && !IsAttachmentDisposition(object) &&
                g_mime_object_get_content_id(object) == nullptr) {
                AppendBlock("[image: " + m_out.attachments.back().name + "]");
            }
        }
    }

  private:
    // An <img> of HTML as the words "[image: NAME]": NAME is the file name of the part its
    // cid: source names, else its alt text, else the last part of its source.
    std::string ImagePlaceholders(const std::string& html) {
        std::string lower = Lower(html);
        std::string out;
        size_t from = 0;
        for (size_t at = lower.find("<img"); at != std::string::npos;
             at = lower.find("<img", from)) {
            const size_t end = lower.find('>', at);
            if (end == std::string::npos) {
                break;
            }
            const std::string tag = html.substr(at, end - at + 1);
            const std::string src = Attribute(tag, "src");
            std::string name = Attribute(tag, "alt");
            if (src.size() > 4 && Lower(src.substr(0, 4)) == "cid:") {
                const std::string cid = src.substr(4);
                for (GMimeObject* part : m_document.Parts()) {
                    const char* id = g_mime_object_get_content_id(part);
                    if (id != nullptr && cid == id) {
                        const char* filename = GMIME_IS_PART(part)
                                                   ? g_mime_part_get_filename(GMIME_PART(part))
                                                   : nullptr;
                        if (filename != nullptr) {
                            name = BaseName(DecodeHeaderText(filename));
                        }
                        break;
                    }
                }
            }
            if (name.empty()) {
                name = BaseName(src);
            }
            out +=
                html.substr(from, at - from) + "[image: " + (name.empty() ? "image" : name) + "]";
            from = end + 1;
        }
        return from == 0 ? html : out + html.substr(from);
    }

    // The value of an attribute of a tag's text, quotes taken off; "" when it has none.
    static std::string Attribute(const std::string& tag, const std::string& name) {
        const std::string lower = Lower(tag);
        for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
            const bool starts = at > 0 && (lower[at - 1] == ' ' || lower[at - 1] == '\t' ||
                                           lower[at - 1] == '\n' || lower[at - 1] == '\r');
            size_t pos = at + name.size();
            while (pos < tag.size() && tag[pos] == ' ') {
                ++pos;
            }
            if (!starts || pos >= tag.size() || tag[pos] != '=') {
                continue;
            }
            ++pos;
            while (pos < tag.size() && tag[pos] == ' ') {
                ++pos;
            }
            const char quote =
                pos < tag.size() && (tag[pos] == '"' || tag[pos] == '\'') ? tag[pos] : '\0';
            const size_t begin = pos + (quote != '\0' ? 1 : 0);
            const size_t stop =
                quote != '\0' ? tag.find(quote, begin) : tag.find_first_of(" \t\r\n>/", begin);
            return tag.substr(begin, stop == std::string::npos ? std::string::npos : stop - begin);
        }
        return "";
    }

    void RenderMultipart(GMimeMultipart* multipart, int depth) {
        const int count = g_mime_multipart_get_count(multipart);
        if (count == 0) {
            // No part could be found (a missing boundary): show what is there as it stands.
            const char* prologue = g_mime_multipart_get_prologue(multipart);
            const char* epilogue = g_mime_multipart_get_epilogue(multipart);
            AppendBlock(Utf8OrWindows1252(
                LfLineEnds(std::string(prologue ? prologue : "") + (epilogue ? epilogue : ""))));
            return;
        }
        if (IsType(GMIME_OBJECT(multipart), "multipart", "alternative")) {
            int best = 0;
            int bestRank = -1;
            for (int i = 0; i < count; ++i) {
                const int rank = TextRank(g_mime_multipart_get_part(multipart, i), depth + 1);
                if (rank > bestRank) {
                    best = i;
                    bestRank = rank;
                }
            }
            RenderBody(g_mime_multipart_get_part(multipart, best), depth + 1);
            return;
        }
        for (int i = 0; i < count; ++i) {
            RenderBody(g_mime_multipart_get_part(multipart, i), depth + 1);
        }
    }

    void AppendText(GMimeObject* part) {
        std::string bytes = PartBytes(part, kTextLimit);
        const bool cut = CutToLimit(bytes);
        const bool html = IsType(part, "text", "html");
        std::string charset = ContentTypeParameter(part, "charset");
        if (charset.empty() && html) {
            charset = MetaCharset(bytes);
        }
        std::string text = LfLineEnds(CharsetToUtf8(bytes, charset));
        if (g_ascii_strcasecmp(ContentTypeParameter(part, "format").c_str(), "flowed") == 0) {
            const bool deleteSpace =
                g_ascii_strcasecmp(ContentTypeParameter(part, "delsp").c_str(), "yes") == 0;
            text = UnflowText(text, deleteSpace);
        }
        if (html && m_htmlToText) {
            text = m_htmlToText(ImagePlaceholders(text));
        }
        if (cut) {
            m_out.bodyCut = true;
            AddCutNote(text);
        }
        AppendBlock(text);
    }

    void AddAttachment(GMimeObject* part) {
        AttachmentInfo info;
        info.partIndex = m_document.IndexOf(part);
        const char* filename =
            GMIME_IS_PART(part) ? g_mime_part_get_filename(GMIME_PART(part)) : nullptr;
        info.name = filename ? BaseName(DecodeHeaderText(filename)) : "";
        if (info.name.empty()) {
            info.name = "part " + std::to_string(info.partIndex + 1);
        }
        GMimeContentType* contentType = g_mime_object_get_content_type(part);
        char* type = contentType ? g_mime_content_type_get_mime_type(contentType) : nullptr;
        info.type = Lower(type ? type : "application/octet-stream");
        g_free(type);
        info.size = PartSize(part);
        m_out.attachments.push_back(std::move(info));
    }

    // Adds a piece of text to the body, a blank line after what came before.
    void AppendBlock(std::string text) {
        if (text.empty()) {
            return;
        }
        if (!m_out.body.empty()) {
            m_out.body += '\n';
        }
        m_out.body += text;
        if (m_out.body.back() != '\n') {
            m_out.body += '\n';
        }
    }

    const MimeDocument& m_document;
    const HtmlToText& m_htmlToText;
    RenderedMessage& m_out;
};

}  // namespace

std::string RenderedMessage::AttachmentLines() const {
    std::string lines;
    for (const AttachmentInfo& a : attachments) {
        lines +=
            "[attachment] " + a.name + " (" + a.type + ", " + std::to_string(a.size) + " bytes)\n";
    }
    if (partsNotShown > 0) {
        lines += "[and " + std::to_string(partsNotShown) +
                 (partsNotShown == 1 ? " more part, not shown: Source shows it]\n"
                                     : " more parts, not shown: Source shows all of them]\n");
    }
    return lines;
}

std::string RenderedMessage::Text(bool withAllHeaders) const {
    const std::string attachmentLines = AttachmentLines();
    const bool gap = !body.empty() && !attachmentLines.empty();
    return (withAllHeaders ? allHeaders : headers) + "\n" + body + (gap ? "\n" : "") +
           attachmentLines;
}

RenderedMessage RenderMessage(std::string_view storedBytes, const HtmlToText& htmlToText) {
    RenderedMessage rendered;
    if (ReadsAsMime(storedBytes)) {
        MimeDocument document(storedBytes);
        if (GMimeMessage* message = document.Message()) {
            rendered.isMime = true;
            const std::vector<HeaderField> fields = ObjectHeaderFields(GMIME_OBJECT(message));
            rendered.headers = HeaderLines(fields, rendered.bodyCut);
            rendered.allHeaders = AllHeaderLines(fields, rendered.bodyCut);
            if (GMimeObject* body = g_mime_message_get_mime_part(message)) {
                // The Content- fields belong to the body's part; all of them are shown too.
                rendered.allHeaders += AllHeaderLines(ObjectHeaderFields(body), rendered.bodyCut);
                Renderer(document, htmlToText, rendered).RenderBody(body, 0);
            }
            rendered.partsNotShown = document.PartsNotRead();
            return rendered;
        }
    }
    // Not MIME: the stored body as text, the main headers decoded all the same.
    const size_t bodyStart = BodyStart(storedBytes);
    const std::vector<HeaderField> fields = PlainHeaderFields(storedBytes.substr(0, bodyStart));
    rendered.headers = HeaderLines(fields, rendered.bodyCut);
    rendered.allHeaders = AllHeaderLines(fields, rendered.bodyCut);
    std::string charset;
    for (const HeaderField& field : fields) {
        if (field.name.size() == 12 &&
            g_ascii_strncasecmp(field.name.data(), "content-type", 12) == 0) {
            charset = CharsetParameter(field.raw);
        }
    }
    std::string body(storedBytes.substr(bodyStart, kTextLimit + 1));
    const bool cut = CutToLimit(body);
    rendered.body = LfLineEnds(CharsetToUtf8(body, charset));
    if (cut) {
        rendered.bodyCut = true;
        AddCutNote(rendered.body);
    }
    return rendered;
}

std::optional<std::string> AttachmentBytes(std::string_view storedBytes, size_t partIndex) {
    if (!ReadsAsMime(storedBytes)) {
        return std::nullopt;
    }
    MimeDocument document(storedBytes);
    if (partIndex >= document.Parts().size()) {
        return std::nullopt;
    }
    return PartBytes(document.Parts()[partIndex]);
}

}  // namespace tolva
