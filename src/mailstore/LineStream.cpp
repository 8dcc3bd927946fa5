// SPDX-License-Identifier: GPL-3.0-or-later
#include "mailstore/LineStream.h"

#include <algorithm>
#include <cstring>

#include "mailstore/BlockHasher.h"
#include "mailstore/LineStarts.h"

namespace tolva {

namespace {

bool IsFOrCr(char c) {
    return c == 'F' || c == '\r';
}

// memchr over [p, end); nullptr when c is absent.
const char* FindByte(const char* p, const char* end, char c) {
    return static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

}  // namespace

// The buffer size is at least 1, so ReadNext's division never divides by zero.
LineStream::LineStream(const File& file, uint64_t length, size_t bufferSize, ScanProgress progress)
    : m_file(file),
      m_length(length),
      m_bufferSize(std::max<size_t>(bufferSize, 1)),
      m_progress(std::move(progress)) {}

// m_length becomes the absolute end offset, so offsets stay those of the file. This stream reports
// no progress.
LineStream LineStream::Between(const File& file, uint64_t start, uint64_t end, size_t bufferSize) {
    LineStream stream(file, end, bufferSize);
    stream.m_bufferStart = start;
    return stream;
}

bool LineStream::Refill() {
    // Moves past the buffer just handed out first, so m_bufferStart stays the file offset of
    // m_data[0].
    m_bufferStart += m_end;
    m_pos = 0;
    m_end = 0;
    if (m_failed || m_bufferStart >= m_length) {
        return false;
    }
    int64_t got = ReadNext();
    if (got <= 0) {
        // A file cut short while we read it ends here; a read error fails the whole scan.
        m_failed = got < 0;
        // Lowering m_length makes EndOffset report where data stopped, and makes later Refills
        // return false at once.
        m_length = m_bufferStart;
        return false;
    }
    m_end = static_cast<size_t>(got);
    m_blocks.push_back({m_bufferStart + m_end, m_dataHash});
    // Progress is called only once each 4 MiB step is crossed, not on every buffer.
    if (m_progress && m_bufferStart + m_end >= m_nextProgress) {
        if (!m_progress(m_bufferStart + m_end, m_length)) {
            // Dropping m_end leaves nothing of this buffer to hand out.
            m_failed = true;  // stopped: as good as unread
            m_length = m_bufferStart;
            m_end = 0;
            return false;
        }
        m_nextProgress = m_bufferStart + m_end + kProgressStep;
    }
    return true;
}

int64_t LineStream::ReadNext() {
    const uint64_t left = m_length - m_bufferStart;
    // The read-ahead is tried only on the first read, before an own buffer exists, and only when
    // more than 8 buffers remain. With 128 KiB buffers that is at least 1152 KiB. If it cannot
    // start, this stream reads alone for good.
    if (!m_readAhead && !m_buffer && left / m_bufferSize > kBuffersReadAlone) {
        m_readAhead = std::make_unique<ReadAhead>(m_file, m_bufferStart, m_length, m_bufferSize,
                                                  BlockHasher::OfFindingLineStarts);
        if (!m_readAhead->Started()) {
            m_readAhead.reset();
        }
    }
    if (m_readAhead) {
        // The read-ahead's pieces come hashed and with their line-start marks already found by its
        // thread.
        ReadAhead::Piece piece = m_readAhead->Next();
        m_data = piece.data;
        m_marks = piece.marks;
        m_nextMark = 0;
        m_dataHash = piece.hash;
        return piece.failed ? -1 : static_cast<int64_t>(piece.size);
    }
    if (!m_buffer) {
        m_buffer.reset(new char[m_bufferSize]);
    }
    m_data = m_buffer.get();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(m_bufferSize, left));
    const int64_t got =
        m_file.ReadSomeAt(static_cast<int64_t>(m_bufferStart), m_buffer.get(), want);
    // Bytes read here are hashed here; m_marks stays nullptr, so the scan uses the scalar finder.
    m_dataHash = got > 0 ? BlockHasher::Of(m_buffer.get(), static_cast<size_t>(got)) : 0;
    return got;
}

// A line running past the buffer consumes the whole buffer, then the search goes on in the next.
bool LineStream::SkipLine() {
    while (!AtEnd()) {
        const char* begin = m_data + m_pos;
        const char* lf = FindByte(begin, m_data + m_end, '\n');
        if (lf != nullptr) {
            m_pos = static_cast<size_t>(lf + 1 - m_data);
            return true;
        }
        m_pos = m_end;
    }
    return false;
}

bool LineStream::ReadLine(std::string& text, size_t limit, size_t markIndex, uint64_t& markOffset) {
    text.clear();
    while (!AtEnd()) {
        const char* data = m_data;
        const char* lf = FindByte(data + m_pos, data + m_end, '\n');
        const char* stop = lf != nullptr ? lf : data + m_end;
        const char* p = data + m_pos;
        // Copies CR-free pieces until limit characters are kept. Past the limit the line is still
        // consumed, but nothing more is kept.
        while (text.size() < limit && p < stop) {
            const char* cr = FindByte(p, stop, '\r');
            const char* pieceEnd = cr != nullptr ? cr : stop;
            size_t take = std::min(static_cast<size_t>(pieceEnd - p), limit - text.size());
            // markIndex counts kept characters, so CRs are not counted. With "ab\rcd\n" and
            // markIndex 2, markOffset is the offset of 'c'. It is left unchanged if the mark is
            // never reached.
            if (markIndex >= text.size() && markIndex - text.size() < take) {
                markOffset =
                    m_bufferStart + static_cast<uint64_t>(p - data) + (markIndex - text.size());
            }
            text.append(p, take);
            p += take;
            // The CR is skipped only when the piece ended there, not when it stopped at the limit.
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
        const char* data = m_data;
        // Marks and the finder see only bytes after a LF within the buffer, so a line start at
        // m_pos is checked here.
        if (atLineStart && IsFOrCr(data[m_pos])) {
            return true;
        }
        if (m_marks != nullptr) {
            const std::vector<uint32_t>& marks = *m_marks;
            // Marks at m_pos are skipped, as the scalar finder never returns m_pos. Calling again
            // without atLineStart therefore moves on to the next line.
            while (m_nextMark < marks.size() && marks[m_nextMark] <= m_pos) {
                ++m_nextMark;
            }
            if (m_nextMark < marks.size()) {
                m_pos = marks[m_nextMark];
                return true;
            }
        } else if (const char* hit = FindLineStartingWithFOrCr(data + m_pos, data + m_end)) {
            m_pos = static_cast<size_t>(hit - data);
            return true;
        }
        // A LF as the buffer's last byte has no byte after it here, so it is carried as
        // atLineStart into the next buffer.
        atLineStart = data[m_end - 1] == '\n';
        m_pos = m_end;
    }
    return false;
}

}  // namespace tolva
