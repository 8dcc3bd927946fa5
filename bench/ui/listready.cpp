// SPDX-License-Identifier: GPL-3.0-or-later
// listready FILE [RUNS]: how soon the main window's list is ready once a mail file is scanned.
// Opens FILE through File/Open of the main window (offscreen unless QT_QPA_PLATFORM says
// otherwise) RUNS times (default 9), each after a scan of FILE alone, and prints the medians of
// the scan, of the open to a painted, usable window and of their ratio per run, and how long
// the background work that makes the list's keys then runs. Then fills the list and paints it
// RUNS times: the minimum and median of filling plus painting the first page, of scrolling to
// the last line, and of painting a page again (each line drawn decodes its sender and subject:
// run it on a file made with gencorpus --encoded for the worst case). Last, the first sort by
// date, by subject, the first thread view and the first filter keystroke, each right after an
// open once the background work has ended, painted.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "mailstore/MailFile.h"
#include "platform/Prompter.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageColumnsModel.h"

using bench::FilePrompter;
using bench::Median;

namespace {

double Seconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// Lets the background work end and its keys be taken; answers how long that took.
double WaitForKeys(tolva::MailListWindow& window) {
    QElapsedTimer clock;
    clock.start();
    while (window.Columns().Preparing()) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
    return Seconds(clock);
}

}  // namespace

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
    const auto openWindow = [&] {
        clock.restart();
        window.Command(tolva::CM_MAILOPEN);  // scan, fill, title
        window.List().viewport()->repaint();
        QApplication::processEvents();  // the window takes input from here on
        return Seconds(clock);
    };
    std::vector<double> scans;
    std::vector<double> opens;
    std::vector<double> ratios;
    std::vector<double> keys;
    for (int run = 0; run < runs; ++run) {
        clock.restart();
        {
            tolva::MailFile alone;
            if (!alone.Open(argv[1])) {
                std::fprintf(stderr, "cannot open %s\n", argv[1]);
                return 1;
            }
            scans.push_back(Seconds(clock));
        }
        opens.push_back(openWindow());
        ratios.push_back(opens.back() / scans.back());
        keys.push_back(WaitForKeys(window));
    }
    std::printf("messages %zu\n", window.Document().Count());
    std::printf(
        "scan alone: median %.3f s; open to a usable window: median %.3f s (first %.3f s)\n",
        Median(scans), Median(opens), opens.front());
    std::printf("open / scan: median ratio %.2f\n", Median(ratios));
    std::printf("background keys ready %.3f s after the window (median)\n", Median(keys));

    std::vector<double> fill;
    std::vector<double> scroll;
    std::vector<double> repaint;
    for (int run = 0; run < runs; ++run) {
        clock.restart();
        window.FillList();
        QApplication::processEvents();
        window.List().viewport()->repaint();
        fill.push_back(Seconds(clock));
        clock.restart();
        window.List().scrollToBottom();
        window.List().viewport()->repaint();
        scroll.push_back(Seconds(clock));
        clock.restart();
        window.List().viewport()->repaint();
        repaint.push_back(Seconds(clock));
    }
    WaitForKeys(window);
    std::printf("list ready after scan: min %.4f s, median %.4f s\n",
                *std::min_element(fill.begin(), fill.end()), Median(fill));
    std::printf("scroll to last line: min %.4f s, median %.4f s\n",
                *std::min_element(scroll.begin(), scroll.end()), Median(scroll));
    std::printf("paint a page: min %.4f s, median %.4f s\n",
                *std::min_element(repaint.begin(), repaint.end()), Median(repaint));

    // First actions on a file just opened, once its keys are made.
    struct FirstAction {
        const char* name;
        std::function<void()> run;
        std::function<void()> undo;
    };
    const FirstAction actions[] = {
        {"sort by date",
         [&] { window.List().sortByColumn(tolva::MessageColumnsModel::kDate, Qt::AscendingOrder); },
         [&] {
             window.List().sortByColumn(tolva::MessageColumnsModel::kNumber, Qt::AscendingOrder);
         }},
        {"sort by subject",
         [&] {
             window.List().sortByColumn(tolva::MessageColumnsModel::kSubject, Qt::AscendingOrder);
         },
         [&] {
             window.List().sortByColumn(tolva::MessageColumnsModel::kNumber, Qt::AscendingOrder);
         }},
        {"thread view", [&] { window.Command(tolva::CM_LISTTHREADS); },
         [&] { window.Command(tolva::CM_LISTTHREADS); }},
        {"filter keystroke", [&] { window.FilterField().setText("b"); },
         [&] { window.FilterField().clear(); }},
    };
    for (const FirstAction& action : actions) {
        std::vector<double> times;
        for (int run = 0; run < std::min(runs, 5); ++run) {
            openWindow();
            WaitForKeys(window);
            clock.restart();
            action.run();
            window.List().viewport()->repaint();
            times.push_back(Seconds(clock));
            action.undo();
        }
        std::printf("%s after the background work, painted: min %.4f s, median %.4f s\n",
                    action.name, *std::min_element(times.begin(), times.end()), Median(times));
    }
    tolva::TheApplication = nullptr;
    return 0;
}
