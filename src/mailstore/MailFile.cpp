// SPDX-License-Identifier: GPL-3.0-or-later
#include "mailstore/MailFile.h"

#include <algorithm>
#include <cassert>
#include <chrono>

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

bool MailFile::Open(const std::string& givenPath, const ScanProgress& progress) {
    // The caller may pass the document's own path, which Reset empties.
    const std::string path = givenPath;
    OpenNotice notice;
    // A dotlock that a killed save of ours left would keep deliveries waiting until the next.
    RemoveStaleDotlocks(path, m_lockOptions);
    MailFileRecovery::RemoveNotesOfKilledSaves(m_lockOptions);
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

NewMailResult MailFile::TakeNewMail() {
    using Status = NewMailResult::Status;
    if (!m_messages || m_path == kUntitled || !m_scanner.HasScanned()) {
        return {};
    }
    if (!m_scanner.Reopen()) {
        return {Status::Changed, 0};
    }
    NewMailResult result;
    const MailFileScanner::SinceScan since = m_scanner.CompareWithScan();
    if (since.change == MailFileScanner::Change::Other) {
        result.status = Status::Changed;
    } else if (since.change == MailFileScanner::Change::Appended) {
        result.status = Status::Busy;
        // A delivery holds the file's locks while it writes and ends with a whole line.
        char last = 0;
        if (m_scanner.LockForScan(std::chrono::milliseconds(0)) && m_scanner.LastByte(last) &&
            last == '\n') {
            const size_t before = m_messages->messages.size();
            const uint64_t from = m_scanner.ScannedIdentity().size + since.lineEndAdded;
            if (m_scanner.ScanAppended(from, m_messages->messages)) {
                result = {.status = Status::Added, .added = m_messages->messages.size() - before};
            }
        }
    }
    m_scanner.Close();
    return result;
}

size_t MailFile::UnreadCount() const {
    if (!m_messages) {
        return 0;
    }
    return static_cast<size_t>(
        std::count_if(m_messages->messages.begin(), m_messages->messages.end(),
                      [](const MailMsg& msg) { return !msg.isRead && !msg.isDeleted; }));
}

bool MailFile::IsModified() const {
    return m_messages && m_messages->modified;
}

}  // namespace tolva
