// SPDX-License-Identifier: GPL-3.0-or-later
#include "outgoing/SequenceFile.h"

#include <unistd.h>

#include <cerrno>
#include <random>
#include <thread>
#include <utility>

#include "platform/File.h"
#include "platform/Prompter.h"

namespace tolva::SequenceFile {

namespace {

// The decimal number at the start of text: leading white space, an optional sign, digits up
// to the first other byte; no digits give 0. Far too large values stay far too large.
int64_t LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < 1'000'000'000'000) {
            value = value * 10 + (text[i] - '0');
        }
    }
    return negative ? -value : value;
}

// Opens the file and locks it, trying again now and then for up to quietWait while another
// sender holds it. Busy: still held after that.
enum class Opened { Locked, Busy, Failed };
Opened TryOpenLocked(const std::string& path, Prompter& prompter,
                     std::chrono::milliseconds quietWait, File& file) {
    const auto deadline = std::chrono::steady_clock::now() + quietWait;
    std::minstd_rand jitter(static_cast<unsigned>(::getpid()));
    for (;;) {
        // Never through a link someone planted, and never waiting on a FIFO.
        file = File::OpenOrCreateRegular(path, File::Links::Refuse, 0600);
        if (!file.IsOpen()) {
            if (IsNotRegularFileError(LastError())) {
                ReportNotARegularFile(prompter, nullptr, path);
            }
            return Opened::Failed;
        }
        switch (file.TryLockExclusive()) {
            case File::LockResult::Locked:
                return Opened::Locked;
            case File::LockResult::Failed:
                // A file system without locks: the exclusive lock file of each entry still
                // keeps two writers from sharing a number.
                return LastError() == ENOLCK ? Opened::Locked : Opened::Failed;
            case File::LockResult::Busy:
                break;
        }
        file.Close();
        if (std::chrono::steady_clock::now() >= deadline) {
            return Opened::Busy;
        }
        // Senders that collided try again at different moments.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + jitter() % 20));
    }
}

// Opens and locks the file; asks the user while another program holds it.
File OpenLocked(const std::string& path, Prompter& prompter, std::chrono::milliseconds quietWait) {
    for (;;) {
        File file;
        switch (TryOpenLocked(path, prompter, quietWait, file)) {
            case Opened::Locked:
                return file;
            case Opened::Failed:
                return File();
            case Opened::Busy:
                break;
        }
        if (prompter.MessageBox(nullptr, "Sequence file is busy", "Error", BoxIcon::Exclamation,
                                BoxButtons::RetryCancel) != BoxAnswer::Retry) {
            return File();
        }
    }
}

}  // namespace

int32_t Next(const std::string& path, Prompter& prompter, std::chrono::milliseconds quietWait) {
    const std::vector<int32_t> numbers = NextNumbers(path, prompter, 1, quietWait);
    return numbers.empty() ? -1 : numbers.front();
}

std::vector<int32_t> NextNumbers(const std::string& path, Prompter& prompter, size_t count,
                                 std::chrono::milliseconds quietWait) {
    File file = OpenLocked(path, prompter, quietWait);
    if (!file.IsOpen()) {
        return {};
    }
    char head[20];
    size_t got = 0;
    while (got < sizeof head) {
        int64_t n = file.Read(head + got, sizeof head - got);
        if (n < 0) {
            return {};
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    std::vector<int32_t> numbers;
    int64_t next = LeadingNumber(std::string_view(head, got));
    while (numbers.size() < count) {
        next = next + 1 < 0 || next + 1 > kLastNumber ? 0 : next + 1;
        numbers.push_back(static_cast<int32_t>(next));
    }
    // The digits go over the old ones before the file is cut to them, so that a crash in
    // between never leaves it empty (which would start the count again at 1).
    const std::string digits = std::to_string(next);
    if (!file.Seek(0) || !file.WriteAll(digits) ||
        !file.Truncate(static_cast<int64_t>(digits.size())) || !file.Sync() || !file.Close()) {
        return {};
    }
    return numbers;
}

}  // namespace tolva::SequenceFile
