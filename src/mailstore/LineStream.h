// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/ReadAhead.h"

namespace tolva {

// The hash of a stretch of a file, the bytes up to `end` from the end of the stretch before.
struct BlockHash {
    uint64_t end = 0;
    uint64_t hash = 0;
};

// Called now and then while a file is read or written: bytes done so far and bytes in all.
// Answers false to stop the work (the user cancelled it).
using ScanProgress = std::function<bool(uint64_t done, uint64_t total)>;

// Streams the first `length` bytes of an open file through one bounded buffer and hands out
// lines the way the mail file scanner needs them. A line ends at LF; a CR is dropped wherever
// it stands. Only as much of a line as the caller asks for is ever kept.
class LineStream {
  public:
    static constexpr size_t kDefaultBufferSize = 128 * 1024;
    static constexpr uint64_t kProgressStep = 4 * 1024 * 1024;
    // Stretches of more buffers than this are read ahead on a second thread.
    static constexpr uint64_t kBuffersReadAlone = 8;

    LineStream(const File& file, uint64_t length, size_t bufferSize = kDefaultBufferSize,
               ScanProgress progress = {});
    // Streams the bytes from offset start up to offset end.
    static LineStream Between(const File& file, uint64_t start, uint64_t end,
                              size_t bufferSize = kDefaultBufferSize);

    // Offset of the next byte to be handed out.
    uint64_t Offset() const { return m_bufferStart + m_pos; }
    // Where the data ended: `length`, or less when the file was shorter or a read failed.
    uint64_t EndOffset() const { return m_bufferStart + m_end; }
    bool Failed() const { return m_failed; }

    // True when no byte is left (reading the next buffer if needed).
    bool AtEnd() { return m_pos == m_end && !Refill(); }
    // The next byte; only when !AtEnd().
    char Peek() const { return m_data[m_pos]; }
    void Advance() { ++m_pos; }

    // Skips the rest of the current line and its LF. False when the data ends first.
    bool SkipLine();
    // Reads the rest of the current line and its LF, keeping in `text` its first `limit`
    // characters other than CR. `markOffset` receives the file offset of character number
    // `markIndex` (0-based) when the kept text reaches it. False when the data ends first.
    bool ReadLine(std::string& text, size_t limit, size_t markIndex, uint64_t& markOffset);
    // Moves to the start of the next line whose first byte is 'F' or CR, the only lines that
    // can begin a message. `atLineStart` tells whether the current position starts a line.
    // False when the data ends first.
    bool NextLineStartingWithFOrCr(bool atLineStart);

    // The hashes (BlockHasher) of the stretches read, in order, end to end from the start: each
    // piece of the file is hashed by the thread that read it, in its look for message starts.
    std::vector<BlockHash> TakeBlocks() { return std::move(m_blocks); }

  private:
    bool Refill();
    // Reads the next bytes from m_bufferStart on; what ReadSomeAt returns. Sets m_dataHash.
    int64_t ReadNext();

    const File& m_file;
    uint64_t m_length;
    size_t m_bufferSize;
    ScanProgress m_progress;
    uint64_t m_nextProgress = kProgressStep;
    std::unique_ptr<char[]> m_buffer;
    std::unique_ptr<ReadAhead> m_readAhead;
    const char* m_data = nullptr;  // the bytes read last: m_buffer or a piece of m_readAhead
    // Offsets in m_data of the bytes that follow a LF and are 'F' or CR, when the read-ahead
    // found them; m_nextMark is the first that may still lie ahead.
    const std::vector<uint32_t>* m_marks = nullptr;
    size_t m_nextMark = 0;
    uint64_t m_bufferStart = 0;
    size_t m_pos = 0;
    size_t m_end = 0;
    bool m_failed = false;
    uint64_t m_dataHash = 0;  // of the bytes read last
    std::vector<BlockHash> m_blocks;
};

}  // namespace tolva
