// SPDX-License-Identifier: GPL-3.0-or-later
// mailsave [--open-only | --reopen] [--delete N|last] [--deliver MAIL] [--window BYTES] SOURCE
// TARGET: opens the mail file SOURCE as the program does, marks message N deleted (1-based;
// default: the middle one) and saves the document to TARGET: in place when TARGET is SOURCE,
// else its contents are replaced as File / Save as replaces a file. With --deliver, the bytes
// of the file MAIL are appended to SOURCE after it was opened, as new mail arrives, and the
// save carries them along.
// Prints to stderr the seconds the open and the save took (the save includes reading TARGET in
// again, as every save does); with --reopen also those of one more opening of TARGET, which
// tells how much of the save that reading is.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailstore/MailFile.h"
#include "platform/Prompter.h"

namespace {

// Says every box on stderr; a benchmark has nobody to ask.
class StderrPrompter : public tolva::Prompter {
  public:
    tolva::BoxAnswer MessageBox(tolva::OwnerWindow, const std::string& text,
                                const std::string& caption, tolva::BoxIcon,
                                tolva::BoxButtons) override {
        std::fprintf(stderr, "mailsave: %s: %s\n", caption.c_str(), text.c_str());
        return tolva::BoxAnswer::Ok;
    }
    tolva::FileDialogResult AskFileName(const tolva::FileDialogRequest&) override { return {}; }
};

// Appends the bytes of mail to path, as a delivery does.
bool Deliver(const char* mail, const char* path) {
    std::FILE* in = std::fopen(mail, "rb");
    const int out = ::open(path, O_WRONLY | O_APPEND);
    bool ok = in != nullptr && out >= 0;
    char buffer[65536];
    for (size_t got = 0; ok && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
        ok = ::write(out, buffer, got) == static_cast<ssize_t>(got);
    }
    if (in != nullptr) {
        std::fclose(in);
    }
    return (out < 0 || ::close(out) == 0) && ok;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    bool openOnly = false;
    bool reopen = false;
    long deleteNumber = 0;
    long window = 0;
    const char* deliver = nullptr;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--open-only") == 0) {
            openOnly = true;
        } else if (std::strcmp(argv[arg], "--reopen") == 0) {
            reopen = true;
        } else if (std::strcmp(argv[arg], "--window") == 0 && arg + 1 < argc) {
            window = std::atol(argv[++arg]);
        } else if (std::strcmp(argv[arg], "--deliver") == 0 && arg + 1 < argc) {
            deliver = argv[++arg];
        } else if (std::strcmp(argv[arg], "--delete") == 0 && arg + 1 < argc) {
            ++arg;
            deleteNumber = std::strcmp(argv[arg], "last") == 0 ? -1 : std::atol(argv[arg]);
        } else {
            break;
        }
    }
    if (argc - arg != 2) {
        std::fprintf(stderr,
                     "usage: mailsave [--open-only | --reopen] [--delete N|last] [--deliver MAIL] "
                     "[--window BYTES] SOURCE TARGET\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    tolva::MailFile doc;
    if (!doc.Open(argv[arg])) {
        std::fprintf(stderr, "mailsave: cannot open %s\n", argv[arg]);
        return 1;
    }
    const double openSeconds = SecondsSince(start);
    if (doc.Count() == 0) {
        std::fprintf(stderr, "mailsave: %s holds no messages\n", argv[arg]);
        return 1;
    }
    size_t index = deleteNumber > 0   ? static_cast<size_t>(deleteNumber - 1)
                   : deleteNumber < 0 ? doc.Count() - 1
                                      : doc.Count() / 2;
    if (index >= doc.Count()) {
        std::fprintf(stderr, "mailsave: there is no message %ld\n", deleteNumber);
        return 2;
    }
    doc.MarkDeleted(index);
    if (openOnly) {
        std::fprintf(stderr, "open %.3f\n", openSeconds);
        return 0;
    }
    if (deliver != nullptr && !Deliver(deliver, argv[arg])) {
        std::fprintf(stderr, "mailsave: cannot deliver %s to %s\n", deliver, argv[arg]);
        return 1;
    }
    if (window > 0) {
        doc.Scanner().SetBufferSize(static_cast<size_t>(window));
    }
    StderrPrompter prompter;
    start = std::chrono::steady_clock::now();
    const tolva::SaveResult saved = doc.Save(argv[arg + 1]);
    tolva::ReportSave(prompter, saved);
    if (!saved.Saved()) {
        return 1;
    }
    std::fprintf(stderr, "open %.3f save %.3f", openSeconds, SecondsSince(start));
    if (reopen) {
        start = std::chrono::steady_clock::now();
        tolva::MailFile again;
        if (!again.Open(argv[arg + 1])) {
            return 1;
        }
        std::fprintf(stderr, " reopen %.3f", SecondsSince(start));
    }
    std::fprintf(stderr, " messages %zu\n", doc.Count());
    return 0;
}
