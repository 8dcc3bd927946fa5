// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tolva {

// The one box of long work (open, save, move and copy, search, waiting for a lock): says what
// is done and how far it got, and has Cancel while the work may stop. Escape and the close
// button ask to stop as Cancel does; neither hides the box while the work goes on.
class WorkProgressDialog : public QDialog {
    Q_OBJECT
  public:
    WorkProgressDialog();

    void SetText(const QString& text);
    // Parts of 1000 done; -1 when the amount is not known (a wait).
    void SetPermille(int permille);
    void SetStoppable(bool stoppable);
    bool StopRequested() const { return m_stopRequested; }
    QString Text() const;

  public slots:
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void RequestStop();

    QLabel* m_label;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    bool m_stoppable = false;
    bool m_stopRequested = false;
};

}  // namespace tolva
