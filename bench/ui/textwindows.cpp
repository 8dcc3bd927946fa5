// SPDX-License-Identifier: GPL-3.0-or-later
// textwindows: how the view and compose windows cope with large texts (offscreen unless
// QT_QPA_PLATFORM says otherwise).
//   textwindows view MB [mime]
//                           a view window shown with a plain message of MB megabytes (or a
//                           MIME one, nearly all attachment): the seconds until it is painted
//                           and usable, and how much the process grew (resident now and at
//                           its peak) against the message size.
//   textwindows showall MB  the same plain message shown as Source (the readable text is cut
//                           at a size limit), then the view's "show it all now": the seconds
//                           that takes, and how much the process grew against the message
//                           size (resident at the end and at the peak).
//   textwindows print MB PDF
//                           the same, then Print of the view window to the PDF file PDF.
//   textwindows include MB [RUNS]
//                           Include File of a text file of MB megabytes (UTF-8, CR LF) into a
//                           compose window, against an editor taking the same text at once,
//                           runs interleaved (default 5): medians and the median ratio.
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/Prompter.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/qt/TextCodec.h"
#include "ui/view/MessageViewWindow.h"

namespace {

using bench::FilePrompter;
using bench::Median;

// Kilobytes of a line of /proc/self/status ("VmRSS:", "VmHWM:").
long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(key));
        }
    }
    return 0;
}

// start, then lines of words with lineEnd after each, about bytes long in all; now and then a
// non-ASCII character so the text is UTF-8. Made in place: its memory is the text's.
std::string MakeText(size_t bytes, const char* lineEnd, const std::string& start = "") {
    static const char* const words[] = {"mail",        "report", "the",     "meeting", "budget",
                                        "caf\xc3\xa9", "queue",  "printer", "next",    "week"};
    std::string text = start;
    text.reserve(start.size() + bytes + 200);
    size_t word = 0;
    while (text.size() < start.size() + bytes) {
        size_t lineStart = text.size();
        while (text.size() - lineStart < 64) {
            text += words[word++ % 10];
            text += ' ';
        }
        text += lineEnd;
    }
    return text;
}

int View(size_t megabytes, bool mime) {
    const long rssBefore = StatusKb("VmRSS:");
    std::string start =
        "From amy@example.org Mon Jan  1 10:00:00 2024\nFrom: Amy <amy@example.org>\n"
        "Subject: big\n";
    if (mime) {
        // A short text part and an attachment of base64 lines (the generator's words are
        // base64 letters, apart from the spaces and the accented ones).
        start +=
            "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
            "Content-Type: text/plain; charset=utf-8\n\nSee the report.\n--b\n"
            "Content-Type: application/octet-stream; name=\"report.bin\"\n"
            "Content-Transfer-Encoding: base64\n";
    }
    std::string message = MakeText(megabytes * 1000 * 1000, "\n", start + "\n");
    if (mime) {
        message += "--b--\n";
    }
    const double size = static_cast<double>(message.size());
    QElapsedTimer clock;
    clock.start();
    auto* view = new tolva::MessageViewWindow;
    view->SetMessage(std::move(message));
    tolva::TheApplication->MakeWindow(view);
    QApplication::processEvents();
    view->Editor().viewport()->repaint();
    const double usable = clock.nsecsElapsed() / 1e9;
    const long rssAfter = StatusKb("VmRSS:");
    const long peak = StatusKb("VmHWM:");
    std::printf("%s message %.0f bytes\nusable after %.3f s\n", mime ? "MIME" : "plain", size,
                usable);
    std::printf("process grew %.1f MiB now (%.2f x the message), %.1f MiB at its peak (%.2f x)\n",
                (rssAfter - rssBefore) / 1024.0, (rssAfter - rssBefore) * 1024.0 / size,
                (peak - rssBefore) / 1024.0, (peak - rssBefore) * 1024.0 / size);
    return 0;
}

// What a window did with a message of the given size, from rssBefore (KiB) on.
void SayGrowth(const char* what, double seconds, long rssBefore, double size) {
    const long rssAfter = StatusKb("VmRSS:");
    const long peak = StatusKb("VmHWM:");
    std::printf(
        "%s: %.3f s; process grew %.1f MiB (%.2f x the message), %.1f MiB at its "
        "peak (%.2f x)\n",
        what, seconds, (rssAfter - rssBefore) / 1024.0, (rssAfter - rssBefore) * 1024.0 / size,
        (peak - rssBefore) / 1024.0, (peak - rssBefore) * 1024.0 / size);
}

// The plain message of View, shown, then all of it at once or printed (pdf names the file).
int ShowAll(size_t megabytes, const char* pdf) {
    const long rssBefore = StatusKb("VmRSS:");
    std::string message = MakeText(megabytes * 1000 * 1000, "\n",
                                   "From amy@example.org Mon Jan  1 10:00:00 2024\n"
                                   "From: Amy <amy@example.org>\nSubject: big\n\n");
    const double size = static_cast<double>(message.size());
    auto* view = new tolva::MessageViewWindow;
    QElapsedTimer clock;
    clock.start();
    view->SetMessage(std::move(message));
    tolva::TheApplication->MakeWindow(view);
    QApplication::processEvents();
    view->Editor().viewport()->repaint();
    // The readable text is cut at a size limit; Source shows every byte.
    view->Command(tolva::CM_VIEWSOURCE);
    QApplication::processEvents();
    view->Editor().viewport()->repaint();
    std::printf("plain message %.0f bytes, first part of its source shown after %.3f s\n", size,
                clock.nsecsElapsed() / 1e9);
    clock.restart();
    if (pdf != nullptr) {
        view->Command(tolva::CM_VIEWPRINT);
    } else {
        auto* note = view->findChild<QLabel*>("note");
        if (note == nullptr) {
            std::fprintf(stderr, "the view has no note\n");
            return 1;
        }
        emit note->linkActivated("all");
        QApplication::processEvents();
        view->Editor().viewport()->repaint();
    }
    SayGrowth(pdf != nullptr ? "printed" : "shown in full", clock.nsecsElapsed() / 1e9, rssBefore,
              size);
    if (view->Buffer().HiddenBytes() != 0) {
        std::fprintf(stderr, "%zu bytes are still not shown\n", view->Buffer().HiddenBytes());
        return 1;
    }
    return 0;
}

int Include(size_t megabytes, int runs, FilePrompter& prompter) {
    const std::string text = MakeText(megabytes * 1000 * 1000, "\r\n");
    char path[] = "/tmp/textwindows-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    ::close(fd);
    prompter.path = path;
    std::vector<double> include, atOnce, ratio;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        {
            QPlainTextEdit edit;
            edit.show();
            clock.start();
            edit.setPlainText(tolva::DecodeBytes(text).text);
            QApplication::processEvents();
            edit.viewport()->repaint();
            atOnce.push_back(clock.nsecsElapsed() / 1e9);
        }
        {
            tolva::ComposeWindow window;
            window.show();
            clock.restart();
            window.Command(tolva::CM_INCLUDEFILE);
            QApplication::processEvents();
            window.Editor().viewport()->repaint();
            include.push_back(clock.nsecsElapsed() / 1e9);
            if (window.Buffer().Text() != text) {
                std::fprintf(stderr, "the included text differs\n");
                return 1;
            }
        }
        ratio.push_back(include.back() / atOnce.back());
    }
    ::unlink(path);
    std::printf(
        "include file of %zu bytes: median %.3f s; editor taking it at once: median %.3f s; "
        "median ratio %.2f\n",
        text.size(), Median(include), Median(atOnce), Median(ratio));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: textwindows view MB [mime] | textwindows showall MB | textwindows "
                     "print MB PDF | textwindows include MB [RUNS]\n");
        return 2;
    }
    bench::UseOffscreenUnlessSet();
    if (std::string(argv[1]) == "print" && argc > 3) {
        qputenv("PRINTER", QByteArray("Bench,pdf,") + argv[3]);
    }
    QApplication qtApplication(argc, argv);
    FilePrompter prompter;
    tolva::MailApplication application("TolvaMail", prompter);
    tolva::TheApplication = &application;
    const std::string mode = argv[1];
    const size_t megabytes = std::stoul(argv[2]);
    int status = 2;
    if (mode == "view") {
        status = View(megabytes, argc > 3 && std::string(argv[3]) == "mime");
    } else if (mode == "showall") {
        status = ShowAll(megabytes, nullptr);
    } else if (mode == "print" && argc > 3) {
        status = ShowAll(megabytes, argv[3]);
    } else if (mode == "include") {
        status = Include(megabytes, argc > 3 ? std::max(1, std::atoi(argv[3])) : 5, prompter);
    }
    tolva::TheApplication = nullptr;
    return status;
}
