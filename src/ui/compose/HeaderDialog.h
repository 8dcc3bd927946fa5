// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "outgoing/ToList.h"
#include "ui/dialogs/TemplateDialog.h"

class QComboBox;
class QLabel;
class QListWidget;

namespace tolva {

// "Message Header": the recipients, reply address and subject of one compose window's ToList.
// Add and Remove work on the dialog's own To list; only Done stores it into the ToList, so
// Escape and the close button leave the ToList exactly as it was.
class HeaderDialog : public TemplateDialog {
    Q_OBJECT
  public:
    // What the To box takes, as it always has; the limit shows as a refused keystroke or paste
    // and a hint under the fields, never as a silent cut.
    static constexpr int kToBoxLimit = 99;

    HeaderDialog(ToList& toList, QWidget* parent);

    void Command(int id) override;
    bool HandlesCommand(int id) const override;

    QComboBox& ToBox() const { return *m_toBox; }
    QListWidget& ToListBox() const { return *m_toListBox; }
    // The hint that the To box is full; shown only while it matters.
    QLabel& LimitHint() const { return *m_limitHint; }
    // The hint that Add found no address in the To box; shown until the text changes.
    QLabel& AddressHint() const { return *m_addressHint; }

  private:
    static CommandTable<HeaderDialog> Commands();
    void Fill();
    void FillAliasNames();
    void CMAdd();
    // Adds what the To box holds to the list; false (with the reason shown) when it is refused.
    bool AddTyped();
    void CMRemove();
    void CMDone();
    void ShowLimitHint(bool show);
    // Says why a typed address is refused, below the subject.
    void ShowAddressHint(const QString& text);
    // Adds the recipients of the Cc or Bcc edit to entries; false (with the hint shown) when
    // a piece is no address.
    bool CopyField(int id, const std::string& shown, RecipientField field,
                   std::vector<ToEntry>& entries);

    ToList& m_toList;
    QComboBox* m_toBox;
    QListWidget* m_toListBox;
    QLabel* m_limitHint;
    QLabel* m_addressHint;
    // The stored bytes the reply and subject edits were filled from.
    std::string m_shownReplyTo;
    std::string m_shownSubject;
    std::string m_shownCc;
    std::string m_shownBcc;
};

}  // namespace tolva
