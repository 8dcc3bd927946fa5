// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/QueueRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

#include "mime/TextDecoding.h"
#include "platform/File.h"
#include "platform/FolderTrust.h"
#include "queue/DeliveredRecord.h"
#include "queue/EntryLock.h"
#include "queue/QueueEntry.h"
#include "queue/QueueSettings.h"
#include "queue/Transport.h"
#include "settings/ProfileSettings.h"

namespace tolva {

namespace {

// What the delivering child tells the runner: the transport's result and, when the entry could
// not be removed after it was accepted, the errno of that.
void SendResult(int fd, const TransportResult& result, int removeError) {
    const int32_t head[4] = {static_cast<int32_t>(result.status), result.code, removeError,
                             static_cast<int32_t>(result.output.size())};
    std::string bytes(reinterpret_cast<const char*>(head), sizeof head);
    bytes += result.output;
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0 && errno != EINTR) {
            return;
        }
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
}

// False when the child ended without a whole answer.
bool ReceiveResult(int fd, TransportResult& result, int& removeError) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    int32_t head[4];
    if (bytes.size() < sizeof head) {
        return false;
    }
    std::memcpy(head, bytes.data(), sizeof head);
    if (bytes.size() != sizeof head + static_cast<size_t>(head[3])) {
        return false;
    }
    result.status = static_cast<TransportResult::Status>(head[0]);
    result.code = head[1];
    removeError = head[2];
    result.output = bytes.substr(sizeof head);
    return true;
}

bool IsRegular(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string TimeStamp(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string Joined(const std::vector<std::string>& words, const char* separator) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : separator) + word;
    }
    return text;
}

// Moves path into directory under the same name; never over a file that is there.
bool MoveInto(const std::string& path, const std::string& directory, const std::string& name) {
    return ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, (directory + "/" + name).c_str(),
                       RENAME_NOREPLACE) == 0;
}

// The files of one entry and what is done with them under its lock.
class Entry {
  public:
    Entry(const QueueRunnerOptions& options, int64_t number, std::ostream& out, std::ostream& err)
        : m_options(options),
          m_number(number),
          m_name(std::to_string(number)),
          m_text(EntryPath(options.queueDirectory, number, ".txt")),
          m_control(EntryPath(options.queueDirectory, number, ".wrk")),
          m_error(EntryPath(options.queueDirectory, number, ".err")),
          m_failedDirectory(options.queueDirectory + "/failed"),
          m_out(out),
          m_err(err) {}

    ~Entry() {
        if (m_answer >= 0) {
            ::close(m_answer);
            Reap();
        }
    }

    // Takes the lock and starts the hand-over: an outcome when the entry is done with at
    // once, nullopt while its delivery runs (AnswerFd becomes readable when it is over; then
    // Finish).
    std::optional<EntryOutcome> Start() {
        // Someone else's entry would go out in our name.
        for (const std::string* path : {&m_text, &m_control}) {
            if (const std::optional<unsigned> owner = ForeignOwner(*path)) {
                m_err << m_name << ": left alone: " << *path << " belongs to user " << *owner
                      << ", not to us\n";
                return EntryOutcome::LeftAlone;
            }
        }
        const EntryLock::Result locked = m_lock.Acquire(
            EntryPath(m_options.queueDirectory, m_number, ".lck"), m_options.staleLockAfter);
        switch (locked) {
            case EntryLock::Result::Busy:
                return EntryOutcome::Busy;
            case EntryLock::Result::Failed:
                m_err << m_name << ": cannot lock: " << std::strerror(m_lock.Error()) << "\n";
                return EntryOutcome::Failed;
            case EntryLock::Result::Taken:
            case EntryLock::Result::TakenOver:
                break;
        }
        const bool hasText = IsRegular(m_text);
        const bool hasControl = IsRegular(m_control);
        if (!hasText || !hasControl) {
            return Leftover(hasText, hasControl, locked == EntryLock::Result::TakenOver);
        }
        m_identity = DeliveredRecord::IdentityOf(m_text);
        if (m_identity && DeliveredRecord::Contains(*m_identity)) {
            return RemoveDelivered();
        }
        std::string controlText;
        // The message itself is never read whole: it may carry a large attachment.
        File message = LfCopyOf(m_text, m_options.queueDirectory);
        const int messageError = message.IsOpen() ? 0 : errno;
        const bool controlRead = ReadQueueFile(m_control, controlText, true);
        const int error = messageError != 0 ? messageError : errno;
        if (!controlRead || !message.IsOpen()) {
            if (error == EPERM) {
                m_lock.Release();
                m_err << m_name << ": left alone: its files do not belong to us\n";
                return EntryOutcome::LeftAlone;
            }
            return Refused(std::string("cannot read the entry: ") + std::strerror(error), {},
                           false);
        }
        const ControlFile control = ParseControlFile(controlText);
        if (control.recipients.empty()) {
            return Refused("the control file names no recipient", {}, true);
        }
        char head[65536];
        const int64_t headLength = message.ReadSomeAt(0, head, sizeof head);
        const std::string sender =
            EnvelopeSender(std::string(head, static_cast<size_t>(std::max<int64_t>(headLength, 0))),
                           control.sender);
        m_recipients = control.recipients;
        m_host = control.host;
        m_sender = control.sender;
        // The other entries of this message go in the same hand-over: one upload of it.
        std::vector<std::string> recipients = control.recipients;
        for (std::unique_ptr<Entry>& other : m_invited) {
            if (other->JoinWith(m_text, control.sender)) {
                recipients.insert(recipients.end(), other->m_recipients.begin(),
                                  other->m_recipients.end());
                m_companions.push_back(std::move(other));
            }
        }
        m_invited.clear();
        std::vector<std::string> argv = m_options.sendmail;
        argv.insert(argv.end(), {"-oi", "-f", sender, "--"});
        argv.insert(argv.end(), recipients.begin(), recipients.end());
        if (!StartHandOver(argv, message)) {
            return Refused(
                TransportResult{TransportResult::Status::NotStarted, errno, {}}.Summary(), {},
                false);
        }
        return std::nullopt;
    }

    int AnswerFd() const { return m_answer; }
    int64_t Number() const { return m_number; }

    // Another entry that may be of the same message, offered before Start.
    void Invite(std::unique_ptr<Entry> other) { m_invited.push_back(std::move(other)); }
    // The entries that went with this one to the transport.
    std::vector<int64_t> CompanionNumbers() const {
        std::vector<int64_t> numbers;
        for (const auto& companion : m_companions) {
            numbers.push_back(companion->m_number);
        }
        return numbers;
    }

    // The outcome of this entry and of each that went with it.
    std::vector<std::pair<int64_t, EntryOutcome>> FinishAll() {
        TransportResult result;
        int removeError = 0;
        if (!ReceiveResult(m_answer, result, removeError)) {
            result = {TransportResult::Status::Lost, 0, {}};
        }
        ::close(m_answer);
        m_answer = -1;
        Reap();
        // Refused recipients the transport named, when they are only some of them: those
        // alone fail, the rest go again.
        std::set<std::string> all, refused;
        for (Entry* member : Members()) {
            all.insert(member->m_recipients.begin(), member->m_recipients.end());
        }
        if (!result.Accepted()) {
            for (const std::string& recipient : RefusedRecipients(result.output)) {
                if (all.count(recipient)) {
                    refused.insert(recipient);
                }
            }
        }
        const bool some = !refused.empty() && refused.size() < all.size();
        std::vector<std::pair<int64_t, EntryOutcome>> outcomes;
        for (Entry* member : Members()) {
            if (result.Accepted()) {
                member->m_lock.Forget();  // the child has removed it
            }
            outcomes.emplace_back(member->m_number, some ? member->SplitOff(refused, result)
                                                         : member->Outcome(result, removeError));
        }
        return outcomes;
    }

    EntryOutcome Finish() { return FinishAll().front().second; }

    EntryOutcome Deliver() {
        const std::optional<EntryOutcome> now = Start();
        return now ? *now : Finish();
    }

  private:
    std::vector<Entry*> Members() {
        std::vector<Entry*> members{this};
        for (const auto& companion : m_companions) {
            members.push_back(companion.get());
        }
        return members;
    }

    // Takes part in the hand-over of the entry whose text is at leaderText: only an entry of
    // ours, not busy, with the same sender and the very same bytes.
    bool JoinWith(const std::string& leaderText, const std::string& leaderSender) {
        if (ForeignOwner(m_text) || ForeignOwner(m_control)) {
            return false;
        }
        const EntryLock::Result locked = m_lock.Acquire(
            EntryPath(m_options.queueDirectory, m_number, ".lck"), m_options.staleLockAfter);
        if (locked != EntryLock::Result::Taken && locked != EntryLock::Result::TakenOver) {
            return false;
        }
        std::string controlText;
        m_identity = DeliveredRecord::IdentityOf(m_text);
        const bool joins = IsRegular(m_text) && IsRegular(m_control) && m_identity &&
                           !DeliveredRecord::Contains(*m_identity) &&
                           ReadQueueFile(m_control, controlText, true) &&
                           SameQueueText(leaderText, m_text);
        const ControlFile control = ParseControlFile(controlText);
        if (!joins || control.sender != leaderSender || control.recipients.empty()) {
            m_lock.Release();
            return false;
        }
        m_recipients = control.recipients;
        m_host = control.host;
        m_sender = control.sender;
        return true;
    }

    // The transport refused some recipients of the hand-over for good: this entry's refused ones
    // go to failed/ as an entry of their own number there (the message linked, not copied),
    // with the transport's words; the others stay in the queue and go again at once. A step
    // that fails leaves the entry whole, to be tried later.
    EntryOutcome SplitOff(const std::set<std::string>& refused, const TransportResult& result) {
        std::vector<std::string> keep, gone;
        for (const std::string& recipient : m_recipients) {
            (refused.count(recipient) ? gone : keep).push_back(recipient);
        }
        if (gone.empty()) {
            m_lock.Release();
            return EntryOutcome::Again;
        }
        if (keep.empty()) {
            return Refused(result.Summary(), result.output, true);
        }
        const auto lines = [&](const std::vector<std::string>& recipients) {
            std::string text = m_host + "\r\n" + m_sender + "\r\n";
            for (const std::string& recipient : recipients) {
                text += recipient + "\r\n";
            }
            return text;
        };
        const std::string text = m_failedDirectory + "/" + m_name + ".txt";
        const std::string control = m_failedDirectory + "/" + m_name + ".wrk";
        const std::string report =
            TimeStamp(std::time(nullptr)) + " " + result.Summary() + "\n" + result.output;
        ::mkdir(m_failedDirectory.c_str(), 0700);
        bool split = ::link(m_text.c_str(), text.c_str()) == 0;
        if (split) {
            File file = File::CreateExclusive(control, 0600);
            split =
                file.IsOpen() && file.WriteAll(lines(gone)) && file.Sync() && file.Close() &&
                ReplaceFileAtomically(m_failedDirectory + "/" + m_name + ".err", report, 0600) &&
                SyncDirectoryOf(control) && ReplaceFileAtomically(m_control, lines(keep), 0600) &&
                SyncDirectoryOf(m_control);
            if (!split) {
                RemoveFile(control);
                RemoveFile(text);
            }
        }
        if (!split) {
            return Refused(result.Summary(), result.output, false);
        }
        m_recipients = keep;
        m_err << m_name << ": not delivered to " << Joined(gone, ", ")
              << ": refused for good, moved to " << m_failedDirectory
              << "; the other recipients go again\n";
        m_lock.Release();
        return EntryOutcome::PartlyRefused;
    }

    // What the transport's answer means for this entry.
    EntryOutcome Outcome(const TransportResult& result, int removeError) {
        if (removeError != 0 && IsRegular(m_text)) {
            m_err << m_name << ": delivered, but the entry cannot be removed from the queue: "
                  << std::strerror(removeError);
            // Handed over again on every pass otherwise.
            if (!m_identity || !DeliveredRecord::Add(*m_identity)) {
                m_err << "; nor can it be recorded as delivered ("
                      << std::strerror(m_identity ? LastError() : ENOENT)
                      << "): the queue stops here so that it is not sent again\n";
                return EntryOutcome::Stopped;
            }
            m_err << "; recorded as delivered, it is not sent again\n";
        }
        if (!result.Accepted()) {
            return Refused(result.Summary(), result.output, IsPermanentFailure(result));
        }
        m_out << m_name << ": delivered to " << Joined(m_recipients, ", ") << "\n";
        return EntryOutcome::Delivered;
    }

    // The transport runs, and the entry it accepted is removed, in a child process of its own:
    // whatever ends the runner meanwhile (a kill, a lost terminal), the two are not parted,
    // and an entry goes from the queue exactly when the transport has it. The child shares
    // our hold on the lock and answers through a pipe.
    bool StartHandOver(const std::vector<std::string>& argv, File& message) {
        int answer[2];
        if (::pipe2(answer, O_CLOEXEC) != 0) {
            return false;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(answer[0]);
            ::signal(SIGPIPE, SIG_IGN);  // the runner may be gone
            TransportResult result = RunTransport(argv, message, m_options.timeout);
            const int removeError = result.Accepted() ? RemoveEntry() : 0;
            SendResult(answer[1], result, removeError);
            ::_exit(0);
        }
        const int error = errno;
        ::close(answer[1]);
        if (child < 0) {
            ::close(answer[0]);
            errno = error;
            return false;
        }
        m_child = child;
        m_answer = answer[0];
        return true;
    }

    void Reap() {
        int status;
        while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
        }
    }

    // The text goes first: what is left after a crash is never a complete entry that would
    // be sent twice.
    // The errno of a failure, or 0.
    int RemoveEntry() {
        int error = 0;
        for (Entry* member : Members()) {
            if (!RemoveFile(member->m_text) && error == 0) {
                error = LastError();
            }
        }
        for (Entry* member : Members()) {
            RemoveFile(member->m_control);
            RemoveFile(member->m_error);
            member->m_lock.Release();
        }
        if (error == 0 && !SyncDirectoryOf(m_text)) {
            error = LastError();
        }
        return error;
    }

    // An entry the transport took on an earlier pass that could not be removed then.
    EntryOutcome RemoveDelivered() {
        const int error = RemoveEntry();
        if (error == 0) {
            DeliveredRecord::Remove(*m_identity);
            m_out << m_name << ": delivered earlier; now removed from the queue\n";
            return EntryOutcome::Incomplete;
        }
        m_err << m_name << ": delivered earlier, but it still cannot be removed from the queue: "
              << std::strerror(error) << "; left alone (remove " << m_text << " by hand)\n";
        return EntryOutcome::LeftAlone;
    }

    // Kept in the queue with what went wrong in N.err, for a later try; moved to failed/ at
    // once when the transport's answer is final, else once it is too old.
    EntryOutcome Refused(const std::string& summary, const std::string& output, bool permanent) {
        const std::time_t now = std::time(nullptr);
        std::string report = TimeStamp(now) + " " + summary + "\n" + output;
        if (!report.empty() && report.back() != '\n') {
            report += "\n";
        }
        if (!ReplaceFileAtomically(m_error, report, 0600)) {
            m_err << m_name << ": cannot write " << m_error << ": " << std::strerror(LastError())
                  << "\n";
        }
        const std::optional<std::time_t> queued = ModificationTime(m_text);
        if (permanent && MoveToFailed()) {
            m_err << m_name << ": not delivered: " << summary << "; refused for good, moved to "
                  << m_failedDirectory << "\n";
            return EntryOutcome::GaveUp;
        }
        if (queued && now - *queued >= m_options.giveUpAfter.count()) {
            if (MoveToFailed()) {
                m_err << m_name << ": not delivered: " << summary << "; queued "
                      << TimeStamp(*queued) << ", given up and moved to " << m_failedDirectory
                      << "\n";
                return EntryOutcome::GaveUp;
            }
        }
        m_err << m_name << ": not delivered, kept for the next run: " << summary << "\n";
        return EntryOutcome::Failed;
    }

    // The control file goes first, so an entry half moved is never complete in the queue; a
    // text file whose control file is already in failed/ is moved after it (see Leftover).
    bool MoveToFailed() {
        if (::mkdir(m_failedDirectory.c_str(), 0700) != 0 && errno != EEXIST) {
            m_err << m_name << ": cannot make " << m_failedDirectory << ": " << std::strerror(errno)
                  << "\n";
            return false;
        }
        if (!MoveInto(m_control, m_failedDirectory, m_name + ".wrk")) {
            m_err << m_name << ": cannot move the entry to " << m_failedDirectory << ": "
                  << std::strerror(errno) << "\n";
            return false;
        }
        return FinishMove();
    }

    bool FinishMove() {
        const bool moved = MoveInto(m_text, m_failedDirectory, m_name + ".txt");
        MoveInto(m_error, m_failedDirectory, m_name + ".err");
        if (!moved || !SyncDirectoryOf(m_failedDirectory + "/x") || !SyncDirectoryOf(m_text)) {
            m_err << m_name << ": cannot move the message to " << m_failedDirectory << ": "
                  << std::strerror(errno) << "\n";
            return false;
        }
        return true;
    }

    // Under the lock, one file of the pair is missing.
    EntryOutcome Leftover(bool hasText, bool hasControl, bool tookOver) {
        if (hasText && IsRegular(m_failedDirectory + "/" + m_name + ".wrk") &&
            !IsRegular(m_failedDirectory + "/" + m_name + ".txt")) {
            // A move to failed/ was cut short.
            return FinishMove() ? EntryOutcome::GaveUp : EntryOutcome::Failed;
        }
        if (hasControl && tookOver) {
            // A runner died between removing a delivered entry's text and its control file.
            RemoveFile(m_control);
            RemoveFile(m_error);
            m_lock.Release();
            (void)SyncDirectoryOf(m_control);
        }
        return EntryOutcome::Incomplete;
    }

    const QueueRunnerOptions& m_options;
    int64_t m_number;
    std::string m_name, m_text, m_control, m_error, m_failedDirectory;
    std::ostream& m_out;
    std::ostream& m_err;
    EntryLock m_lock;
    std::vector<std::string> m_recipients;
    std::string m_host, m_sender;                         // lines 1 and 2 of the control file
    std::optional<DeliveredRecord::Identity> m_identity;  // of the text handed over
    std::vector<std::unique_ptr<Entry>> m_invited;        // offered to go along, before Start
    std::vector<std::unique_ptr<Entry>> m_companions;     // of the same message, going along
    pid_t m_child = -1;
    int m_answer = -1;  // the read end of the child's answer
};

// Worth taking the lock for: a complete entry, or a locked one whose lock may be stale.
bool WorthATry(const QueueEntry& entry) {
    return entry.IsComplete() || entry.hasLock;
}

std::string Age(std::time_t seconds) {
    if (seconds < 120) {
        return std::to_string(std::max<std::time_t>(seconds, 0)) + "s";
    }
    if (seconds < 2 * 3600) {
        return std::to_string(seconds / 60) + "m";
    }
    if (seconds < 2 * 86400) {
        return std::to_string(seconds / 3600) + "h";
    }
    return std::to_string(seconds / 86400) + "d";
}

std::string LastErrorText(const std::string& directory, const QueueEntry& entry) {
    std::string text;
    if (!entry.hasError || !ReadQueueFile(EntryPath(directory, entry.number, ".err"), text)) {
        return "-";
    }
    std::string first = text.substr(0, text.find('\n'));
    // What the transport said, after the summary.
    size_t start = first.size() + 1;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty()) {
            return first + ": " + line;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return first;
}

}  // namespace

std::time_t NextTry(std::time_t queued, std::time_t lastTry) {
    static const int kMinutes[] = {1, 6, 21, 81};
    for (int minutes : kMinutes) {
        if (queued + minutes * 60 > lastTry) {
            return queued + minutes * 60;
        }
    }
    const std::time_t hourly = queued + 81 * 60;
    return hourly + ((lastTry - hourly) / 3600 + 1) * 3600;
}

std::optional<std::time_t> NextTryOf(const std::string& directory, const QueueEntry& entry) {
    // Leftovers and locked entries are looked at every time: that is how they are cleared.
    if (!entry.hasError || !entry.IsComplete()) {
        return std::nullopt;
    }
    const std::optional<std::time_t> queued =
        ModificationTime(EntryPath(directory, entry.number, ".txt"));
    const std::optional<std::time_t> lastTry =
        ModificationTime(EntryPath(directory, entry.number, ".err"));
    if (!queued || !lastTry) {
        return std::nullopt;
    }
    return NextTry(*queued, *lastTry);
}

bool IsDue(const std::string& directory, const QueueEntry& entry, std::time_t now) {
    const std::optional<std::time_t> next = NextTryOf(directory, entry);
    return !next || now >= *next;
}

QueueRunnerOptions OptionsFromProfile() {
    QueueRunnerOptions options;
    options.queueDirectory = WithForwardSlashes(ProfileSettings::ReadSetting("MailQueue"));
    options.sendmail = QueueSettings::SendmailCommand();
    options.timeout = QueueSettings::SendmailTimeout();
    options.giveUpAfter = QueueSettings::GiveUpAge();
    return options;
}

EntryOutcome DeliverEntry(const QueueRunnerOptions& options, int64_t number, std::ostream& out,
                          std::ostream& err) {
    return Entry(options, number, out, err).Deliver();
}

PassResult DeliverQueue(const QueueRunnerOptions& options, std::ostream& out, std::ostream& err,
                        const std::set<int64_t>& skip) {
    PassResult result;
    std::set<int64_t> tried = skip;
    bool again = true;
    auto count = [&](int64_t number, EntryOutcome outcome) {
        switch (outcome) {
            case EntryOutcome::Delivered:
                ++result.delivered;
                again = true;
                break;
            case EntryOutcome::Failed:
                ++result.failed;
                result.failedEntries.insert(number);
                break;
            case EntryOutcome::GaveUp:
                ++result.gaveUp;
                break;
            case EntryOutcome::Busy:
                ++result.busy;
                // Looked at again when its holder is done.
                tried.erase(number);
                break;
            case EntryOutcome::LeftAlone:
                ++result.leftAlone;
                result.leftAloneEntries.insert(number);
                break;
            case EntryOutcome::Stopped:
                result.stopped = true;
                break;
            case EntryOutcome::PartlyRefused:
                ++result.gaveUp;
                [[fallthrough]];
            case EntryOutcome::Again:
                tried.erase(number);
                again = true;
                break;
            case EntryOutcome::Incomplete:
                break;
        }
    };
    // Several deliveries at once: most of one is waiting for the transport to start and for
    // the disk.
    std::vector<std::unique_ptr<Entry>> running;
    auto finishSome = [&] {
        std::vector<pollfd> answers;
        for (const auto& entry : running) {
            answers.push_back({entry->AnswerFd(), POLLIN, 0});
        }
        while (::poll(answers.data(), answers.size(), -1) < 0 && errno == EINTR) {
        }
        for (size_t i = answers.size(); i-- > 0;) {
            if (answers[i].revents != 0) {
                for (const auto& [number, outcome] : running[i]->FinishAll()) {
                    count(number, outcome);
                }
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    };
    // Whoever can put an entry into the queue would send mail as us.
    const FolderTrust trust = CheckOwnFolder(options.queueDirectory);
    if (!trust.trusted && FileExists(options.queueDirectory)) {
        err << "the queue " << options.queueDirectory
            << " is not safe, nothing is sent: " << trust.folder << ": " << trust.reason << "\n";
        result.queueUntrusted = true;
        return result;
    }
    while (again && !result.stopped) {
        again = false;
        const auto entries = ListQueueEntries(options.queueDirectory);
        if (!entries) {
            result.queueUnreadable = true;
            return result;
        }
        const std::time_t now = std::time(nullptr);
        // The entries of one message (one per host) by its Message-Id.
        std::map<std::string, std::vector<int64_t>> messages;
        for (const QueueEntry& entry : *entries) {
            if (entry.IsComplete() && !tried.count(entry.number) &&
                IsDue(options.queueDirectory, entry, now)) {
                const std::string id =
                    MessageIdOf(EntryPath(options.queueDirectory, entry.number, ".txt"));
                if (!id.empty()) {
                    messages[id].push_back(entry.number);
                }
            }
        }
        std::map<int64_t, const std::vector<int64_t>*> messageOf;
        for (const auto& [id, numbers] : messages) {
            for (int64_t number : numbers) {
                messageOf[number] = &numbers;
            }
        }
        for (const QueueEntry& entry : *entries) {
            if (result.stopped) {
                break;
            }
            if (!WorthATry(entry) || !tried.insert(entry.number).second) {
                continue;
            }
            if (const std::optional<std::time_t> next = NextTryOf(options.queueDirectory, entry);
                next && now < *next) {
                out << entry.number << ": waits for its next try at " << TimeStamp(*next) << "\n";
                result.notDue[entry.number] = *next;
                continue;
            }
            while (running.size() >= static_cast<size_t>(std::max(options.parallel, 1))) {
                finishSome();
            }
            if (result.stopped) {
                break;
            }
            auto delivery = std::make_unique<Entry>(options, entry.number, out, err);
            std::vector<int64_t> invited;
            if (const auto message = messageOf.find(entry.number); message != messageOf.end()) {
                for (int64_t other : *message->second) {
                    if (tried.insert(other).second) {
                        invited.push_back(other);
                        delivery->Invite(std::make_unique<Entry>(options, other, out, err));
                    }
                }
            }
            const std::optional<EntryOutcome> outcome = delivery->Start();
            // Those that did not go along get a turn of their own.
            const std::vector<int64_t> joined = delivery->CompanionNumbers();
            for (int64_t other : invited) {
                if (std::find(joined.begin(), joined.end(), other) == joined.end()) {
                    tried.erase(other);
                    again = true;
                }
            }
            if (outcome) {
                count(entry.number, *outcome);
            } else {
                running.push_back(std::move(delivery));
            }
        }
        while (!running.empty()) {
            finishSome();
        }
    }
    return result;
}

namespace {

// The lines of --list for the entries of directory; those of failed/ say so first.
void ListEntries(const std::string& directory, const std::vector<QueueEntry>& entries, bool givenUp,
                 std::ostream& out, std::time_t now) {
    for (const QueueEntry& entry : entries) {
        std::string controlText;
        ControlFile control;
        if (entry.hasControl &&
            ReadQueueFile(EntryPath(directory, entry.number, ".wrk"), controlText)) {
            control = ParseControlFile(controlText);
        }
        const std::optional<std::time_t> queued =
            ModificationTime(EntryPath(directory, entry.number, entry.hasText ? ".txt" : ".wrk"));
        std::string state = LastErrorText(directory, entry);
        if (givenUp) {
            state = "given up, in failed/: " + state;
        } else if (entry.hasLock) {
            state = "locked (being written or delivered)";
        } else if (!entry.IsComplete()) {
            state = entry.hasText ? "incomplete: no control file" : "incomplete: no message text";
        }
        out << entry.number << "\t" << control.host << "\t" << control.sender << "\t"
            << Joined(control.recipients, ", ") << "\t" << (queued ? Age(now - *queued) : "?")
            << "\t" << state << "\n";
    }
}

}  // namespace

bool ListQueue(const std::string& queueDirectory, std::ostream& out, std::time_t now) {
    const auto entries = ListQueueEntries(queueDirectory);
    if (!entries) {
        return false;
    }
    out << "Number\tHost\tSender\tRecipients\tAge\tLast error\n";
    ListEntries(queueDirectory, *entries, false, out, now);
    const std::string failed = queueDirectory + "/failed";
    if (const auto givenUp = ListQueueEntries(failed)) {
        ListEntries(failed, *givenUp, true, out, now);
    }
    return true;
}

bool WatchQueue(const std::function<QueueRunnerOptions()>& currentOptions,
                std::chrono::seconds retryEvery, std::ostream& out, std::ostream& err) {
    QueueRunnerOptions options = currentOptions();
    const std::string directory = options.queueDirectory;
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) {
        err << "cannot watch " << options.queueDirectory << ": " << std::strerror(errno) << "\n";
        return false;
    }
    File watchFd(watch);
    // A lock going is what makes an entry complete; files closed or moved in cover writers
    // that take no lock.
    if (::inotify_add_watch(watch, options.queueDirectory.c_str(),
                            IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        err << "cannot watch " << options.queueDirectory << ": " << std::strerror(errno) << "\n";
        return false;
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextRetry = Clock::now() + retryEvery;
    std::set<int64_t> waiting;    // failed entries, left alone until the next retry
    std::set<int64_t> leftAlone;  // not ours, or delivered but not removable
    for (;;) {
        options = currentOptions();
        options.queueDirectory = directory;
        PassResult pass = DeliverQueue(options, out, err, waiting);
        if (pass.queueUnreadable) {
            err << "cannot read " << options.queueDirectory << ": " << std::strerror(errno) << "\n";
            return false;
        }
        if (pass.queueUntrusted || pass.stopped) {
            return false;
        }
        waiting.insert(pass.failedEntries.begin(), pass.failedEntries.end());
        for (const auto& [number, next] : pass.notDue) {
            waiting.insert(number);
        }
        // Named once; looked at again only when the runner starts anew.
        leftAlone.insert(pass.leftAloneEntries.begin(), pass.leftAloneEntries.end());
        waiting.insert(leftAlone.begin(), leftAlone.end());
        out.flush();
        err.flush();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextRetry - Clock::now());
        pollfd fd{watch, POLLIN, 0};
        int ready = ::poll(&fd, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
        if (Clock::now() >= nextRetry) {
            waiting = leftAlone;
            nextRetry = Clock::now() + retryEvery;
        }
    }
}

}  // namespace tolva
