// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/MailLock.h"

namespace tolva {

// Adds messages at the end of a mail file, all or nothing: under the file's locks, after
// its recorded end; synced before it counts as done; cut back to that end on any failure.
// Each message is written as given, except that the file's last line and a message's last
// line are given a line end where they lack one, so every separator starts a line.
class MailAppender {
  public:
    enum class Status { Ok, CannotOpen, Locked, WriteFailed };

    MailAppender() = default;
    ~MailAppender();
    MailAppender(const MailAppender&) = delete;
    MailAppender& operator=(const MailAppender&) = delete;

    // Locks path (creating the file when missing) and records its size.
    Status Begin(const std::string& path, const MailLockOptions& options = {});
    // Writes one message after the ones before. False on a write error; the caller then
    // calls Cancel.
    bool Append(std::string_view message);
    // Syncs what was written (and the directory of a file made by Begin). On failure the
    // file is cut back as by Cancel.
    Status Finish();
    // Cuts the file back to the size Begin recorded (removing a file Begin made) and
    // releases it.
    void Cancel();

    // After a failed Finish or a Cancel: whether the file is back to its recorded size.
    bool RestoredOriginal() const { return m_restored; }
    int Error() const { return m_error; }
    // Why Begin answered CannotOpen, when the file layer refused the file.
    const FileRefusal& Refusal() const { return m_lock.Refusal(); }

  private:
    bool WriteFixedLineEnd(std::string_view lineEnd);

    MailLock m_lock;
    std::string m_path;
    int64_t m_originalSize = 0;
    // The line end to write before the next message: the file's last line lacks one. A view
    // of one of the two constant line ends, never of a buffer.
    std::string_view m_pendingLineEnd;
    bool m_restored = true;
    int m_error = 0;
};

}  // namespace tolva
