// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/AddressBook.h"

#include <algorithm>

#include "mailstore/MailFile.h"
#include "mime/MessageRendering.h"
#include "outgoing/AnsweredHeader.h"
#include "outgoing/AsciiText.h"
#include "outgoing/Recipients.h"
#include "platform/File.h"
#include "platform/PrivateFolder.h"

namespace tolva {

namespace {

// Splits a book line at every TAB and keeps empty fields. "3\t1\ta@x\t" gives four fields, the
// last one empty, and an empty line gives one empty field.
std::vector<std::string> Fields(std::string_view line) {
    std::vector<std::string> fields;
    size_t pos = 0;
    for (size_t tab; (tab = line.find('\t', pos)) != std::string_view::npos; pos = tab + 1) {
        fields.emplace_back(line.substr(pos, tab - pos));
    }
    fields.emplace_back(line.substr(pos));
    return fields;
}

std::string LowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// A text that may go in a field of the book's lines.
std::string Clean(std::string text) {
    // TAB, CR, LF and NUL become spaces, so a stored name or address can neither add a field nor
    // break its line.
    std::replace_if(
        text.begin(), text.end(),
        [](char c) { return c == '\t' || c == '\r' || c == '\n' || c == '\0'; }, ' ');
    return text;
}

// "Ann Lee <a@x>", the name quoted when it holds a byte that would split it.
std::string Shown(const AddressBook::Entry& entry) {
    if (entry.name.empty()) {
        return entry.address;
    }
    // A name with none of these specials goes in bare. Otherwise it is quoted with every quote and
    // backslash escaped, so Lee, Ann becomes "Lee, Ann" <a@x>.
    if (entry.name.find_first_of(",\"<>()@;:\\") == std::string::npos) {
        return entry.name + " <" + entry.address + ">";
    }
    std::string quoted = "\"";
    for (char c : entry.name) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\" <" + entry.address + ">";
}

}  // namespace

std::string AddressBook::FilePath() {
    const std::string folder = PrivateFolderPath();
    // An empty path makes Load give an empty book and Store return false.
    return PrivateFolderReady(folder) ? folder + "/addresses" : std::string();
}

// The book is replaced rather than merged, so an empty path or an unreadable file leaves it empty.
void AddressBook::Load(const std::string& path) {
    m_entries.clear();
    m_index.clear();
    std::string text;
    if (!path.empty() && ReadWholeFile(path, text)) {
        size_t pos = 0;
        while (pos < text.size()) {
            // A last line without LF runs to the end of the text; pos then passes the end, which
            // stops the loop.
            const size_t lf = std::min(text.find('\n', pos), text.size());
            const std::vector<std::string> fields =
                Fields(std::string_view(text).substr(pos, lf - pos));
            pos = lf + 1;
            if (fields.size() == 3 && fields[0] == "#sent") {
                sentFile = fields[2];
                sentRead = std::strtoull(fields[1].c_str(), nullptr, 10);
            } else if (fields.size() == 4 && IsAddress(fields[2]) && !Find(fields[2])) {
                // The index holds positions, not pointers, so it stays right as the vector grows.
                m_index.emplace(LowerCase(fields[2]), m_entries.size());
                m_entries.push_back(
                    {fields[2], fields[3],
                     static_cast<uint32_t>(std::strtoul(fields[0].c_str(), nullptr, 10)),
                     static_cast<uint32_t>(std::strtoul(fields[1].c_str(), nullptr, 10))});
            }
        }
    }
}

bool AddressBook::Store(const std::string& path) const {
    if (path.empty()) {
        return false;
    }
    // The #sent line goes first, although Load takes it from any position.
    std::string text = "#sent\t" + std::to_string(sentRead) + "\t" + Clean(sentFile) + "\n";
    for (const Entry& entry : m_entries) {
        text += std::to_string(entry.uses) + "\t" + std::to_string(entry.seen) + "\t" +
                Clean(entry.address) + "\t" + Clean(entry.name) + "\n";
    }
    // Mode 0600 leaves the book readable by its owner only.
    return ReplaceFileAtomically(path, text, 0600);
}

AddressBook::Entry* AddressBook::Find(const std::string& address) {
    const auto found = m_index.find(LowerCase(address));
    // The pointer is into m_entries and holds only until the next entry is added.
    return found == m_index.end() ? nullptr : &m_entries[found->second];
}

AddressBook::Entry& AddressBook::Noted(std::string_view recipient) {
    static Entry none;
    const std::string address = BareAddress(recipient);
    // A recipient without a valid address holding an @ gets a shared static entry that is reset
    // each time, so counting it changes nothing in the book.
    if (!IsAddress(address) || address.find('@') == std::string::npos) {
        none = {};
        return none;
    }
    Entry* entry = Find(address);
    if (entry == nullptr) {
        m_index.emplace(LowerCase(address), m_entries.size());
        m_entries.push_back({address, {}, 0, 0});
        entry = &m_entries.back();
    }
    // A recipient with no display name keeps the name stored before.
    if (std::string name = DecodeHeaderText(DisplayNameOf(recipient)); !name.empty()) {
        entry->name = std::move(name);
    }
    return *entry;
}

void AddressBook::NoteWritten(std::string_view recipient) {
    ++Noted(recipient).uses;
}

void AddressBook::NoteSeen(std::string_view sender) {
    // Setting 1 rather than counting keeps seen a yes-or-no mark. In Ranked, uses is compared
    // first, so even a single message written outranks being seen.
    Noted(sender).seen = 1;
}

uint64_t AddressBook::ImportSentFile(const std::string& path, uint64_t from) {
    MailFile file;
    // Without a readable file the mark stays where it was.
    if (path.empty() || !FileExists(path) || !file.Open(path)) {
        return from;
    }
    uint64_t end = 0;
    for (size_t i = 0; i < file.Count(); ++i) {
        const MailMsg& msg = file.MessageAt(i);
        // The end is taken over every message, including those skipped, so the next call starts
        // after the last message found.
        end = std::max(end, msg.offset + msg.size);
        // Messages starting before from were counted by an earlier call.
        if (msg.offset < from) {
            continue;
        }
        const std::optional<std::string> header = ReadHeaderAt(path, msg.offset, msg.size);
        if (!header) {
            continue;
        }
        // Bcc recipients count as written to, as well as To and Cc.
        for (const char* field : {"To", "Cc", "Bcc"}) {
            for (const std::string& piece : SplitRecipients(HeaderFieldValue(*header, field))) {
                NoteWritten(piece);
            }
        }
    }
    // max keeps the mark from moving back, for example when the file has shrunk.
    return std::max(end, from);
}

std::vector<std::string> AddressBook::Ranked() const {
    std::vector<const Entry*> order;
    for (const Entry& entry : m_entries) {
        order.push_back(&entry);
    }
    // Ties end in address byte order, so a given book always ranks the same way.
    std::stable_sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
        if (a->uses != b->uses) {
            return a->uses > b->uses;
        }
        if (a->seen != b->seen) {
            return a->seen > b->seen;
        }
        return a->address < b->address;
    });
    std::vector<std::string> shown;
    for (const Entry* entry : order) {
        shown.push_back(Shown(*entry));
    }
    return shown;
}

}  // namespace tolva
