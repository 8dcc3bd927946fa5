// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ThePrinter.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <memory>

#include "ui/main/ListLineDelegate.h"
#include "ui/qt/QtPrintService.h"

namespace tolva {

namespace {

std::unique_ptr<QtPrintService> g_service;
std::unique_ptr<TextPrinter> g_printer;

// The kept printer is a Qt object: it goes while the application still exists.
void ReleaseThePrinter() {
    g_printer.reset();
    g_service.reset();
}

// The lines of an edit control: one per block of its document (an empty one has one).
class DocumentLines : public PrintLines {
  public:
    explicit DocumentLines(const QTextDocument& document) : m_document(document) {}
    size_t Count() const override { return static_cast<size_t>(m_document.blockCount()); }
    std::string Line(size_t index) const override {
        return m_document.findBlockByNumber(static_cast<int>(index)).text().toStdString();
    }

  private:
    const QTextDocument& m_document;
};

// The lines of a list as it shows them: a line of bytes has each field decoded on its own.
class ListLines : public PrintLines {
  public:
    explicit ListLines(const QAbstractItemModel& model) : m_model(model) {}
    size_t Count() const override { return static_cast<size_t>(m_model.rowCount()); }
    std::string Line(size_t index) const override {
        const QModelIndex row = m_model.index(static_cast<int>(index), 0);
        if (row.data().typeId() != QMetaType::QByteArray) {
            return row.data().toString().toStdString();
        }
        return ListLineFields(row).join('\t').toStdString();
    }

  private:
    const QAbstractItemModel& m_model;
};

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
    ThePrinter().PrintListBox(prompter, ListLines(list), "Mail List Print");
}

void PrinterSetup(QWidget* owner) {
    RunPrinterSetup(ThePrinter(), owner);
}

}  // namespace tolva
