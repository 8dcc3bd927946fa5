#include "mailstore/MailFile.h"

#include <cassert>

namespace tolva {

bool MailFile::New() {
    Reset();
    m_messages = std::make_unique<MessageArray>();
    return true;
}

void MailFile::Reset() {
    m_messages.reset();
    m_path = kUntitled;
    m_title = kUntitled;
}

bool MailFile::Open(const std::string& path, const ScanProgress& progress) {
    // A scanner of its own, so a file that fails to open or read leaves the document's
    // scanner pointing at the file its records came from.
    MailFileScanner scanner;
    if (!scanner.Open(path)) {
        return false;
    }
    // Past a delivery that is under way, so that no half-written message is recorded.
    scanner.LockForScan(std::chrono::seconds(1));
    std::unique_ptr<MessageArray> messages = scanner.Scan(progress);
    scanner.Close();
    if (!messages) {
        return false;
    }
    Reset();
    m_messages = std::move(messages);
    m_messages->modified = false;
    m_path = path;
    m_title = path;
    m_scanner = std::move(scanner);
    return true;
}

size_t MailFile::Count() const {
    return m_messages ? m_messages->messages.size() : 0;
}

MailMsg& MailFile::MessageAt(size_t index) {
    assert(index < Count());
    return m_messages->messages[index];
}

const MailMsg& MailFile::MessageAt(size_t index) const {
    assert(index < Count());
    return m_messages->messages[index];
}

void MailFile::MarkDeleted(size_t index) {
    MessageAt(index).isDeleted = true;
    m_messages->modified = true;
}

void MailFile::MarkUndeleted(size_t index) {
    if (MessageAt(index).isDeleted) {
        MessageAt(index).isDeleted = false;
        m_messages->modified = true;
    }
}

std::optional<std::string> MailFile::MessageText(MailMsg& msg) {
    if (!m_scanner.Reopen()) {
        return std::nullopt;
    }
    std::optional<std::string> text = m_scanner.ReadText(msg);
    m_scanner.Close();
    if (!msg.isRead) {
        msg.isRead = true;
        if (m_messages) {
            m_messages->modified = true;
        }
    }
    return text;
}

bool MailFile::IsModified() const {
    return m_messages && m_messages->modified;
}

}  // namespace tolva
