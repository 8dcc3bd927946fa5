// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "listing/FoldedText.h"
#include "listing/MessageOrder.h"

namespace tolva {

class MailFile;

// The filter over the list as the user types: which messages' sender (name and address) or
// subject, decoded, hold a text, letter case aside. The texts are gathered once, on first use,
// into one block, so each keystroke is one pass over it.
class ListFilter {
  public:
    void Reset() {
        m_texts.Clear();
        m_lastNeedle.clear();
        m_lastFound.clear();
    }
    // One flag a message of file: set where the text is found.
    std::vector<char> Matches(const MailFile& file, std::string_view text);

    // Gathers the texts of the first count messages ahead of use, as MessageOrder::Prepare
    // makes its keys (stopping between stretches once goOn answers false); true when all are
    // gathered.
    bool Prepare(const MailFile& file, size_t count, const std::function<bool()>& goOn);
    size_t Gathered() const { return m_texts.Size(); }

  private:
    void Gather(const MailFile& file, size_t count);

    TextColumn m_texts;
    // The last text looked for and where it was found.
    std::string m_lastNeedle;
    std::vector<char> m_lastFound;
};

// What a search of the message texts found.
struct BodySearchResult {
    std::vector<char> found;  // one flag a message
    bool complete = true;     // false: stopped by progress, or the file could not be read
    bool readFailed = false;
};

// Which messages' text, decoded as the view shows it, holds text (letter case aside). Reads the
// file once, front to back.
BodySearchResult SearchBodies(const MailFile& file, std::string_view text,
                              const OrderProgress& progress = {});

}  // namespace tolva
