// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include <QWidget>

#include "outgoing/ToList.h"

class QLineEdit;

namespace tolva {

// To, Cc, Bcc and Subject above the text of a compose window. They show the window's ToList
// and are read back into it before anything uses it (Send!, Headers..., a draft). A piece
// that is no address marks its field at once.
class RecipientFields : public QWidget {
    Q_OBJECT
  public:
    explicit RecipientFields(QWidget* parent = nullptr);

    // Shows the recipients, each in its field, and the subject.
    void Show(const ToList& toList);
    // Puts the fields' recipients and subject into toList (its reply address and thread ids
    // stay). False, with toList unchanged, when a piece is no address: refused names it.
    bool Store(ToList& toList, std::string& refused) const;
    // The same, every piece taken as typed (for a draft, which may hold what is not sent yet).
    void StoreAsTyped(ToList& toList) const;

    QLineEdit& To() const { return *m_to; }
    QLineEdit& Cc() const { return *m_cc; }
    QLineEdit& Bcc() const { return *m_bcc; }
    QLineEdit& Subject() const { return *m_subject; }

  signals:
    void edited();

  private:
    void Check(QLineEdit& field) const;

    QLineEdit* m_to;
    QLineEdit* m_cc;
    QLineEdit* m_bcc;
    QLineEdit* m_subject;
};

}  // namespace tolva
