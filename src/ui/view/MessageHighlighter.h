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

    // Off for a message's stored text (Source). Off, it lets go of the document: even a
    // highlighter that styles nothing gives each line it looks at a layout of its own, which
    // for a long text costs more than the text. Turn it off before a long text comes in, and
    // on once the short one is in.
    void SetEnabled(bool enabled);

  protected:
    void highlightBlock(const QString& text) override;

  private:
    QTextDocument* m_document;
    bool m_enabled = true;
};

}  // namespace tolva
