// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/File.h"

namespace tolva {

// Reads a stretch of an open file in pieces, in order, sharing the work between the caller and
// a second thread: the thread reads five pieces of every eight ahead of the caller, the caller
// reads the other three itself. Copying the bytes out of the page cache and a first look at them
// (LookAt, run by whichever thread read the piece while its bytes are in that processor's
// cache) then run on both processors while the caller works through the pieces.
// A piece cut short (the file shrank) or a failed read ends the stretch.
class ReadAhead {
  public:
    // Fills `marks` with the offsets in the piece that the caller will look for, in order, and
    // answers a hash of the piece.
    using LookAt =
        std::function<uint64_t(const char* data, size_t size, std::vector<uint32_t>& marks)>;

    struct Piece {
        const char* data = nullptr;
        size_t size = 0;      // 0: the stretch (or the file) ended, or a read failed
        bool failed = false;  // the read failed
        const std::vector<uint32_t>* marks = nullptr;  // what LookAt found
        uint64_t hash = 0;                             // what LookAt answered
    };

    // Starts the reading thread; Started() is false when it could not be started.
    static constexpr size_t kDefaultPieceCount = 8;

    ReadAhead(const File& file, uint64_t start, uint64_t end, size_t pieceSize, LookAt lookAt,
              size_t pieceCount = kDefaultPieceCount);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool Started() const { return m_thread.joinable(); }
    // The next piece. The piece handed out before goes back to be read into, so its data
    // must no longer be used.
    Piece Next();

  private:
    struct Buffer {
        std::unique_ptr<char[]> bytes;
        std::vector<uint32_t> marks;
        Piece piece;
    };

    // The caller reads three pieces of every eight, spread out: with its own work on the bytes
    // that keeps the two threads about equally busy.
    static bool ReadByCaller(uint64_t index) {
        const uint64_t place = index % 8;
        return place == 0 || place == 3 || place == 5;
    }
    // Reads piece number `index` into `buffer`; false when it ends the stretch.
    bool ReadPiece(uint64_t index, Buffer& buffer) const;
    void ReadPieces();
    size_t FreeBuffers() const;

    const File& m_file;
    const uint64_t m_start;
    const uint64_t m_end;
    const size_t m_pieceSize;
    const LookAt m_lookAt;
    Buffer m_callerBuffer;
    std::vector<Buffer> m_buffers;  // a ring of the thread's pieces
    uint64_t m_nextIndex = 0;       // the piece Next hands out next
    bool m_ended = false;           // Next handed out the last piece

    std::mutex m_mutex;
    std::condition_variable m_pieceReady;
    std::condition_variable m_bufferFree;
    bool m_callerWaits = false;  // the caller sleeps until a piece is ready
    bool m_readerWaits = false;  // the reader sleeps until half the buffers are free
    size_t m_ready = 0;          // buffers read and not yet handed out
    bool m_holding = false;      // the caller holds the buffer handed out last
    size_t m_nextOut = 0;        // the buffer handed out next
    bool m_finished = false;     // the thread read its last piece
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace tolva
