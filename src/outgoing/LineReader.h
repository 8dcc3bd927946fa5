// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/File.h"

namespace tolva {

// A small buffered reader of bytes and lines over one file opened for reading, with other
// programs free to read and write it meanwhile.
class LineReader {
  public:
    LineReader();
    virtual ~LineReader() = default;

    // Closes a file still open, then opens path, which must be a regular file. True when it
    // is open.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }
    const std::string& FileName() const { return m_fileName; }

    // Moves to an absolute offset; on failure the buffer stays as it was.
    bool Seek(int64_t offset);
    // The next byte; false at the end of the file (a failing read counts as the end).
    bool GetChar(char& c);
    // As GetChar, but the byte stays to be read.
    bool PeekChar(char& c);
    // The next line without its LF and with every CR dropped. A last line that no LF ends is
    // a line too. False when no byte is left.
    bool ReadLine(std::string& line);

  private:
    bool Fill();

    File m_file;
    std::string m_fileName;
    std::vector<char> m_buffer;
    size_t m_left = 0;
    size_t m_next = 0;
    bool m_atEnd = true;
};

}  // namespace tolva
