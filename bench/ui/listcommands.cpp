// SPDX-License-Identifier: GPL-3.0-or-later
// listcommands FILE TARGET N... : how long Delete, Copy and Move of N selected messages take
// in the main window (offscreen unless QT_QPA_PLATFORM says otherwise). Opens FILE through
// File/Open, then for each N selects N lines spread evenly over the list (every line a range
// of its own, the worst case) or as one block, and runs each command RUNS times (environment
// LISTCOMMANDS_RUNS, default 5), interleaved. Copy and Move append to TARGET, which is removed
// after every run; the file work alone (appending the same messages directly) is timed in the
// same rounds, so the window's share is the command less that. Prints medians in seconds.
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QListView>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/Prompter.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageListModel.h"

namespace {

using bench::FilePrompter;
using bench::Median;

void Select(tolva::MailListWindow& window, size_t count, bool spread) {
    const size_t lines = window.Document().Count();
    QItemSelection selection;
    if (spread) {
        for (size_t k = 0; k < count; ++k) {
            const QModelIndex index = window.RowIndex(k * lines / count);
            selection.append(QItemSelectionRange(index, index));
        }
    } else {
        const size_t first = (lines - count) / 2;
        selection.append(
            QItemSelectionRange(window.RowIndex(first), window.RowIndex(first + count - 1)));
    }
    window.List().selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

double Timed(tolva::MailListWindow& window, int command) {
    QElapsedTimer clock;
    clock.start();
    window.Command(command);
    QApplication::processEvents();
    window.List().viewport()->repaint();
    return clock.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: listcommands FILE TARGET N...\n");
        return 2;
    }
    bench::UseOffscreenUnlessSet();
    QApplication qtApplication(argc, argv);
    const int rounds = qEnvironmentVariableIsSet("LISTCOMMANDS_RUNS")
                           ? std::max(1, qEnvironmentVariableIntValue("LISTCOMMANDS_RUNS"))
                           : 5;
    FilePrompter prompter;
    tolva::MailApplication application("TolvaMail", prompter);
    tolva::TheApplication = &application;
    application.InitMainWindow();
    tolva::MailListWindow& window = *application.MainWindow();
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();

    prompter.path = argv[1];
    window.Command(tolva::CM_MAILOPEN);
    const std::string target = argv[2];
    prompter.path = target;
    std::printf("%zu messages\n%-8s %-7s %9s %9s %9s %9s %9s %9s\n", window.Document().Count(),
                "selected", "layout", "delete", "copy", "move", "append", "copy-app", "move-app");
    for (int arg = 3; arg < argc; ++arg) {
        const size_t count = std::min<size_t>(std::stoul(argv[arg]), window.Document().Count());
        for (bool spread : {true, false}) {
            std::vector<double> del, copy, move, append;
            for (int round = 0; round < rounds; ++round) {
                Select(window, count, spread);
                del.push_back(Timed(window, tolva::CM_MSGDELETE));
                copy.push_back(Timed(window, tolva::CM_MSGCOPY));
                ::unlink(target.c_str());
                move.push_back(Timed(window, tolva::CM_MSGMOVE));
                ::unlink(target.c_str());
                const std::vector<size_t> selected = window.SelectedIndexes();
                QElapsedTimer clock;
                clock.start();
                const tolva::AppendResult result =
                    window.Document().AppendMessages(selected, target);
                append.push_back(clock.nsecsElapsed() / 1e9);
                ::unlink(target.c_str());
                if (result.status != tolva::AppendResult::Status::Ok || selected.size() != count) {
                    std::fprintf(stderr, "append failed or selection lost\n");
                    return 1;
                }
            }
            const double a = Median(append);
            std::printf("%-8zu %-7s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f\n", count,
                        spread ? "spread" : "block", Median(del), Median(copy), Median(move), a,
                        Median(copy) - a, Median(move) - a);
            std::fflush(stdout);
        }
    }
    tolva::TheApplication = nullptr;
    return 0;
}
