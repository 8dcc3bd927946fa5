// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "outgoing/ToEntry.h"

namespace tolva {

// The recipients of one outgoing message, in order, with its subject, reply address and, for
// a reply, the message ids it answers.
// Entries are only appended, or removed all at once.
class ToList {
  public:
    void Add(ToEntry entry) { m_entries.push_back(std::move(entry)); }
    size_t Count() const { return m_entries.size(); }
    bool IsEmpty() const { return m_entries.empty(); }
    ToEntry& At(size_t index) { return m_entries.at(index); }
    const ToEntry& At(size_t index) const { return m_entries.at(index); }
    void Flush() { m_entries.clear(); }

    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    std::string subject;
    std::string replyTo;
    // For a reply: the answered message's id, and the ids of the thread up to it.
    std::string inReplyTo;
    std::string references;

  private:
    std::vector<ToEntry> m_entries;
};

}  // namespace tolva
