// SPDX-License-Identifier: GPL-3.0-or-later
// readingpanes FILE [RUNS]: the reading panes of the main window on a large mail file. Opens
// FILE through File/Open (offscreen unless QT_QPA_PLATFORM says otherwise) and prints the
// median and worst time from moving the selection one row down to the preview showing that
// message (RUNS moves, default 200, spread over the file), and the median of closing and
// opening every thread of the thread view (9 runs each).
// readingpanes --folders DIR [RUNS]: the folder pane's counts of the mail files under DIR,
// read from the files once and then from the cache (median of RUNS, default 9).
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "listing/MailFolderCounts.h"
#include "platform/PrivateFolder.h"
#include "settings/OwnState.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageColumnsModel.h"
#include "ui/view/MessageViewWindow.h"

using bench::FilePrompter;
using bench::Median;

namespace {

int Folders(const std::string& folder, int runs) {
    const std::string cache = tolva::PrivateFolderPath() + "/bench-folder-counts";
    std::remove(cache.c_str());
    (void)tolva::PrivateFolderReady(tolva::PrivateFolderPath());
    QElapsedTimer clock;
    clock.start();
    size_t messages = 0;
    const std::vector<std::string> files = tolva::FindMailFiles(folder);
    {
        tolva::MailFolderCounts counts(cache);
        for (const std::string& file : files) {
            tolva::MailCounts c;
            messages += counts.Count(file, c) ? c.messages : 0;
        }
        (void)counts.Save();
    }
    const double cold = clock.nsecsElapsed() / 1e9;
    std::vector<double> cached;
    for (int run = 0; run < runs; ++run) {
        clock.restart();
        tolva::MailFolderCounts counts(cache);
        for (const std::string& file : tolva::FindMailFiles(folder)) {
            tolva::MailCounts c;
            (void)counts.Count(file, c);
        }
        (void)counts.Save();
        cached.push_back(clock.nsecsElapsed() / 1e9);
    }
    std::printf("files %zu, messages %zu\ncounted from the files %.3f s\n", files.size(), messages,
                cold);
    std::printf("counted from the cache: median %.4f s, worst %.4f s\n", Median(cached),
                *std::max_element(cached.begin(), cached.end()));
    std::remove(cache.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: readingpanes FILE [RUNS] | readingpanes --folders DIR [RUNS]\n");
        return 2;
    }
    bench::UseOffscreenUnlessSet();
    QApplication qtApplication(argc, argv);
    if (std::string(argv[1]) == "--folders" && argc > 2) {
        return Folders(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 9);
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    FilePrompter prompter(argv[1]);
    tolva::MailApplication application("TolvaMail", prompter);
    tolva::TheApplication = &application;
    // Marking read would make the file modified: the moves only show.
    (void)tolva::OwnState::Write(tolva::OwnState::kPreviewReadDelay, "-1");
    application.InitMainWindow();
    tolva::MailListWindow& window = *application.MainWindow();
    window.resize(1400, 900);
    window.show();
    window.Command(tolva::CM_MAILOPEN);
    QApplication::processEvents();
    tolva::MessageColumnsModel& columns = window.Columns();
    const int rows = columns.rowCount();
    if (rows < 2) {
        std::fprintf(stderr, "too few messages\n");
        return 1;
    }
    std::vector<double> preview;
    QElapsedTimer clock;
    for (int run = 0; run < runs; ++run) {
        const int row = static_cast<int>(static_cast<long long>(rows - 2) * run / runs);
        window.List().setCurrentIndex(columns.index(row, 0));
        QApplication::processEvents();
        const size_t next = columns.MessageAt(row + 1);
        clock.restart();
        window.List().setCurrentIndex(columns.index(row + 1, 0));
        while (!window.Preview().Shown() || window.Preview().Shown()->index != next) {
            QApplication::processEvents();
        }
        window.Preview().Editor().viewport()->repaint();
        preview.push_back(clock.nsecsElapsed() / 1e9);
    }
    std::printf("messages %zu\npreview after a move: median %.4f s, worst %.4f s\n",
                window.Document().Count(), Median(preview),
                *std::max_element(preview.begin(), preview.end()));
    window.Command(tolva::CM_LISTTHREADS);
    std::vector<double> collapse;
    std::vector<double> expand;
    for (int run = 0; run < 9; ++run) {
        clock.restart();
        window.Command(tolva::CM_COLLAPSEALL);
        window.List().viewport()->repaint();
        collapse.push_back(clock.nsecsElapsed() / 1e9);
        const int folded = columns.rowCount();
        clock.restart();
        window.Command(tolva::CM_EXPANDALL);
        window.List().viewport()->repaint();
        expand.push_back(clock.nsecsElapsed() / 1e9);
        if (run == 0) {
            std::printf("threads %d\n", folded);
        }
    }
    std::printf("close all threads: median %.4f s, worst %.4f s\n", Median(collapse),
                *std::max_element(collapse.begin(), collapse.end()));
    std::printf("open all threads: median %.4f s, worst %.4f s\n", Median(expand),
                *std::max_element(expand.begin(), expand.end()));
    tolva::TheApplication = nullptr;
    return 0;
}
