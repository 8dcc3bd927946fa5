// SPDX-License-Identifier: GPL-3.0-or-later
// listshot FILE OUT.png [--width W] [--height H] [--threads] [--sort COLUMN [--down]]
//          [--filter TEXT] [--search TEXT] [--collapse] [--select ROW] [--allheaders]
// Opens FILE in the main window as File/Open does, arranges the list as asked, and writes a
// picture of the window to OUT.png: for looking at the list on a real display (e.g. under
// Xvfb with QT_QPA_PLATFORM=xcb), offscreen otherwise.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <cstdio>
#include <cstring>

#include "BenchSupport.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageColumnsModel.h"
#include "ui/view/MessageViewWindow.h"

// Command-line options are read in two passes around the open: sizes and the selected row first,
// so File/Open fills a window that already has its final size, and every other option afterwards.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: listshot FILE OUT.png [options]\n");
        return 2;
    }
    bench::UseOffscreenUnlessSet();
    QApplication qtApplication(argc, argv);
    bench::FilePrompter prompter(argv[1]);
    tolva::MailApplication application("TolvaMail", prompter);
    tolva::TheApplication = &application;
    application.InitMainWindow();
    tolva::MailListWindow& window = *application.MainWindow();
    int width = 1200;
    int height = 700;
    // Row 2 is selected unless --select says otherwise; a negative row selects nothing.
    int select = 2;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc) {
            width = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--height") == 0 && i + 1 < argc) {
            height = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--select") == 0 && i + 1 < argc) {
            select = std::atoi(argv[++i]);
        }
    }
    window.resize(width, height);
    window.show();
    // The prompter answers File/Open with FILE, so this opens the file given on the command line.
    window.Command(tolva::CM_MAILOPEN);
    // Options are applied in the order given, so "--threads --sort 2" sorts the thread view, while
    // the reverse order sorts first and then switches to threads.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0) {
            window.Command(tolva::CM_LISTTHREADS);
        } else if (std::strcmp(argv[i], "--sort") == 0 && i + 1 < argc) {
            const int column = std::atoi(argv[++i]);
            // --down counts only right after the column number: "--sort 2 --down" sorts column 2
            // descending and skips the flag.
            const bool down = i + 1 < argc && std::strcmp(argv[i + 1], "--down") == 0;
            i += down ? 1 : 0;
            window.List().sortByColumn(column, down ? Qt::DescendingOrder : Qt::AscendingOrder);
        } else if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc) {
            window.FilterField().setText(QString::fromUtf8(argv[++i]));
        } else if (std::strcmp(argv[i], "--search") == 0 && i + 1 < argc) {
            // Search puts its text in the filter field before running the search command.
            window.FilterField().setText(QString::fromUtf8(argv[++i]));
            window.Command(tolva::CM_LISTSEARCHTEXT);
        } else if (std::strcmp(argv[i], "--collapse") == 0) {
            window.Command(tolva::CM_COLLAPSEALL);
        } else if (std::strcmp(argv[i], "--allheaders") == 0) {
            window.Preview().Command(tolva::CM_VIEWALLHEADERS);
        }
    }
    // A row past the end of the list leaves the selection as the open made it.
    if (select >= 0 && window.Columns().rowCount() > select) {
        window.List().selectionModel()->setCurrentIndex(
            window.Columns().index(select, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        window.List().scrollTo(window.Columns().index(select, 0));
    }
    // Twenty rounds of events let queued layout, paint and preview work finish before the picture
    // is taken.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
    }
    // The exit code is 1 when the PNG cannot be written.
    const bool saved = window.grab().save(QString::fromLocal8Bit(argv[2]));
    tolva::TheApplication = nullptr;
    return saved ? 0 : 1;
}
