// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>

#include "TempDir.h"

namespace tolva {

// A real mail transport for tests, run through its sendmail interface, delivering every
// recipient's mail into one mbox. Which one depends on the machine, never installed for it:
// - exim, when it is the system's transport: its binary with a configuration of the test
//   (spool, log and the mbox in a directory of the test, no daemon);
// - else msmtp handing the message to an SMTP sink the test starts on 127.0.0.1
//   (tests/support/smtp_sink.py, on python3-aiosmtpd);
// - else none: Available() is false and Why() says what is missing.
class LocalTransport {
  public:
    LocalTransport();
    ~LocalTransport();
    LocalTransport(const LocalTransport&) = delete;
    LocalTransport& operator=(const LocalTransport&) = delete;

    bool Available() const { return !command.empty(); }
    const std::string& Why() const { return m_why; }
    // "exim" or "msmtp".
    const std::string& Kind() const { return m_kind; }
    // What it logged, for a failure's message.
    std::string Log() const;

    TempDir dir;
    std::string mbox = dir.File("mail/inbox");
    // The sendmail interface, for SendmailCommand: words split at blanks.
    std::string command;

  private:
    bool UseExim();
    bool UseMsmtp();

    std::string m_kind;
    std::string m_why;
    pid_t m_sink = -1;
};

}  // namespace tolva
