// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/LineReader.h"

namespace tolva {

namespace {
constexpr size_t kBufferSize = 2048;
}

// The buffer is sized once; Fill reads up to its full 2048 bytes each time.
LineReader::LineReader() : m_buffer(kBufferSize) {}

bool LineReader::Open(const std::string& path) {
    Close();
    m_fileName = path;
    // Only a regular file: a FIFO put where the file should be must not hang us.
    m_file = File::OpenRegularRead(path, File::Links::Follow);
    // Clears bytes left from a previous file and the end flag, so the first Fill reads the new
    // file.
    m_left = 0;
    m_next = 0;
    m_atEnd = false;
    return IsOpen();
}

void LineReader::Close() {
    m_file.Close();
}

bool LineReader::Seek(int64_t offset) {
    if (!IsOpen() || !m_file.Seek(offset)) {
        return false;
    }
    // Buffered bytes belong to the old position, so they are dropped only after the seek succeeds.
    m_left = 0;
    m_next = 0;
    m_atEnd = false;
    return true;
}

bool LineReader::Fill() {
    // Reads only when every buffered byte is used. m_atEnd stays set until Open or Seek clears it.
    if (m_left > 0) {
        return true;
    }
    if (m_atEnd || !IsOpen()) {
        return false;
    }
    int64_t got = m_file.Read(m_buffer.data(), m_buffer.size());
    // Zero (end of file) and a negative count (error) both end reading.
    if (got <= 0) {
        m_atEnd = true;
        return false;
    }
    m_left = static_cast<size_t>(got);
    m_next = 0;
    return true;
}

bool LineReader::GetChar(char& c) {
    if (!Fill()) {
        return false;
    }
    c = m_buffer[m_next++];
    --m_left;
    return true;
}

bool LineReader::PeekChar(char& c) {
    if (!Fill()) {
        return false;
    }
    c = m_buffer[m_next];
    return true;
}

bool LineReader::ReadLine(std::string& line) {
    line.clear();
    bool gotAny = false;
    char c;
    while (GetChar(c)) {
        gotAny = true;
        if (c == '\n') {
            return true;
        }
        if (c != '\r') {
            line += c;
        }
    }
    // gotAny tells an empty line ("\n" gives true with line empty) from the end of the file
    // (false).
    return gotAny;
}

}  // namespace tolva
