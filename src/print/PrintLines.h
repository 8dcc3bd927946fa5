// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tolva {

// The lines of a window to print (an edit control's or a list's), fetched one at a time as
// UTF-8 text.
class PrintLines {
  public:
    virtual ~PrintLines() = default;
    virtual size_t Count() const = 0;
    virtual std::string Line(size_t index) const = 0;
};

// Lines held in a vector: list items, or lines already split.
class VectorLines : public PrintLines {
  public:
    explicit VectorLines(std::vector<std::string> lines) : m_lines(std::move(lines)) {}
    size_t Count() const override { return m_lines.size(); }
    std::string Line(size_t index) const override { return m_lines[index]; }

  private:
    std::vector<std::string> m_lines;
};

// The lines of an edit control's text (CR LF line ends): always at least one, and a text
// ending in a line end has an empty last line.
std::vector<std::string> SplitEditLines(const std::string& text);

// The first count characters of UTF-8 text (the whole text when it is shorter).
std::string FirstCharacters(const std::string& text, size_t count);

}  // namespace tolva
