// SPDX-License-Identifier: GPL-3.0-or-later
// tolvamail-queue: hands the entries of the mail queue to the system's sendmail interface.

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "queue/QueueRunner.h"
#include "settings/ProfileSettings.h"

namespace {

// Exit codes.
constexpr int kOk = 0;
// Returned only after a --once pass whose result says something was left in the queue.
constexpr int kNotAllDelivered = 1;
constexpr int kUsage = 2;
// Used for an unset MailQueue, an unreadable or untrusted queue directory, and whenever the watch
// loop returns.
constexpr int kNoQueue = 3;

// Printed to standard output for --help, and after the problem text on standard error for wrong
// arguments.
const char kHelp[] =
    "Usage: tolvamail-queue [--once | --list | --watch] [--stale-lock=SECONDS]\n"
    "Delivers the entries of the mail queue (MailQueue in TOLVASYS.INI) through the\n"
    "sendmail interface (SendmailCommand, default /usr/sbin/sendmail).\n"
    "\n"
    "  --once              deliver every complete entry once, then end (the default)\n"
    "  --list              show the entries: number, host, sender, recipients, age,\n"
    "                      last error\n"
    "  --watch             deliver, then keep watching the queue and deliver new entries\n"
    "                      as they appear\n"
    "  --stale-lock=SECONDS  an entry lock this old whose owner is gone is taken over\n"
    "                      (default 600)\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "An entry the transport puts off (exit status 75) stays queued, with the reason in N.err,\n"
    "and is tried again 1, 5, 15 and 60 minutes later, then every hour; after QueueGiveUpDays\n"
    "(default 5) it is moved to failed/. Any other refusal is final: the entry goes to\n"
    "failed/ at once, with the transport's words in N.err.\n"
    "\n"
    "Entries of other users are never sent: each is named and left alone. The queue\n"
    "directory and every folder above it must belong to root or to the user, and only the\n"
    "user may write the queue directory; otherwise nothing is sent.\n"
    "\n"
    "Exit status: 0 every entry delivered (or none queued), 1 some entry left in the queue\n"
    "by this pass (refused, put off, waiting for its next try, or left alone), 2 wrong\n"
    "arguments, 3 no usable queue directory.\n";

// Prints the problem and then the whole help text to standard error, so every argument error exits
// with kUsage.
int Usage(const std::string& problem) {
    std::cerr << "tolvamail-queue: " << problem << "\n" << kHelp;
    return kUsage;
}

// Reports the errno of a failed read of the queue directory.
int CannotRead(const std::string& queueDirectory) {
    // Reads errno, so it must be called straight after the failing read, before any other call can
    // change errno.
    std::cerr << "tolvamail-queue: cannot read " << queueDirectory << ": " << std::strerror(errno)
              << "\n";
    return kNoQueue;
}

// Accepts only a whole base-10 number that is not negative: "600" gives 600 and true, "10s" stops
// at 's' and "-5" is negative, so both give false. Empty text is tested apart because strtol then
// leaves end on the terminating null.
bool ParseSeconds(const std::string& text, long& seconds) {
    char* end = nullptr;
    seconds = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && seconds >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Mode flags overwrite each other, so the last one wins: "--list --once" runs a single
    // delivery pass.
    enum class Mode { Once, List, Watch } mode = Mode::Once;
    // Read from the profile before the arguments are parsed, so --stale-lock overrides the
    // profile's value.
    tolva::QueueRunnerOptions options = tolva::OptionsFromProfile();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long seconds = 0;
        if (arg == "--once") {
            mode = Mode::Once;
        } else if (arg == "--list") {
            mode = Mode::List;
        } else if (arg == "--watch") {
            mode = Mode::Watch;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return kOk;
        } else if (arg == "--version") {
            std::cout << "tolvamail-queue " TOLVAMAIL_VERSION "\n";
            return kOk;
        } else if (arg.rfind("--stale-lock=", 0) == 0 &&
                   ParseSeconds(arg.substr(std::strlen("--stale-lock=")), seconds)) {
            options.staleLockAfter = std::chrono::seconds(seconds);
        } else {
            return Usage("unknown argument " + arg);
        }
    }
    // Checked only after every argument is parsed, so --help and --version work without a profile.
    if (options.queueDirectory.empty()) {
        std::cerr << "tolvamail-queue: MailQueue is not set in "
                  << tolva::ProfileSettings::ProfilePath()
                  << ": start TolvaMail once, and its first start writes the profile\n";
        return kNoQueue;
    }
    // A transport that goes away early must not end the runner.
    ::signal(SIGPIPE, SIG_IGN);

    // List and Watch return inside the switch; only Once falls through to the delivery pass below.
    switch (mode) {
        case Mode::List:
            return tolva::ListQueue(options.queueDirectory, std::cout)
                       ? kOk
                       : CannotRead(options.queueDirectory);
        case Mode::Watch:
            // Settings are read afresh for every pass.
            tolva::WatchQueue(
                [&] {
                    // Each pass rereads the profile but keeps the command-line stale-lock age,
                    // which a reread would otherwise reset.
                    tolva::QueueRunnerOptions current = tolva::OptionsFromProfile();
                    current.staleLockAfter = options.staleLockAfter;
                    return current;
                },
                std::chrono::minutes(1), std::cout, std::cerr);
            return kNoQueue;
        case Mode::Once:
            break;
    }
    const tolva::PassResult pass = tolva::DeliverQueue(options, std::cout, std::cerr);
    // An unreadable directory is reported with errno; an untrusted one just returns kNoQueue, with
    // nothing more printed here.
    if (pass.queueUnreadable) {
        return CannotRead(options.queueDirectory);
    }
    if (pass.queueUntrusted) {
        return kNoQueue;
    }
    return pass.LeftSomething() ? kNotAllDelivered : kOk;
}
