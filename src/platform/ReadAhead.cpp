#include "platform/ReadAhead.h"

#include <algorithm>
#include <system_error>

namespace tolva {

ReadAhead::ReadAhead(const File& file, uint64_t start, uint64_t end, size_t pieceSize,
                     size_t pieceCount)
    : m_file(file), m_pieceSize(std::max<size_t>(pieceSize, 1)), m_pieces(pieceCount) {
    for (size_t i = 0; i < pieceCount; ++i) {
        m_buffers.emplace_back(new char[m_pieceSize]);
    }
    try {
        m_thread = std::thread(&ReadAhead::ReadPieces, this, start, end);
    } catch (const std::system_error&) {
        // No thread to be had: the caller reads for itself.
    }
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_pieceFree.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

ReadAhead::Piece ReadAhead::Next() {
    std::unique_lock lock(m_mutex);
    if (m_holding) {
        m_holding = false;
        m_nextOut = (m_nextOut + 1) % m_pieces.size();
        // A sleeping reader is woken once half the pieces are free again, not for each one.
        if (m_readerWaits && FreePieces() >= m_pieces.size() / 2) {
            m_readerWaits = false;
            m_pieceFree.notify_one();
        }
    }
    if (m_ready == 0 && !m_finished) {
        m_callerWaits = true;
        m_pieceReady.wait(lock, [this] { return m_ready > 0 || m_finished; });
    }
    if (m_ready == 0) {
        return {};
    }
    --m_ready;
    m_holding = true;
    return m_pieces[m_nextOut];
}

size_t ReadAhead::FreePieces() const {
    return m_pieces.size() - m_ready - (m_holding ? 1 : 0);
}

void ReadAhead::ReadPieces(uint64_t start, uint64_t end) {
    uint64_t at = start;
    for (size_t slot = 0;; slot = (slot + 1) % m_pieces.size()) {
        {
            std::unique_lock lock(m_mutex);
            if (!m_stop && FreePieces() == 0) {
                m_readerWaits = true;
                m_pieceFree.wait(lock, [this] { return m_stop || !m_readerWaits; });
            }
            if (m_stop) {
                return;
            }
        }
        const size_t want = static_cast<size_t>(std::min<uint64_t>(m_pieceSize, end - at));
        const int64_t got =
            want == 0 ? 0
                      : m_file.ReadSomeAt(static_cast<int64_t>(at), m_buffers[slot].get(), want);
        const size_t size = got > 0 ? static_cast<size_t>(got) : 0;
        std::lock_guard lock(m_mutex);
        m_pieces[slot] = {m_buffers[slot].get(), size, got < 0};
        ++m_ready;
        m_finished = got <= 0;
        if (m_callerWaits) {
            m_callerWaits = false;
            m_pieceReady.notify_one();
        }
        if (m_finished) {
            return;
        }
        at += static_cast<uint64_t>(got);
    }
}

}  // namespace tolva
