// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QRect>
#include <QString>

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

// How building a template ended.
struct [[nodiscard]] TemplateBuild {
    QString problem;  // empty when built; else names the template and, if one, the control
    explicit operator bool() const { return problem.isEmpty(); }
};

// Fills bar from menu template menuId (resources/menus). Every command item becomes a QAction
// whose objectName and data are its command number and which calls target.Command(number).
// Fails when the template is missing or malformed.
TemplateBuild BuildMenuBar(int menuId, QMenuBar& bar, CommandTarget& target);

// Sets caption and size of dialog and creates the controls of dialog template dialogId
// (resources/dialogs), each with its id as objectName. Push buttons call target.Command(id).
TemplateBuild BuildDialog(int dialogId, QDialog& dialog, CommandTarget& target);

// The templates are part of the program: one that cannot be built is a broken build, so
// this ends the program with the problem instead of leaving a window without its controls.
void RequireBuilt(const TemplateBuild& build);

// Where dialog template dialogId places the dialog, in pixels from its owner's top left corner.
QPoint DialogTemplateOrigin(const QDialog& dialog);

// Icon resource iconId (resources/icons).
QIcon ResourceIcon(int iconId);

// The menu action of command id in window, or nullptr.
QAction* FindCommand(const QWidget& window, int id);

}  // namespace tolva
