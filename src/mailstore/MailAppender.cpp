// SPDX-License-Identifier: GPL-3.0-or-later
#include "mailstore/MailAppender.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tolva {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLf = "\n";

// The line end to add after text that does not end in LF: the one its own lines use.
std::string_view LineEndFor(std::string_view text) {
    if (!text.empty() && text.back() == '\r') {
        return kLf;  // completes a CR LF
    }
    size_t lf = text.rfind('\n');
    if (lf == std::string_view::npos) {
        return kCrLf;  // no line to go by: the program's own line end
    }
    return lf > 0 && text[lf - 1] == '\r' ? kCrLf : kLf;
}

}  // namespace

MailAppender::~MailAppender() {
    if (m_lock.IsHeld()) {
        Cancel();
    }
}

MailAppender::Status MailAppender::Begin(const std::string& path, const MailLockOptions& options) {
    m_path = path;
    m_pendingLineEnd = {};
    m_restored = true;
    m_error = 0;
    MailLockOptions appendOptions = options;
    appendOptions.create = true;
    switch (m_lock.Acquire(path, appendOptions)) {
        case MailLockStatus::Locked:
            break;
        case MailLockStatus::Busy:
            return Status::Locked;
        case MailLockStatus::OpenFailed:
            m_error = m_lock.Error();
            return Status::CannotOpen;
    }
    File& file = m_lock.LockedFile();
    m_originalSize = file.SeekEnd();
    if (m_originalSize < 0) {
        m_error = LastError();
        m_lock.Release();
        return Status::CannotOpen;
    }
    if (m_originalSize == 0) {
        return Status::Ok;
    }
    // Enough of the end to see which line end the file uses.
    const int64_t tailSize = std::min<int64_t>(m_originalSize, 64 * 1024);
    std::vector<char> tail(static_cast<size_t>(tailSize));
    if (!file.ReadAt(m_originalSize - tailSize, tail.data(), tail.size())) {
        m_error = LastError();
        m_lock.Release();
        return Status::CannotOpen;
    }
    if (tail.back() != '\n') {
        m_pendingLineEnd = LineEndFor(std::string_view(tail.data(), tail.size()));
    }
    return Status::Ok;
}

bool MailAppender::Append(std::string_view message) {
    if (message.empty()) {
        return true;
    }
    File& file = m_lock.LockedFile();
    if (!m_pendingLineEnd.empty()) {
        if (!WriteFixedLineEnd(m_pendingLineEnd)) {
            return false;
        }
        m_pendingLineEnd = {};
    }
    if (!file.WriteAll(message.data(), message.size())) {
        m_error = LastError();
        return false;
    }
    return message.back() == '\n' || WriteFixedLineEnd(LineEndFor(message));
}

bool MailAppender::WriteFixedLineEnd(std::string_view lineEnd) {
    if (!m_lock.LockedFile().WriteAll(lineEnd.data(), lineEnd.size())) {
        m_error = LastError();
        return false;
    }
    return true;
}

MailAppender::Status MailAppender::Finish() {
    File& file = m_lock.LockedFile();
    // A file we made is only there for good once its directory entry is on disk.
    if (!file.Sync() || (m_lock.CreatedFile() && !SyncDirectoryOf(m_path))) {
        m_error = LastError();
        Cancel();
        return Status::WriteFailed;
    }
    m_lock.Release();
    return Status::Ok;
}

void MailAppender::Cancel() {
    if (!m_lock.IsHeld()) {
        return;
    }
    File& file = m_lock.LockedFile();
    if (m_lock.CreatedFile()) {
        m_restored = ::unlink(m_path.c_str()) == 0;
    } else {
        m_restored = file.Truncate(m_originalSize) && file.Sync();
    }
    m_lock.Release();
}

}  // namespace tolva
