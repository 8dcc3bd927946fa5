#include "ui/MessageViewWindow.h"

#include <QPlainTextEdit>

#include "print/WindowTextFile.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/ThePrinter.h"

namespace tolva {

MessageViewWindow::MessageViewWindow()
    : EditWindow(MENU_VIEW, "Message View", "TVviewwin", ICON_OPENLETTER) {}

void MessageViewWindow::Command(int id) {
    switch (id) {
        case CM_VIEWSAVEAS:
            CMViewSaveAs();
            break;
        case CM_VIEWPRINT:
            CMViewPrint();
            break;
        case CM_VIEWPRINTSETUP:
            CMViewPrintSetup();
            break;
        default:
            EditWindow::Command(id);
            break;
    }
}

void MessageViewWindow::CMViewSaveAs() {
    SaveWindowText(TheApplication->GetPrompter(), static_cast<QWidget*>(this), Buffer().Text(), "");
}

void MessageViewWindow::CMViewPrint() {
    PrintMessageText(TheApplication->GetPrompter(), *Editor().document());
}

void MessageViewWindow::CMViewPrintSetup() {
    PrinterSetup(this);
}

}  // namespace tolva
