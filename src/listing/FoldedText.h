// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolva {

// UTF-8 text with letter case folded for matching and sorting: ASCII letters, and the Latin-1
// capitals À to Þ, become small.
std::string FoldCase(std::string_view text);
// Appends FoldCase(text) to out.
void AppendFolded(std::string& out, std::string_view text);

// A subject as threads and sorting compare it: reply and forward prefixes ("Re:", "Fwd:",
// "AW:", "Re[2]:") and list tags ("[list]") dropped from its start, blanks collapsed, case
// folded. replied: whether a reply or forward prefix was dropped.
std::string SubjectKey(std::string_view subject, bool* replied = nullptr);

// Many short texts in one block: half a million keys cost no more than their bytes.
class TextColumn {
  public:
    void Clear() {
        m_bytes.clear();
        m_ends.clear();
    }
    void Add(std::string_view text) {
        m_bytes.append(text);
        m_ends.push_back(m_bytes.size());
    }
    size_t Size() const { return m_ends.size(); }
    // Gives back the room grown beyond the texts.
    void Compact() {
        m_bytes.shrink_to_fit();
        m_ends.shrink_to_fit();
    }
    std::string_view At(size_t i) const {
        const size_t start = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_bytes).substr(start, m_ends[i] - start);
    }

  private:
    std::string m_bytes;
    std::vector<size_t> m_ends;
};

}  // namespace tolva
