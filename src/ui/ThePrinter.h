// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Prompter.h"
#include "print/TextPrinter.h"

class QAbstractItemModel;
class QTextDocument;
class QWidget;

namespace tolva {

// The one printer of the program, shared by every window for the whole run.
TextPrinter& ThePrinter();

// Print... of the view and compose windows: every line of the edit control's document.
void PrintMessageText(Prompter& prompter, const QTextDocument& text);
// Print... of the main window: every line of the message list, selected or not.
void PrintMailList(Prompter& prompter, const QAbstractItemModel& list);
// Printer Setup... of every window.
void PrinterSetup(QWidget* owner);

}  // namespace tolva
