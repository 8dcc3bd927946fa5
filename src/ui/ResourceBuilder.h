#pragma once

#include <QIcon>
#include <QRect>

class QAction;
class QDialog;
class QFont;
class QMenuBar;
class QWidget;

namespace tolva {

class CommandTarget;

// The average character width and the height of a font: what dialog units are measured in.
struct DialogBaseUnits {
    int width = 8;
    int height = 16;
};

DialogBaseUnits BaseUnitsOf(const QFont& font);
// A rectangle in dialog units in pixels: x * width / 4, y * height / 8.
QRect DialogUnitsToPixels(const QRect& units, DialogBaseUnits base);
int HorizontalDialogUnitsToPixels(int units, DialogBaseUnits base);

// Fills bar from menu template menuId (resources/menus). Every command item becomes a QAction
// whose objectName and data are its command number and which calls target.Command(number).
// Returns false when the template is missing or malformed.
bool BuildMenuBar(int menuId, QMenuBar& bar, CommandTarget& target);

// Sets caption and size of dialog and creates the controls of dialog template dialogId
// (resources/dialogs), each with its id as objectName. Push buttons call target.Command(id).
bool BuildDialog(int dialogId, QDialog& dialog, CommandTarget& target);

// Where dialog template dialogId places the dialog, in pixels from its owner's top left corner.
QPoint DialogTemplateOrigin(const QDialog& dialog);

// Icon resource iconId (resources/icons).
QIcon ResourceIcon(int iconId);

// The menu action of command id in window, or nullptr.
QAction* FindCommand(const QWidget& window, int id);

}  // namespace tolva
