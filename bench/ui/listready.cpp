// SPDX-License-Identifier: GPL-3.0-or-later
// listready FILE [RUNS]: how soon the main window's list is ready once a mail file is scanned.
// Opens FILE through File/Open of the main window (offscreen unless QT_QPA_PLATFORM says
// otherwise), then fills the list and paints it RUNS times (default 9). Prints the scan time,
// the message count, and the minimum and median of filling plus painting the first page, of
// scrolling to the last line, and of painting a page again (each line drawn decodes its sender
// and subject: run it on a file made with gencorpus --encoded for the worst case).
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "platform/Prompter.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/main/MailListWindow.h"

using bench::FilePrompter;
using bench::Median;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: listready FILE [RUNS]\n");
        return 2;
    }
    bench::UseOffscreenUnlessSet();
    QApplication qtApplication(argc, argv);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    FilePrompter prompter(argv[1]);
    tolva::MailApplication application("TolvaMail", prompter);
    tolva::TheApplication = &application;
    application.InitMainWindow();
    tolva::MailListWindow& window = *application.MainWindow();
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    window.Command(tolva::CM_MAILOPEN);  // scan, fill, title
    window.List().viewport()->repaint();
    const double open = clock.nsecsElapsed() / 1e9;

    std::vector<double> fill;
    std::vector<double> scroll;
    std::vector<double> repaint;
    for (int run = 0; run < runs; ++run) {
        clock.restart();
        window.FillList();
        QApplication::processEvents();
        window.List().viewport()->repaint();
        fill.push_back(clock.nsecsElapsed() / 1e9);
        clock.restart();
        window.List().scrollToBottom();
        window.List().viewport()->repaint();
        scroll.push_back(clock.nsecsElapsed() / 1e9);
        clock.restart();
        window.List().viewport()->repaint();
        repaint.push_back(clock.nsecsElapsed() / 1e9);
    }
    std::printf("messages %zu\nopen (scan + list + paint) %.3f s\n", window.Document().Count(),
                open);
    std::printf("list ready after scan: min %.4f s, median %.4f s\n",
                *std::min_element(fill.begin(), fill.end()), Median(fill));
    std::printf("scroll to last line: min %.4f s, median %.4f s\n",
                *std::min_element(scroll.begin(), scroll.end()), Median(scroll));
    std::printf("paint a page: min %.4f s, median %.4f s\n",
                *std::min_element(repaint.begin(), repaint.end()), Median(repaint));
    tolva::TheApplication = nullptr;
    return 0;
}
