// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ReadAhead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tolva {

// End below start becomes an empty stretch, and piece size and count become at least 1: with start
// 100 and end 50, the first ReadPiece finds 100 >= m_end.
ReadAhead::ReadAhead(const File& file, uint64_t start, uint64_t end, size_t pieceSize,
                     LookAt lookAt, size_t pieceCount)
    : m_file(file),
      m_start(start),
      m_end(std::max(start, end)),
      m_pieceSize(std::max<size_t>(pieceSize, 1)),
      m_lookAt(std::move(lookAt)),
      m_buffers(std::max<size_t>(pieceCount, 1)) {
    m_callerBuffer.bytes.reset(new char[m_pieceSize]);
    for (Buffer& buffer : m_buffers) {
        buffer.bytes.reset(new char[m_pieceSize]);
    }
    try {
        m_thread = std::thread(&ReadAhead::ReadPieces, this);
    } catch (const std::system_error&) {
        // No thread to be had: the caller reads for itself.
    }
}

ReadAhead::~ReadAhead() {
    {
        // Setting m_stop under the mutex keeps the reader's wait from missing it; the notify wakes
        // a reader asleep on a full ring.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_bufferFree.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

ReadAhead::Piece ReadAhead::Next() {
    std::unique_lock lock(m_mutex);
    // The piece held before goes back: its slot is passed and counts as free.
    if (m_holding) {
        m_holding = false;
        m_nextOut = (m_nextOut + 1) % m_buffers.size();
        // A sleeping reader is woken once half the buffers are free again, not for each one.
        if (m_readerWaits && FreeBuffers() >= m_buffers.size() / 2) {
            m_readerWaits = false;
            m_bufferFree.notify_one();
        }
    }
    if (m_ended) {
        return {};
    }
    const uint64_t index = m_nextIndex++;
    // Places 0, 3 and 5 of every 8 are read here without the lock into m_callerBuffer, which the
    // next such read overwrites.
    if (ReadByCaller(index)) {
        lock.unlock();
        m_ended = !ReadPiece(index, m_callerBuffer);
        return m_callerBuffer.piece;
    }
    if (m_ready == 0 && !m_finished) {
        m_callerWaits = true;
        m_pieceReady.wait(lock, [this] { return m_ready > 0 || m_finished; });
    }
    // Nothing ready after the wait means the thread has read its last piece.
    if (m_ready == 0) {
        m_ended = true;
        return {};
    }
    --m_ready;
    m_holding = true;
    const Piece piece = m_buffers[m_nextOut].piece;
    m_ended = piece.size < m_pieceSize;  // a short piece is the last one
    return piece;
}

size_t ReadAhead::FreeBuffers() const {
    // With 8 buffers, 5 read and one held, 2 are free.
    return m_buffers.size() - m_ready - (m_holding ? 1 : 0);
}

bool ReadAhead::ReadPiece(uint64_t index, Buffer& buffer) const {
    buffer.piece = {};
    buffer.marks.clear();
    const uint64_t at = m_start + index * m_pieceSize;
    if (at >= m_end) {
        return false;
    }
    // The last piece is cut to the stretch: end 10000, size 4096, index 2 at 8192 wants 1808 and
    // answers false.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(m_pieceSize, m_end - at));
    const int64_t got = m_file.ReadSomeAt(static_cast<int64_t>(at), buffer.bytes.get(), want);
    // A failed read gives size 0 with failed set, and LookAt is not run.
    const size_t size = got > 0 ? static_cast<size_t>(got) : 0;
    const uint64_t hash =
        size > 0 && m_lookAt ? m_lookAt(buffer.bytes.get(), size, buffer.marks) : 0;
    buffer.piece = {buffer.bytes.get(), size, got < 0, m_lookAt ? &buffer.marks : nullptr, hash};
    return size == m_pieceSize;
}

void ReadAhead::ReadPieces() {
    size_t slot = 0;
    for (uint64_t index = 0;; ++index) {
        // Pieces the caller reads are skipped, so the ring holds only the thread's pieces, in the
        // order Next asks for them.
        if (ReadByCaller(index)) {
            continue;
        }
        {
            std::unique_lock lock(m_mutex);
            if (!m_stop && FreeBuffers() == 0) {
                m_readerWaits = true;
                m_bufferFree.wait(lock, [this] { return m_stop || !m_readerWaits; });
            }
            if (m_stop) {
                return;
            }
        }
        // The read runs outside the lock; m_ready rises only after it, so Next never sees a
        // half-filled buffer.
        const bool more = ReadPiece(index, m_buffers[slot]);
        std::lock_guard lock(m_mutex);
        ++m_ready;
        m_finished = !more;
        if (m_callerWaits) {
            m_callerWaits = false;
            m_pieceReady.notify_one();
        }
        if (m_finished) {
            return;
        }
        slot = (slot + 1) % m_buffers.size();
    }
}

}  // namespace tolva
