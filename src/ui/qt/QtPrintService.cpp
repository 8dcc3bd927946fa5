// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt/QtPrintService.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QWidget>
#include <cmath>
#include <cstdlib>

#include "print/TabbedText.h"

namespace tolva {

namespace {

const char PdfDriver[] = "pdf";
const char QueueDriver[] = "cups";

// A printer as set up for printing: what the setup dialog keeps.
class QtPrinterSettings : public PrinterSettings {
  public:
    QPrinter printer{QPrinter::HighResolution};
};

// Points the printer at the named queue or PDF file; false when there is no such queue.
bool Configure(QPrinter& printer, const PrinterNames& names) {
    if (QString::fromStdString(names.driver).compare(PdfDriver, Qt::CaseInsensitive) == 0) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(names.port));
        return true;
    }
    QString queue = QString::fromStdString(names.device);
    if (QPrinterInfo::printerInfo(queue).isNull()) {
        return false;
    }
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(queue);
    return printer.isValid();
}

PrinterNames NamesOf(const QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        return {"PDF", PdfDriver, printer.outputFileName().toStdString()};
    }
    std::string queue = printer.printerName().toStdString();
    return {queue, QueueDriver, queue};
}

// The printer's default font: fixed pitch, so tabs and list columns line up on paper.
QFont PrintFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    return font;
}

// One print job. The painter starts with the first page, so a document without pages puts
// nothing on paper.
class QtPrintDevice : public PrintDevice {
  public:
    explicit QtPrintDevice(std::shared_ptr<QtPrinterSettings> settings)
        : m_settings(std::move(settings)),
          m_printer(m_settings->printer),
          m_font(PrintFont()),
          m_metrics(m_font, &m_printer) {}

    // The character width is that of an x, as printers report it (a font's own average may
    // count glyphs that text rarely uses). Advances are fractional: the width is rounded down
    // and runs are measured up, so a run that fills a tab cell exactly still moves its tab on
    // to the next stop.
    DeviceMetrics Metrics() const override {
        return {static_cast<int>(std::floor(m_metrics.horizontalAdvance(u'x'))),
                static_cast<int>(std::ceil(m_metrics.height())),
                static_cast<int>(std::ceil(m_metrics.leading())), m_printer.height()};
    }

    void StartDocument(const std::string& name) override {
        m_printer.setDocName(QString::fromStdString(name));
    }

    void StartPage() override {
        if (m_failed) {
            return;
        }
        if (!m_painter.isActive()) {
            m_failed = !m_painter.begin(&m_printer);
            if (!m_failed) {
                m_painter.setFont(m_font);
            }
        } else {
            m_failed = !m_printer.newPage();
        }
    }

    void DrawText(int x, int y, const std::string& text) override {
        if (m_painter.isActive()) {
            m_painter.drawText(QPointF(x, y + m_metrics.ascent()), QString::fromStdString(text));
        }
    }

    void DrawTabbedText(int x, int y, const std::string& text, const std::vector<int>& tabStops,
                        int tabOrigin) override {
        auto width = [this](std::string_view run) {
            return static_cast<int>(std::ceil(m_metrics.horizontalAdvance(
                QString::fromUtf8(run.data(), static_cast<qsizetype>(run.size())))));
        };
        for (const TextRun& run : LayoutTabbedText(x, text, tabStops, tabOrigin, width)) {
            DrawText(run.x, y, run.text);
        }
    }

    void EndPage() override {}

    void AbortDocument() override {
        m_printer.abort();
        if (m_painter.isActive()) {
            m_painter.end();
        }
        // A file the job was writing is only part of a document: it goes.
        if (m_printer.outputFormat() == QPrinter::PdfFormat &&
            !m_printer.outputFileName().isEmpty()) {
            QFile::remove(m_printer.outputFileName());
        }
    }
    bool EndDocument() override {
        if (m_painter.isActive() && !m_painter.end()) {
            m_failed = true;
        }
        return !m_failed;
    }

  private:
    std::shared_ptr<QtPrinterSettings> m_settings;
    QPrinter& m_printer;
    QFont m_font;
    QFontMetricsF m_metrics;
    QPainter m_painter;
    bool m_failed = false;
};

}  // namespace

std::string QtPrintService::DefaultPrinter() {
    const char* variable = std::getenv("PRINTER");
    return DefaultPrinterValue(variable ? variable : "",
                               QPrinterInfo::defaultPrinterName().toStdString());
}

void QtPrintService::SetupDialog(OwnerWindow owner, PrinterChoice& choice) {
    auto settings = std::dynamic_pointer_cast<QtPrinterSettings>(choice.settings);
    if (!settings) {
        settings = std::make_shared<QtPrinterSettings>();
        Configure(settings->printer, ParsePrinterValue(DefaultPrinter()));
    }
    // The dialog changes the printer only when the user confirms it.
    QPrintDialog dialog(&settings->printer,
                        const_cast<QWidget*>(static_cast<const QWidget*>(owner)));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile);
    // It only chooses the printer: nothing is printed when it closes.
    dialog.setWindowTitle("Print Setup");
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) {
            ok->setText("OK");
        }
    }
    if (dialog.exec() == QDialog::Accepted) {
        choice.names = NamesOf(settings->printer);
        choice.settings = settings;
    }
}

std::unique_ptr<PrintDevice> QtPrintService::Open(const PrinterNames& names,
                                                  std::shared_ptr<PrinterSettings> settings) {
    auto chosen = std::dynamic_pointer_cast<QtPrinterSettings>(settings);
    if (chosen) {
        // A queue may have gone away since it was chosen.
        bool usable = chosen->printer.outputFormat() == QPrinter::PdfFormat ||
                      !QPrinterInfo::printerInfo(chosen->printer.printerName()).isNull();
        return usable ? std::make_unique<QtPrintDevice>(chosen) : nullptr;
    }
    auto fresh = std::make_shared<QtPrinterSettings>();
    if (!Configure(fresh->printer, names)) {
        return nullptr;
    }
    return std::make_unique<QtPrintDevice>(fresh);
}

}  // namespace tolva
