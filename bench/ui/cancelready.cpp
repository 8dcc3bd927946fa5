// SPDX-License-Identifier: GPL-3.0-or-later
// cancelready FILE [RUNS]: how soon the main window is usable again after the user cancels long
// work. Opens FILE through File/Open (offscreen unless QT_QPA_PLATFORM says otherwise) and
// cancels when half of it is read; then opens it whole, marks the first message deleted and
// saves, cancelling when half of the new bytes are written. Prints the time from the cancel to
// the window taking commands again (minimum and median of RUNS, default 5), and the times of a
// whole open and a whole save. The whole save rewrites FILE: give it a copy.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/main/MailListWindow.h"

namespace {

// Answers every file dialog with FILE; asks to stop once done reaches half of total.
class CancellingPrompter : public bench::FilePrompter {
  public:
    using FilePrompter::FilePrompter;
    bool ProgressOrStop(long long done, long long total) override {
        if (armed && done * 2 >= total) {
            armed = false;
            clock.start();
            return false;
        }
        return true;
    }
    bool armed = false;
    QElapsedTimer clock;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cancelready FILE [RUNS]\n");
        return 2;
    }
    bench::UseOffscreenUnlessSet();
    QApplication qtApplication(argc, argv);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    CancellingPrompter prompter(argv[1]);
    tolva::MailApplication application("TolvaMail", prompter);
    tolva::TheApplication = &application;
    application.InitMainWindow();
    tolva::MailListWindow& window = *application.MainWindow();
    window.show();

    std::vector<double> openCancel;
    for (int run = 0; run < runs; ++run) {
        prompter.armed = true;
        window.Command(tolva::CM_MAILOPEN);
        openCancel.push_back(prompter.clock.nsecsElapsed() / 1e9);
    }
    QElapsedTimer clock;
    clock.start();
    window.Command(tolva::CM_MAILOPEN);
    const double open = clock.nsecsElapsed() / 1e9;
    std::vector<double> saveCancel;
    for (int run = 0; run < runs; ++run) {
        window.Document().MarkDeleted(0);
        prompter.armed = true;
        window.Command(tolva::CM_MAILSAVE);
        saveCancel.push_back(prompter.clock.nsecsElapsed() / 1e9);
    }
    clock.restart();
    window.Command(tolva::CM_MAILSAVE);
    const double save = clock.nsecsElapsed() / 1e9;
    std::printf("messages %zu\nwhole open %.3f s, whole save (one deleted, read again) %.3f s\n",
                window.Document().Count(), open, save);
    std::printf("cancel of open to usable window: min %.4f s, median %.4f s\n",
                *std::min_element(openCancel.begin(), openCancel.end()), bench::Median(openCancel));
    std::printf("cancel of save to usable window: min %.4f s, median %.4f s\n",
                *std::min_element(saveCancel.begin(), saveCancel.end()), bench::Median(saveCancel));
    tolva::TheApplication = nullptr;
    return 0;
}
