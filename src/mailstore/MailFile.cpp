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

void MailFile::MarkRead(size_t index) {
    if (!MessageAt(index).isRead) {
        MessageAt(index).isRead = true;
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
    if (!m_messages || m_path == kUntitled || !m_scanner.HasScanned()) {
        return {};
    }
    if (!m_scanner.Reopen()) {
        return {NewMailResult::Status::Changed, 0};
    }
    const NewMailResult result = LookAtFileSinceScan();
    m_scanner.Close();
    return result;
}

NewMailResult MailFile::LookAtFileSinceScan() {
    using Status = NewMailResult::Status;
    using Change = MailFileScanner::Change;
    // Compared under a shared lock: a delivery holds the file's fcntl lock from its first byte
    // to its last, so what we see is never half of one.
    if (!m_scanner.LockForScan(std::chrono::milliseconds(0))) {
        return {Status::Busy, 0};
    }
    const MailFileScanner::SinceScan since = m_scanner.CompareWithScan();
    if (since.change == Change::None) {
        return {};
    }
    // Some writers take the dotlock alone.
    if (since.change == Change::Growing || DotlockHeld(m_scanner.FileName(), m_lockOptions)) {
        return {Status::Busy, 0};
    }
    std::vector<MailMsg>& messages = m_messages->messages;
    const size_t before = messages.size();
    switch (since.change) {
        case Change::Touched:
            // Only its times changed, as mail readers reset them, unless its bytes did.
            if (!m_scanner.StillAsScannedFrom(0)) {
                return {Status::Changed, 0};
            }
            m_scanner.TakeIdentity(since.now);
            return {};
        case Change::Appended: {
            // A delivery ends with a whole line.
            char last = 0;
            const uint64_t from = m_scanner.ScannedIdentity().size + since.lineEndAdded;
            if (!m_scanner.LastByte(last) || last != '\n' ||
                !m_scanner.ScanAppended(from, messages)) {
                return {Status::Busy, 0};
            }
            return {Status::Added, messages.size() - before};
        }
        case Change::Other:
            // The scan met a delivery half written: its message has grown since.
            if (since.now.SameFile(m_scanner.ScannedIdentity()) &&
                since.now.size > m_scanner.ScannedIdentity().size &&
                m_scanner.ScanGrownLast(messages)) {
                return {Status::Added, messages.size() - before, before > 0};
            }
            return {Status::Changed, 0};
        case Change::None:
        case Change::Growing:
            break;
    }
    return {};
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
