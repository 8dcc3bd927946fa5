// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt/WorkProgressDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

// The bar counts in parts of 1000, as SetPermille expects. The box starts unstoppable, so Cancel
// stays hidden until SetStoppable(true).
WorkProgressDialog::WorkProgressDialog()
    : m_label(new QLabel), m_bar(new QProgressBar), m_cancel(new QPushButton("Cancel")) {
    setObjectName("WorkProgress");
    setWindowTitle(QApplication::applicationName());
    // Application modal, so the rest of the program takes no input while the box is up.
    setWindowModality(Qt::ApplicationModal);
    m_label->setObjectName("WorkProgressText");
    m_label->setMinimumWidth(360);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_cancel->setObjectName("WorkProgressCancel");
    // Without autoDefault, pressing Enter in the box does not press Cancel.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &WorkProgressDialog::RequestStop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    SetStoppable(false);
}

void WorkProgressDialog::SetText(const QString& text) {
    // A new text would drop the note RequestStop appended, so the note is added again while a stop
    // is pending.
    if (m_stopRequested && m_stoppable) {
        m_label->setText(text + "\nCancelling...");
    } else {
        m_label->setText(text);
    }
}

QString WorkProgressDialog::Text() const {
    return m_label->text();
}

void WorkProgressDialog::SetPermille(int permille) {
    // A range of 0 to 0 makes the bar show a busy indicator instead of a fraction.
    if (permille < 0) {
        m_bar->setRange(0, 0);
    } else {
        m_bar->setRange(0, 1000);
        m_bar->setValue(permille);
    }
}

void WorkProgressDialog::SetStoppable(bool stoppable) {
    m_stoppable = stoppable;
    m_cancel->setVisible(stoppable);
    // Once a stop was asked, Cancel stays disabled even if the work is made stoppable again.
    m_cancel->setEnabled(stoppable && !m_stopRequested);
}

void WorkProgressDialog::reject() {
    // The work goes on until it stops itself: the box stays as long as it does.
    if (m_stoppable) {
        RequestStop();
    }
}

// Ignoring the event keeps the box open, and the close button only asks to stop, as Escape does.
void WorkProgressDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

void WorkProgressDialog::RequestStop() {
    // Returning on a second request keeps a second "Cancelling..." line from being added.
    if (!m_stoppable || m_stopRequested) {
        return;
    }
    m_stopRequested = true;
    m_cancel->setEnabled(false);
    m_label->setText(m_label->text() + "\nCancelling...");
}

}  // namespace tolva
