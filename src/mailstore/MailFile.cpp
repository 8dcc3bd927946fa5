#include "mailstore/MailFile.h"

#include <cassert>

namespace tolva {

bool MailFile::New() {
    Reset();
    m_messages = std::make_unique<MessageArray>();
    m_keepsLeadingText = false;
    m_readWhenScanned.clear();
    return true;
}

void MailFile::Reset() {
    m_messages.reset();
    m_path = kUntitled;
    m_title = kUntitled;
}

bool MailFile::Open(const std::string& path, const ScanProgress& progress) {
    OpenNotice notice;
    notice.recovery = MailFileRecovery::RecoverFile(path, m_lockOptions);
    MailFileRecovery::RemoveLeftovers(path);
    // A scanner of its own, so a file that fails to open or read leaves the document's
    // scanner pointing at the file its records came from.
    MailFileScanner scanner;
    if (!scanner.Open(path)) {
        m_notice = notice;
        return false;
    }
    // Past a delivery that is under way, so that no half-written message is recorded.
    scanner.LockForScan();
    std::unique_ptr<MessageArray> messages = scanner.Scan(progress);
    scanner.Close();
    if (!messages) {
        m_notice = notice;
        return false;
    }
    if (messages->messages.empty()) {
        notice.text = scanner.ScannedIdentity().size > 0 ? OpenNotice::Text::NoMessages
                                                         : OpenNotice::Text::None;
    } else if (messages->messages.front().offset > 0) {
        notice.text = OpenNotice::Text::TextBeforeFirstMessage;
    }
    m_notice = notice;
    Reset();
    TakeScan(std::move(messages));
    m_path = path;
    m_title = path;
    m_scanner = std::move(scanner);
    return true;
}

void MailFile::TakeScan(std::unique_ptr<MessageArray> messages) {
    m_messages = std::move(messages);
    m_messages->modified = false;
    m_keepsLeadingText = true;
    m_readWhenScanned.assign(m_messages->messages.size(), false);
    for (size_t i = 0; i < m_messages->messages.size(); ++i) {
        m_readWhenScanned[i] = m_messages->messages[i].isRead;
    }
}

void ReportOpenNotice(Prompter& prompter, OwnerWindow owner, const std::string& file,
                      const OpenNotice& notice) {
    MailFileRecovery::ReportRecovery(prompter, owner, notice.recovery);
    switch (notice.text) {
        case OpenNotice::Text::None:
            break;
        case OpenNotice::Text::NoMessages:
            prompter.MessageBox(owner,
                                "This file holds no messages (no line starts with \"From \"). "
                                "Its text is kept as it is when the file is saved.",
                                file, BoxIcon::Information, BoxButtons::Ok);
            break;
        case OpenNotice::Text::TextBeforeFirstMessage:
            prompter.MessageBox(owner,
                                "The text before the first message of this file belongs to no "
                                "message. It is kept as it is when the file is saved.",
                                file, BoxIcon::Information, BoxButtons::Ok);
            break;
    }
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
