// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingPrinter.h"

namespace tolva {

namespace {

// Records into the service's documents vector by reference, so the service must outlive the
// device. Every call after StartDocument goes to the last document, and draws go to its last page,
// so StartDocument and then StartPage must come before any draw.
class RecordingPrintDevice : public PrintDevice {
  public:
    explicit RecordingPrintDevice(RecordingPrintService& service) : m_service(service) {}

    DeviceMetrics Metrics() const override { return m_service.metrics; }
    void StartDocument(const std::string& name) override {
        m_service.documents.push_back({name, {}, false});
    }
    void StartPage() override { Document().pages.emplace_back(); }
    void DrawText(int x, int y, const std::string& text) override {
        // Plain rows are stored with tabbed false, no stops and origin 0, which tells them apart
        // from DrawTabbedText rows.
        Document().pages.back().push_back({x, y, text, false, {}, 0});
    }
    void DrawTabbedText(int x, int y, const std::string& text, const std::vector<int>& tabStops,
                        int tabOrigin) override {
        Document().pages.back().push_back({x, y, text, true, tabStops, tabOrigin});
    }
    void EndPage() override {}
    void AbortDocument() override { Document().aborted = true; }
    // The document is marked ended even when endFails makes the result false.
    bool EndDocument() override {
        Document().ended = true;
        return !m_service.endFails;
    }

  private:
    PrintedDocument& Document() { return m_service.documents.back(); }
    RecordingPrintService& m_service;
};

}  // namespace

// The owner is recorded on every call. Without dialogAnswer, choice is left exactly as passed in,
// which stands for Cancel.
void RecordingPrintService::SetupDialog(OwnerWindow owner, PrinterChoice& choice) {
    dialogOwners.push_back(owner);
    if (dialogAnswer) {
        choice = *dialogAnswer;
    }
}

// The names and the raw settings pointer are recorded even when openFails makes the result null,
// so tests can check what a refused open asked for.
std::unique_ptr<PrintDevice> RecordingPrintService::Open(
    const PrinterNames& names, std::shared_ptr<PrinterSettings> settings) {
    openedNames.push_back(names);
    openedSettings.push_back(settings.get());
    if (openFails) {
        return nullptr;
    }
    return std::make_unique<RecordingPrintDevice>(*this);
}

}  // namespace tolva
