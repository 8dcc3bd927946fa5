#include "mailstore/LineStream.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolva {

namespace {

bool IsFOrCr(char c) {
    return c == 'F' || c == '\r';
}

// The first byte in [p, end) that follows a LF and is 'F' or CR, or nullptr. Body lines are
// most of a mail file, so this runs sixteen bytes at a time where the processor allows.
const char* FindLineStartingWithFOrCr(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i f = _mm_set1_epi8('F');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 17) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        __m128i hits =
            _mm_and_si128(_mm_cmpeq_epi8(here, lf),
                          _mm_or_si128(_mm_cmpeq_epi8(next, f), _mm_cmpeq_epi8(next, cr)));
        int mask = _mm_movemask_epi8(hits);
        if (mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask)) + 1;
        }
        p += 16;
    }
#endif
    for (; end - p >= 2; ++p) {
        if (p[0] == '\n' && IsFOrCr(p[1])) {
            return p + 1;
        }
    }
    return nullptr;
}

const char* FindByte(const char* p, const char* end, char c) {
    return static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

}  // namespace

LineStream::LineStream(const File& file, uint64_t length, size_t bufferSize, ScanProgress progress)
    : m_file(file),
      m_length(length),
      m_bufferSize(std::max<size_t>(bufferSize, 1)),
      m_progress(std::move(progress)),
      m_data(new char[m_bufferSize]) {}

LineStream LineStream::Between(const File& file, uint64_t start, uint64_t end, size_t bufferSize) {
    LineStream stream(file, end, bufferSize);
    stream.m_bufferStart = start;
    return stream;
}

bool LineStream::Refill() {
    m_bufferStart += m_end;
    m_pos = 0;
    m_end = 0;
    if (m_failed || m_bufferStart >= m_length) {
        return false;
    }
    size_t want = static_cast<size_t>(std::min<uint64_t>(m_bufferSize, m_length - m_bufferStart));
    int64_t got = m_file.ReadSomeAt(static_cast<int64_t>(m_bufferStart), m_data.get(), want);
    if (got <= 0) {
        // A file cut short while we read it ends here; a read error fails the whole scan.
        m_failed = got < 0;
        m_length = m_bufferStart;
        return false;
    }
    m_end = static_cast<size_t>(got);
    if (m_progress && m_bufferStart + m_end >= m_nextProgress) {
        m_progress(m_bufferStart + m_end, m_length);
        m_nextProgress = m_bufferStart + m_end + kProgressStep;
    }
    return true;
}

bool LineStream::SkipLine() {
    while (!AtEnd()) {
        const char* begin = m_data.get() + m_pos;
        const char* lf = FindByte(begin, m_data.get() + m_end, '\n');
        if (lf != nullptr) {
            m_pos = static_cast<size_t>(lf + 1 - m_data.get());
            return true;
        }
        m_pos = m_end;
    }
    return false;
}

bool LineStream::ReadLine(std::string& text, size_t limit, size_t markIndex, uint64_t& markOffset) {
    text.clear();
    while (!AtEnd()) {
        const char* data = m_data.get();
        const char* lf = FindByte(data + m_pos, data + m_end, '\n');
        const char* stop = lf != nullptr ? lf : data + m_end;
        const char* p = data + m_pos;
        while (text.size() < limit && p < stop) {
            const char* cr = FindByte(p, stop, '\r');
            const char* pieceEnd = cr != nullptr ? cr : stop;
            size_t take = std::min(static_cast<size_t>(pieceEnd - p), limit - text.size());
            if (markIndex >= text.size() && markIndex - text.size() < take) {
                markOffset =
                    m_bufferStart + static_cast<uint64_t>(p - data) + (markIndex - text.size());
            }
            text.append(p, take);
            p += take;
            if (p == cr) {
                ++p;
            }
        }
        if (lf != nullptr) {
            m_pos = static_cast<size_t>(lf + 1 - data);
            return true;
        }
        m_pos = m_end;
    }
    return false;
}

bool LineStream::NextLineStartingWithFOrCr(bool atLineStart) {
    while (!AtEnd()) {
        const char* data = m_data.get();
        if (atLineStart && IsFOrCr(data[m_pos])) {
            return true;
        }
        const char* hit = FindLineStartingWithFOrCr(data + m_pos, data + m_end);
        if (hit != nullptr) {
            m_pos = static_cast<size_t>(hit - data);
            return true;
        }
        atLineStart = data[m_end - 1] == '\n';
        m_pos = m_end;
    }
    return false;
}

}  // namespace tolva
