#include "ui/MessageViewWindow.h"

#include "ui/CommandIds.h"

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

// Saving the window's text and printing come with the text export and printing work.
void MessageViewWindow::CMViewSaveAs() {}
void MessageViewWindow::CMViewPrint() {}
void MessageViewWindow::CMViewPrintSetup() {}

}  // namespace tolva
