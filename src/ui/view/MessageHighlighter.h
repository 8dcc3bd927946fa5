// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSyntaxHighlighter>

namespace tolva {

// Styles a readable message as it is drawn, never changing its text: the header block at the
// top (field names bold on a tinted ground), quoted lines coloured by their depth, the
// signature after "-- " dimmed, and the lines that name attachments and images.
class MessageHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    explicit MessageHighlighter(QTextDocument* document);

    // Off for a message's stored text (Source).
    void SetEnabled(bool enabled);

  protected:
    void highlightBlock(const QString& text) override;

  private:
    bool m_enabled = true;
};

}  // namespace tolva
