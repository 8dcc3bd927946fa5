// SPDX-License-Identifier: GPL-3.0-or-later
// listprint FILE PDF [RUNS]: how long File/Print of the main window takes for the list of FILE,
// printed to the PDF file PDF (offscreen unless QT_QPA_PLATFORM says otherwise), with the
// program's own progress dialog. Prints the page count and the median of RUNS (default 3).
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/main/MailListWindow.h"
#include "ui/qt/QtPrompter.h"

namespace {

// The program's prompter, with File/Open answered by the file to print.
class FilePrompter : public tolva::QtPrompter {
  public:
    explicit FilePrompter(std::string path) : m_path(std::move(path)) {}
    tolva::FileDialogResult AskFileName(const tolva::FileDialogRequest&) override {
        return {true, m_path, 0};
    }

  private:
    std::string m_path;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: listprint FILE PDF [RUNS]\n");
        return 2;
    }
    bench::UseOffscreenUnlessSet();
    qputenv("PRINTER", QByteArray("Bench,pdf,") + argv[2]);
    QApplication qtApplication(argc, argv);
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    FilePrompter prompter(argv[1]);
    tolva::MailApplication application("TolvaMail", prompter);
    tolva::TheApplication = &application;
    application.InitMainWindow();
    tolva::MailListWindow& window = *application.MainWindow();
    window.show();
    window.Command(tolva::CM_MAILOPEN);
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        window.Command(tolva::CM_LISTPRINT);
        seconds.push_back(clock.nsecsElapsed() / 1e9);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%zu lines printed: median %.2f s of %d runs\n", window.Document().Count(),
                seconds[seconds.size() / 2], runs);
    tolva::TheApplication = nullptr;
    return 0;
}
