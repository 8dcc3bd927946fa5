#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/File.h"

namespace tolva {

// Reads a stretch of an open file in order on a second thread, a few pieces ahead of the
// caller, so that copying the bytes out of the page cache overlaps the caller's work on the
// piece before. Each piece starts where the one before ended; a short read ends the stretch.
class ReadAhead {
  public:
    struct Piece {
        const char* data = nullptr;
        size_t size = 0;      // 0: the stretch (or the file) ended, or a read failed
        bool failed = false;  // the read failed
    };

    // Starts the reading thread; Started() is false when it could not be started.
    ReadAhead(const File& file, uint64_t start, uint64_t end, size_t pieceSize,
              size_t pieceCount = 8);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool Started() const { return m_thread.joinable(); }
    // The next piece. The piece handed out before goes back to be read into, so its data
    // must no longer be used.
    Piece Next();

  private:
    void ReadPieces(uint64_t start, uint64_t end);
    size_t FreePieces() const;

    const File& m_file;
    size_t m_pieceSize;
    std::vector<std::unique_ptr<char[]>> m_buffers;
    std::vector<Piece> m_pieces;
    std::mutex m_mutex;
    std::condition_variable m_pieceReady;
    std::condition_variable m_pieceFree;
    bool m_callerWaits = false;  // the caller sleeps until a piece is ready
    bool m_readerWaits = false;  // the reader sleeps until half the pieces are free
    size_t m_ready = 0;          // pieces read and not yet handed out
    bool m_holding = false;      // the caller holds the piece handed out last
    size_t m_nextOut = 0;        // the piece Next hands out next
    bool m_finished = false;     // the thread read its last piece
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace tolva
