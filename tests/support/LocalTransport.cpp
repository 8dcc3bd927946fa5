// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalTransport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

// Passed to posix_spawnp so the sink inherits the test's environment.
extern char** environ;

namespace tolva {

namespace {

const char kExim[] = "/usr/sbin/exim4";
const char kMsmtp[] = "/usr/bin/msmtp";

// Whether the system's sendmail interface is exim's.
bool EximIsTheSystemTransport() {
    std::error_code error;
    // Resolves links, so a sendmail that leads to /usr/sbin/exim4 has the filename "exim4". A
    // missing sendmail sets error and answers false.
    const std::filesystem::path sendmail = std::filesystem::canonical("/usr/sbin/sendmail", error);
    return !error && sendmail.filename().string().starts_with("exim") && ::access(kExim, X_OK) == 0;
}

}  // namespace

// Each mkdir is followed by a chmod because the umask can clear bits of mkdir's mode. msmtp is
// tried only when exim is not usable, and m_why gathers the reason of each one that failed.
LocalTransport::LocalTransport() {
    ::chmod(dir.Path().c_str(), 0755);
    ::mkdir(dir.File("mail").c_str(), 0777);
    ::chmod(dir.File("mail").c_str(), 0777);
    if (!UseExim() && !UseMsmtp()) {
        command.clear();
    }
}

// m_sink is positive only while a sink started by UseMsmtp is still running; it is killed and
// reaped here.
LocalTransport::~LocalTransport() {
    if (m_sink > 0) {
        ::kill(m_sink, SIGTERM);
        int status = 0;
        ::waitpid(m_sink, &status, 0);
    }
}

bool LocalTransport::UseExim() {
    if (!EximIsTheSystemTransport()) {
        m_why = "exim is not the system's transport";
        return false;
    }
    // Given its own configuration it gives up root (it then runs as its own user, or as
    // ours), so the directories are open to everyone.
    for (const char* sub : {"spool", "log"}) {
        ::mkdir(dir.File(sub).c_str(), 0777);
        ::chmod(dir.File(sub).c_str(), 0777);
    }
    // Not started by root, it runs as the caller and must own its spool as the caller.
    const std::string user = ::geteuid() == 0
                                 ? std::string()
                                 : "exim_user = " + std::to_string(::geteuid()) +
                                       "\nexim_group = " + std::to_string(::getegid()) + "\n";
    // user is empty under root. Mail for every recipient goes into mbox, created with mode 0666.
    const std::string config = dir.Write(
        "exim.conf", user + "spool_directory = " + dir.File("spool") +
                         "\nlog_file_path = " + dir.File("log") +
                         "/%slog\n"
                         "primary_hostname = tolva.test\n"
                         "domainlist local_domains = *\n"
                         "untrusted_set_sender = *\n"
                         "keep_environment =\n"
                         "begin routers\n"
                         "everyone:\n  driver = accept\n  transport = mbox\n"
                         "begin transports\n"
                         "mbox:\n  driver = appendfile\n  file = " +
                         mbox + "\n  envelope_to_add\n  return_path_add\n  mode = 0666\n");
    // -C points exim at the test's configuration instead of the system's.
    command = std::string(kExim) + " -C " + config + " -odi";
    m_kind = "exim";
    return true;
}

// Starts the sink with its stdout in sink.out and its stderr in sink.err, then polls sink.out for
// the port it reads there as a number.
bool LocalTransport::UseMsmtp() {
    if (::access(kMsmtp, X_OK) != 0) {
        m_why += "; msmtp is not installed";
        return false;
    }
    // The system's python, where the distribution's aiosmtpd is.
    const std::string python =
        ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string started = dir.File("sink.out");
    const std::string errors = dir.File("sink.err");
    std::vector<std::string> words{python, TOLVAMAIL_SMTP_SINK, mbox};
    std::vector<char*> argv;
    // argv points into the words' own buffers, so words must outlive the spawn call.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, started.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT, 0600);
    // posix_spawnp searches PATH when python is the bare "python3".
    if (posix_spawnp(&m_sink, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        m_sink = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    int port = 0;
    // At most 500 tries, 20 ms apart: about 10 s.
    for (int i = 0; i < 500 && port == 0 && m_sink > 0; ++i) {
        if (FILE* out = std::fopen(started.c_str(), "r")) {
            // Until the sink has written to sink.out the read fails and port stays 0, so the loop
            // tries again.
            if (std::fscanf(out, "%d", &port) != 1) {
                port = 0;
            }
            std::fclose(out);
        }
        int status = 0;
        // A sink that has already exited is reaped here by WNOHANG, so m_sink is cleared and the
        // destructor does not kill or wait for it again.
        if (port == 0 && ::waitpid(m_sink, &status, WNOHANG) == m_sink) {
            m_sink = -1;  // gone without listening
        } else if (port == 0) {
            ::usleep(20000);
        }
    }
    if (port == 0) {
        m_why += "; the SMTP sink did not start (python3-aiosmtpd?): " +
                 TempDir::Read(dir.File("sink.err"));
        return false;
    }
    const std::string config = dir.Write(
        "msmtprc", "defaults\nauth off\ntls off\nsyslog off\nlogfile " + dir.File("msmtp.log") +
                       "\naccount default\nhost 127.0.0.1\nport " + std::to_string(port) +
                       "\nfrom tolva@tolva.test\n");
    ::chmod(config.c_str(), 0600);
    command = std::string(kMsmtp) + " -C " + config;
    m_kind = "msmtp";
    return true;
}

// With log_file_path ending in "%slog", exim writes its main log to log/mainlog.
std::string LocalTransport::Log() const {
    return m_kind == "exim"
               ? TempDir::Read(dir.File("log/mainlog"))
               : TempDir::Read(dir.File("msmtp.log")) + TempDir::Read(dir.File("sink.err"));
}

}  // namespace tolva
