// SPDX-License-Identifier: GPL-3.0-or-later
// dialogshot OUT_DIR [--scale FACTOR]
// Writes a picture of every dialog, as the program builds it, to OUT_DIR/ID.png, at the
// usual font or one FACTOR times as large: for looking at the layouts on a real display (e.g.
// under Xvfb with QT_QPA_PLATFORM=xcb), offscreen otherwise.
#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <cstdio>
#include <cstring>
#include <memory>

#include "BenchSupport.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/compose/HeaderDialog.h"
#include "ui/dialogs/TemplateDialog.h"
#include "ui/settings/AccountDialog.h"
#include "ui/settings/DirectoriesDialog.h"
#include "ui/settings/PreferencesDialog.h"
#include "ui/settings/UserOptionsDialog.h"

// Builds each dialog without a parent, shows it, and lets pending events run so the layout is
// done. Each dialog is then grabbed and saved as a PNG named after its id.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialogshot OUT_DIR [--scale FACTOR]\n");
        return 2;
    }
    bench::UseOffscreenUnlessSet();
    QApplication qtApplication(argc, argv);
    // The scale is read only as the second and third arguments. It is applied to the application
    // font before any dialog exists, so a 10 pt font with 1.5 becomes 15 pt.
    if (argc >= 4 && std::strcmp(argv[2], "--scale") == 0) {
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * std::atof(argv[3]));
        QApplication::setFont(font);
    }
    bench::FilePrompter prompter("");
    tolva::MailApplication application("TolvaMail", prompter);
    tolva::TheApplication = &application;
    // The header dialog holds this list. It is declared before `dialogs`, so it is destroyed after
    // them.
    tolva::ToList toList;
    std::vector<std::pair<int, std::unique_ptr<QDialog>>> dialogs;
    // These five ids share one dialog class built from the id alone.
    for (int id : {tolva::IDD_ABOUT, tolva::IDD_MSGINFO, tolva::IDD_ATTACHMENTS, tolva::IDD_SEARCH,
                   tolva::IDD_REPLACE}) {
        dialogs.emplace_back(id, std::make_unique<tolva::TemplateDialog>(id, nullptr));
    }
    dialogs.emplace_back(tolva::IDD_HEADERS,
                         std::make_unique<tolva::HeaderDialog>(toList, nullptr));
    dialogs.emplace_back(tolva::IDD_DIRECTORIES,
                         std::make_unique<tolva::DirectoriesDialog>(nullptr));
    dialogs.emplace_back(tolva::IDD_USEROPTIONS,
                         std::make_unique<tolva::UserOptionsDialog>(nullptr));
    dialogs.emplace_back(tolva::IDD_PREFERENCES,
                         std::make_unique<tolva::PreferencesDialog>(nullptr));
    dialogs.emplace_back(tolva::IDD_SENDING, std::make_unique<tolva::SendingDialog>(nullptr));
    dialogs.emplace_back(tolva::IDD_ACCOUNT, std::make_unique<tolva::AccountDialog>(nullptr));
    for (auto& [id, dialog] : dialogs) {
        dialog->show();
        QApplication::processEvents();
        const QString path = QString("%1/%2.png").arg(argv[1]).arg(id);
        // Stops at the first picture that cannot be written, leaving those already saved.
        if (!dialog->grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
