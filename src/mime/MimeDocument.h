// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gmime/gmime.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolva {

// Drops a GObject reference when it goes out of scope.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// The options every parse and header decoding uses: lenient, with 8-bit header text read as
// UTF-8 when it is valid and as Latin-1 otherwise.
GMimeParserOptions* MimeParserOptions();

// True when the header block of the stored bytes has a MIME-Version line.
bool HasMimeVersion(std::string_view storedBytes);

// A message parsed by GMime from its stored bytes (the "From " line skipped). Parts refer to
// the parser's copy of the bytes, so a large attachment is never held decoded.
class MimeDocument {
  public:
    // storedBytes must outlive the document: GMime reads them where they are.
    explicit MimeDocument(std::string_view storedBytes);
    ~MimeDocument();
    MimeDocument(const MimeDocument&) = delete;
    MimeDocument& operator=(const MimeDocument&) = delete;

    GMimeMessage* Message() const { return m_message.get(); }
    // Every part that is not a container, in the order a reader meets them, message/rfc822
    // parts opened; a container nested too deep to open counts as one part.
    const std::vector<GMimeObject*>& Parts() const { return m_parts; }
    // The position of part in Parts(), or Parts().size() when it is not there.
    size_t IndexOf(GMimeObject* part) const;

    // How deep containers (multiparts, attached messages) are opened.
    static constexpr int kMaxDepth = 32;
    // How many parts are read. A message with more is read up to the part after them (each
    // part read costs about 2 KB, so 1,000,000 parts would take gigabytes), one nested deeper
    // than kMaxDepth up to the part that does; the rest are counted in PartsNotRead.
    static constexpr size_t kMaxParts = 1000;
    // The parts after the first kMaxParts (a part that holds parts, when it lies beyond what
    // was read, counts once).
    size_t PartsNotRead() const { return m_partsNotRead; }

  private:
    void Parse(std::string_view bytes);
    void CollectParts(GMimeObject* object, int depth);
    void KeepFirstParts(std::string_view rest, size_t count);

    GByteArray* m_bytes = nullptr;  // the stored bytes lent to GMime, not owned
    GObjectPtr<GMimeMessage> m_message;
    std::vector<GMimeObject*> m_parts;
    std::unordered_map<GMimeObject*, size_t> m_indexes;
    std::vector<std::string> m_boundaries;  // of the multiparts read
    bool m_tooDeep = false;                 // a part lies deeper than kMaxDepth
    size_t m_partsNotRead = 0;
};

// The decoded bytes of a part's content, or of the whole part as stored when it is a
// container. limit: stop after that many bytes (the result then holds limit + 1 bytes, to
// show it was longer).
std::string PartBytes(GMimeObject* part, size_t limit = SIZE_MAX);
// The decoded size of a part, counted without keeping the bytes.
uint64_t PartSize(GMimeObject* part);

}  // namespace tolva
