#include "ui/ThePrinter.h"

#include <QCoreApplication>
#include <memory>

#include "platform/qt/QtPrintLines.h"
#include "platform/qt/QtPrintService.h"

namespace tolva {

namespace {

std::unique_ptr<QtPrintService> g_service;
std::unique_ptr<TextPrinter> g_printer;

// The kept printer is a Qt object: it goes while the application still exists.
void ReleaseThePrinter() {
    g_printer.reset();
    g_service.reset();
}

}  // namespace

TextPrinter& ThePrinter() {
    if (!g_printer) {
        g_service = std::make_unique<QtPrintService>();
        g_printer = std::make_unique<TextPrinter>(*g_service);
        qAddPostRoutine(ReleaseThePrinter);
    }
    return *g_printer;
}

void PrintMessageText(Prompter& prompter, const QTextDocument& text) {
    ThePrinter().PrintEditText(prompter, DocumentLines(text), "Message Print");
}

void PrintMailList(Prompter& prompter, const QAbstractItemModel& list) {
    ThePrinter().PrintListBox(prompter, ModelLines(list), "Mail List Print");
}

void PrinterSetup(QWidget* owner) {
    RunPrinterSetup(ThePrinter(), owner);
}

}  // namespace tolva
