// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolva {

// The addresses the user meets, for completion: those written to (ranked by how often) and
// the senders of mail read, each with the name it came with. Kept in the private state folder
// as lines "USES<TAB>SEEN<TAB>ADDRESS<TAB>NAME".
class AddressBook {
  public:
    struct Entry {
        std::string address;  // "user@host"
        std::string name;     // the display name last met with it, decoded; may be empty
        uint32_t uses = 0;    // messages written to it
        uint32_t seen = 0;    // 1 once it was met as a sender
    };

    // The book's file in the private state folder; empty when that folder is not ours alone.
    static std::string FilePath();

    // Reads the book at path (an empty book when there is none).
    void Load(const std::string& path);
    // Writes the book at path whole, in place of the old one; false when it cannot.
    bool Store(const std::string& path) const;

    // One message written to recipient ("Ann <a@x>", "a@x (Ann)", "a@x").
    void NoteWritten(std::string_view recipient);
    // A sender of mail read; adds no use.
    void NoteSeen(std::string_view sender);
    // The recipients (To and Cc) of every message of the mail file at path from offset from on
    // count as written to; returns the size read to, for the next look.
    uint64_t ImportSentFile(const std::string& path, uint64_t from);

    // "Name <address>" (or the address alone), most used first, then senders, then by address.
    std::vector<std::string> Ranked() const;
    const std::vector<Entry>& Entries() const { return m_entries; }

    // How far the sent-mail file was read, and which file it was.
    std::string sentFile;
    uint64_t sentRead = 0;

  private:
    Entry* Find(const std::string& address);
    Entry& Noted(std::string_view recipient);

    std::vector<Entry> m_entries;
    std::unordered_map<std::string, size_t> m_index;  // by address in lower case
};

}  // namespace tolva
