// SPDX-License-Identifier: GPL-3.0-or-later
// savekill DIR [--every MB] [--random N] [--sizes MB,MB,...] [--seed S]
// Saves of large mail files killed with SIGKILL, as a crash would: at every change the save
// makes to a file (--every, one file of MB), and at N random moments of the save (--random,
// sizes taken in turn), each save growing the file (status lines added from the second
// message on) or shrinking it (every tenth message deleted). After each kill procmail delivers
// a message through a second hard link of the file, then the file is opened again. Each file
// must then be the old or the saved one plus the delivered message, with nothing left in the
// private folder or beside either name, and no box about another program's change.
// Prints one line per size and shape and the totals.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ScriptedPrompter.h"
#include "mailstore/MailFile.h"
#include "platform/PrivateFolder.h"

using namespace tolva;
using Clock = std::chrono::steady_clock;

namespace {

// A named way of changing the opened file before it is saved; `mark` runs in the child after
// `Open` and before `Save`, so the kill tests and the reference save change the same messages.
struct Shape {
    const char* name;
    void (*mark)(MailFile&);
};

const Shape kShapes[] = {
    {"grows",
     [](MailFile& doc) {
         // Marks messages 1, 3, 5 and so on as read, which is what makes the save add status lines
         // from the second message on and the file grow.
         for (size_t i = 1; i < doc.Count(); i += 2) {
             doc.MessageAt(i).isRead = true;
         }
     }},
    {"shrinks",
     [](MailFile& doc) {
         // Deletes messages 3, 13, 23 and so on, so a 50-message file loses five messages (3, 13,
         // 23, 33, 43) and the save shrinks it.
         for (size_t i = 3; i < doc.Count(); i += 10) {
             doc.MarkDeleted(i);
         }
     }},
};

// Counters for one size and shape. `kills` counts every checked attempt, including random ones the
// save outran. `finished`, `undone` and `damaged` sort the file's outcome. `leftovers` counts
// stray directory entries, and `falseBoxes` counts boxes about another program's change.
struct Totals {
    int kills = 0, finished = 0, undone = 0, damaged = 0, leftovers = 0, falseBoxes = 0;
    void Add(const Totals& o) {
        kills += o.kills, finished += o.finished, undone += o.undone, damaged += o.damaged;
        leftovers += o.leftovers, falseBoxes += o.falseBoxes;
    }
};

// Writes messages until at least `megabytes << 20` bytes are out, so the file ends after the
// message that passes the target. The seed is the size, so each size always gives the same file.
void MakeCorpus(const std::string& path, uint64_t megabytes, uint32_t seed) {
    std::mt19937 random(seed);
    FILE* out = std::fopen(path.c_str(), "wb");
    std::string text;
    for (uint64_t i = 0, size = 0; size < megabytes << 20; ++i) {
        // Every even-numbered message gets a `Status: O` line, and each body has 10 to 409 lines
        // of 20 to 69 repeated letters.
        text = "From sender" + std::to_string(i % 97) +
               "@example.org Mon Jan  1 10:00:00 2024\nSubject: message " + std::to_string(i) +
               "\n" + (i % 2 == 0 ? "Status: O\n" : "") + "\n";
        const size_t lines = 10 + random() % 400;
        for (size_t l = 0; l < lines; ++l) {
            text += std::string(20 + random() % 50, static_cast<char>('a' + (i + l) % 26)) + "\n";
        }
        text += "\n";
        std::fwrite(text.data(), 1, text.size(), out);
        size += text.size();
    }
    std::fclose(out);
}

// Overwrites the existing file's bytes through `O_TRUNC` without creating a new file, so the inode
// stays and the hard link `b/inbox2` still names the same file.
bool CopyInPlace(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC);
    struct stat st = {};
    bool ok = in >= 0 && out >= 0 && ::fstat(in, &st) == 0;
    // `copy_file_range` may copy fewer bytes than asked, so it loops until `left` is zero. A
    // return of 0 or -1 stops the loop with `ok` false.
    for (off_t left = st.st_size; ok && left > 0;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
        ok = n > 0;
        left -= n;
    }
    ::close(in);
    ::close(out);
    return ok;
}

// Whether the file at path holds the bytes of first and then those of second, exactly.
bool HoldsBoth(const std::string& path, const std::string& first, const std::string& second) {
    FILE* file = std::fopen(path.c_str(), "rb");
    bool same = file != nullptr;
    std::vector<char> a(1 << 20), b(1 << 20);
    for (const std::string& part : {first, second}) {
        FILE* expected = same ? std::fopen(part.c_str(), "rb") : nullptr;
        same = expected != nullptr;
        // Compares in 1 MiB chunks; a short read of the expected part ends that part and moves on
        // to the next.
        while (same) {
            const size_t n = std::fread(b.data(), 1, b.size(), expected);
            same = std::fread(a.data(), 1, n, file) == n && std::memcmp(a.data(), b.data(), n) == 0;
            if (n < b.size()) {
                break;
            }
        }
        if (expected != nullptr) {
            std::fclose(expected);
        }
    }
    // Extra bytes after both parts make the result false. With `/dev/null` as second, the file
    // must equal `first` exactly.
    same = same && std::fgetc(file) == EOF;
    if (file != nullptr) {
        std::fclose(file);
    }
    return same;
}

// Counts the entries of `dir` other than the one named `keep`.
int Leftovers(const std::string& dir, const std::string& keep) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        count += entry.path().filename() == keep ? 0 : 1;
    }
    return count;
}

// Set in the child just before `Save`. The hook lowers it at each file change, so with `nth` 3 the
// save gets through two changes and dies at the third.
int g_changesLeft = 0;
void KillAtNthChange() {
    if (--g_changesLeft == 0) {
        ::raise(SIGKILL);
    }
}

// Opens path and saves it as shape says; nth > 0: killed right before its nth change of a file;
// killAfter > 0: killed that many microseconds after the file was opened. Answers the wait status.
int SaveInChild(const std::string& path, const Shape& shape, int nth, int64_t killAfter,
                int64_t* saveMicros = nullptr) {
    // The child writes one byte once `Open` and the shape's marks are done. The parent's timer and
    // kill delay therefore start only then, not during the open.
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        MailFile doc;
        if (!doc.Open(path)) {
            ::_exit(1);
        }
        shape.mark(doc);
        // The byte is written after marking, so the measured and killed span covers the save
        // alone.
        [[maybe_unused]] ssize_t told = ::write(ready[1], "o", 1);
        g_changesLeft = nth;
        // With `nth` 0 no hook is set and the save runs to its end. Exit code 1 means the open
        // failed, 2 that the save did not report Saved.
        SetFileChangeHook(nth > 0 ? KillAtNthChange : nullptr);
        ::_exit(doc.Save().Saved() ? 0 : 2);
    }
    ::close(ready[1]);
    char c;
    // If the child dies before writing, `read` returns 0, and no kill is sent.
    const bool opened = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    const Clock::time_point start = Clock::now();
    if (opened && killAfter > 0) {
        ::usleep(static_cast<useconds_t>(killAfter));
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This span runs from the open being reported to the child's exit; `main` uses it as the range
    // for random kill moments.
    if (saveMicros != nullptr) {
        *saveMicros =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    }
    return status;
}

// Only a death by SIGKILL counts as a kill; an exit of any code means the save was not
// interrupted.
bool Killed(int status) {
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

struct Files {
    // `a` and `b` are two hard-linked names of one mail file. `original` is the corpus, `saved` is
    // the result of an unkilled save, `late` is the message procmail delivers, and `rc` is its
    // recipe file.
    std::string work, a, b, original, saved, late, rc;
};

// After a kill: procmail delivers through the other name, then the file is opened again.
void CheckAfterKill(const Files& f, Totals& totals) {
    ++totals.kills;
    // Delivers `late` through the second name, so the check sees whether the killed save left the
    // file where another program can still append to it.
    const std::string deliver = "procmail -m " + f.rc + " < " + f.late;
    if (std::system(deliver.c_str()) != 0) {
        std::fprintf(stderr, "procmail failed\n");
    }
    ScriptedPrompter prompter;
    MailFile doc;
    if (!doc.Open(f.a)) {
        std::fprintf(stderr, "open failed\n");
    }
    ReportOpenNotice(prompter, nullptr, f.a, doc.Notice());
    for (const auto& box : prompter.boxes) {
        if (box.text.find("changed by another program") != std::string::npos) {
            ++totals.falseBoxes;
        }
    }
    // The saved file plus the late message counts as finished, and the original plus it counts as
    // undone. Anything else is damaged and kept as `damaged-N` for inspection.
    if (HoldsBoth(f.a, f.saved, f.late)) {
        ++totals.finished;
    } else if (HoldsBoth(f.a, f.original, f.late)) {
        ++totals.undone;
    } else {
        ++totals.damaged;
        std::filesystem::copy_file(f.a, f.work + "/damaged-" + std::to_string(totals.kills),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Counts anything beside `inbox` in `a`, beside `inbox2` in `b`, and every entry in the
    // private folder.
    const int left = Leftovers(DirectoryOf(f.a), "inbox") + Leftovers(DirectoryOf(f.b), "inbox2") +
                     Leftovers(PrivateFolderPath(), "");
    totals.leftovers += left;
    if (left > 0) {
        std::fprintf(stderr, "recovery status %d error %d\n",
                     static_cast<int>(doc.Notice().recovery.status), doc.Notice().recovery.error);
        for (const auto& box : prompter.boxes) {
            std::fprintf(stderr, "box: %s\n", box.text.c_str());
        }
        std::system(("ls -la " + DirectoryOf(f.a) + " " + DirectoryOf(f.b) + " " +
                     PrivateFolderPath() + " >&2")
                        .c_str());
        // Clears what was left, including lock files, so the next attempt starts clean and the
        // same leftovers are not counted again.
        std::filesystem::remove_all(PrivateFolderPath());
        std::filesystem::remove(f.a + ".lock");
        std::filesystem::remove(f.b + ".lock");
    }
}

// Builds the paths, then makes the corpus once per size and the reference saved file once per size
// and shape, by an unkilled save of a copy. The reference is reused across runs of the same work
// directory.
Files Prepare(const std::string& work, uint64_t megabytes, const Shape& shape) {
    Files f;
    f.work = work;
    f.a = work + "/a/inbox";
    f.b = work + "/b/inbox2";
    f.original = work + "/original-" + std::to_string(megabytes);
    f.saved = work + "/saved-" + std::to_string(megabytes) + "-" + shape.name;
    f.late = work + "/late";
    f.rc = work + "/procmailrc";
    if (!std::filesystem::exists(f.original)) {
        MakeCorpus(f.original, megabytes, static_cast<uint32_t>(megabytes));
    }
    if (!std::filesystem::exists(f.saved)) {
        std::filesystem::copy_file(f.original, f.a,
                                   std::filesystem::copy_options::overwrite_existing);
        SaveInChild(f.a, shape, 0, 0);
        std::filesystem::copy_file(f.a, f.saved, std::filesystem::copy_options::overwrite_existing);
    }
    // Resets the shared file to the original before each attempt, in place so both names keep
    // seeing it.
    CopyInPlace(f.original, f.a);
    return f;
}

void Print(const char* what, uint64_t megabytes, const char* shape, const Totals& t) {
    std::printf(
        "%-7s %4llu MB %-8s kills %4d finished %4d undone %4d damaged %d leftovers %d "
        "false boxes %d\n",
        what, static_cast<unsigned long long>(megabytes), shape, t.kills, t.finished, t.undone,
        t.damaged, t.leftovers, t.falseBoxes);
    // Flushed so each line appears at once when stdout is a pipe.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: savekill DIR [--every MB] [--random N] [--sizes MB,...] [--seed S]\n");
        return 2;
    }
    // Absolute because it is written into HOME, the profile variables and the procmail recipe.
    const std::string work = std::filesystem::absolute(argv[1]);
    uint64_t everyMegabytes = 0;
    int randomKills = 0;
    std::vector<uint64_t> sizes = {20, 200};
    uint32_t seed = 1;
    // Options are read in pairs; an unknown option or a last option without a value is ignored.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--every") {
            everyMegabytes = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (option == "--random") {
            randomKills = std::atoi(argv[i + 1]);
        } else if (option == "--seed") {
            seed = static_cast<uint32_t>(std::atoi(argv[i + 1]));
        } else if (option == "--sizes") {
            sizes.clear();
            // Parses "20,200" into 20 and 200, skipping one comma after each number.
            for (char* p = argv[i + 1]; *p != '\0';) {
                sizes.push_back(std::strtoull(p, &p, 10));
                p += *p == ',' ? 1 : 0;
            }
        }
    }
    std::filesystem::create_directories(work + "/a");
    std::filesystem::create_directories(work + "/b");
    ::setenv("HOME", work.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (work + "/state").c_str(), 1);
    ::setenv("TOLVAMAIL_HOME", (work + "/profile").c_str(), 1);
    // The empty file and its second name are made only once; later runs reuse them, and `Prepare`
    // fills them in place.
    if (!std::filesystem::exists(work + "/a/inbox")) {
        std::FILE* made = std::fopen((work + "/a/inbox").c_str(), "wb");
        std::fclose(made);
        std::filesystem::create_hard_link(work + "/a/inbox", work + "/b/inbox2");
    }
    {
        std::FILE* late = std::fopen((work + "/late").c_str(), "wb");
        std::fputs(
            "From peer@example.org Tue Jan  2 10:00:00 2024\nSubject: delivered after the "
            "kill\n\nthrough the other name\n\n",
            late);
        std::fclose(late);
        std::FILE* rc = std::fopen((work + "/procmailrc").c_str(), "wb");
        // The recipe `:0:` delivers to `b/inbox2` with a lockfile, retrying the lock every second.
        std::fprintf(rc, "LOCKSLEEP=1\n:0:\n%s/b/inbox2\n", work.c_str());
        std::fclose(rc);
    }

    Totals all;
    if (everyMegabytes > 0) {
        for (const Shape& shape : kShapes) {
            Totals t;
            // Tries each change in turn, starting fresh every time, until the save outruns its
            // kill. A save making 5 changes is killed at `nth` 1 to 5 and finishes at 6, which
            // ends the loop.
            for (int nth = 1;; ++nth) {
                const Files f = Prepare(work, everyMegabytes, shape);
                if (!Killed(SaveInChild(f.a, shape, nth, 0))) {
                    break;
                }
                CheckAfterKill(f, t);
            }
            Print("every", everyMegabytes, shape.name, t);
            all.Add(t);
        }
    }
    std::mt19937 random(seed);
    std::map<std::pair<uint64_t, std::string>, Totals> byCase;
    std::map<std::pair<uint64_t, std::string>, int64_t> saveMicros;
    // Cycles through sizes and shapes until `randomKills` attempts are made. With sizes 20,200 and
    // N 5, it runs 20 grows, 20 shrinks, 200 grows, 200 shrinks and 20 grows.
    for (int k = 0; k < randomKills;) {
        for (uint64_t megabytes : sizes) {
            for (const Shape& shape : kShapes) {
                if (k++ >= randomKills) {
                    break;
                }
                // How long the save takes unkilled, to pick a moment within it.
                int64_t& micros = saveMicros[{megabytes, shape.name}];
                Files f = Prepare(work, megabytes, shape);
                // The timing save is done once per case and changes the file, so `Prepare` resets
                // it before the killed attempt.
                if (micros == 0) {
                    SaveInChild(f.a, shape, 0, 0, &micros);
                    f = Prepare(work, megabytes, shape);
                }
                // The kill falls between 1 and `micros` microseconds after the open.
                const int64_t at = 1 + static_cast<int64_t>(random() % micros);
                Totals t;
                if (Killed(SaveInChild(f.a, shape, 0, at))) {
                    CheckAfterKill(f, t);
                } else {
                    ++t.kills;  // finished before the kill: must be the saved file
                    // No delivery happened, so the file must equal the saved one exactly.
                    t.finished += HoldsBoth(f.a, f.saved, "/dev/null") ? 1 : 0;
                    t.damaged += HoldsBoth(f.a, f.saved, "/dev/null") ? 0 : 1;
                }
                byCase[{megabytes, shape.name}].Add(t);
                std::fprintf(stderr, "%d %llu MB %s: %s\n", k,
                             static_cast<unsigned long long>(megabytes), shape.name,
                             t.damaged + t.leftovers + t.falseBoxes > 0 ? "FAULT"
                             : t.finished > 0                           ? "finished"
                                                                        : "undone");
            }
        }
    }
    Totals randomTotals;
    // The map orders the lines by size, then by shape name.
    for (const auto& [key, t] : byCase) {
        Print("random", key.first, key.second.c_str(), t);
        randomTotals.Add(t);
    }
    all.Add(randomTotals);
    Print("total", 0, "", all);
    // Undone saves are accepted. Only damage, leftovers or false boxes make the exit status 1.
    return all.damaged == 0 && all.leftovers == 0 && all.falseBoxes == 0 ? 0 : 1;
}
