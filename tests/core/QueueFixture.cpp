// SPDX-License-Identifier: GPL-3.0-or-later
#include "QueueFixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "queue/Transport.h"

// The spawned runner gets this process's environment, including the variables the fixtures set.
extern char** environ;

namespace tolva::testing {

void QueueFixture::Queue(int n, const std::string& text, const std::string& control) const {
    // The text is written before the control file, and no lock file is made, so the runner sees a
    // finished entry.
    outgoing.dir.Write("queue/" + std::to_string(n) + ".txt", text);
    outgoing.dir.Write("queue/" + std::to_string(n) + ".wrk", control);
}

bool QueueFixture::Has(const std::string& name) const {
    struct stat status;
    // lstat is used, so a symbolic link counts as present even when its target is gone.
    return ::lstat((queue + "/" + name).c_str(), &status) == 0;
}

std::string QueueFixture::FakeSendmail(const std::string& name, const std::string& body) const {
    // A #!/bin/sh line is put in front of the body, and the script is made executable so the path
    // can serve as the SendmailCommand.
    const std::string path = outgoing.dir.Write(name, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

QueueRunnerOptions QueueFixture::Options(const std::string& sendmail) const {
    QueueRunnerOptions options;
    options.queueDirectory = queue;
    options.sendmail = {sendmail};
    return options;
}

std::vector<std::string> FileNames(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code ignored;
    // Thanks to the error_code form, a missing directory gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

pid_t StartRunner(const std::vector<std::string>& args) {
    // argv holds pointers into args, so args must outlive the spawn, as it does here. The
    // const_cast only fits posix_spawn's char* array.
    std::vector<char*> argv{const_cast<char*>(TOLVAMAIL_QUEUE_PROGRAM)};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error go to /dev/null, while standard input is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value, not errno, and a failure gives a pid
    // of -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitRunner(pid_t pid) {
    int status = 0;
    // A wait broken by a signal is retried, and any other wait error gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A runner killed by SIGKILL (signal 9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunRunner(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv{TOLVAMAIL_QUEUE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    // The runner is given empty input and two minutes. Its result is mapped to the same numbers
    // WaitRunner uses, with -1 for any other status.
    TransportResult result = RunTransport(argv, {}, std::chrono::minutes(2));
    if (output) {
        *output = result.output;
    }
    switch (result.status) {
        case TransportResult::Status::Accepted:
            return 0;
        case TransportResult::Status::Failed:
        case TransportResult::Status::InputUnread:
            return result.code;
        case TransportResult::Status::Killed:
            return 128 + result.code;
        default:
            return -1;
    }
}

}  // namespace tolva::testing
