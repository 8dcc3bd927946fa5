/*
 * Fills the message information dialog's fields from one stored message. Byte fields are decoded
 * to text, size and status offset are shown as decimal, and the message offset is shown as hex.
 */
#include "ui/MessageInfoDialog.h"

#include <QLineEdit>
#include <cstdio>

#include "mailstore/MailMsg.h"
#include "platform/qt/TextCodec.h"
#include "ui/CommandIds.h"

namespace tolva {

namespace {

constexpr int IDC_DATE = 501;
constexpr int IDC_FROM = 502;
constexpr int IDC_SUBJECT = 503;
constexpr int IDC_TO = 504;
constexpr int IDC_SIZE = 505;
constexpr int IDC_LOCATION = 506;
constexpr int IDC_OFFSET = 512;

}  // namespace

MessageInfoDialog::MessageInfoDialog(QWidget* parent, const MailMsg& message)
    : TemplateDialog(IDD_MSGINFO, parent), message(message) {
    auto show = [this](int id, const QString& text) {
        // A field the dialog template lacks is skipped.
        if (auto* field = Item<QLineEdit>(id)) {
            field->setText(text);
            // Shows the start of a long value rather than its end.
            field->setCursorPosition(0);
        }
    };
    show(IDC_DATE, BytesToQString(message.date));
    show(IDC_SUBJECT, BytesToQString(message.subject));
    show(IDC_FROM, BytesToQString(message.from));
    show(IDC_TO, BytesToQString(message.to));
    show(IDC_SIZE, QString::number(message.size));
    // At least eight hex digits; offsets beyond 4 GiB show all of theirs.
    char location[32];
    // For example, offset 0x1A2B shows "0x00001A2B" and 0x123456789 shows "0x123456789". Even 16
    // digits fit the buffer.
    std::snprintf(location, sizeof location, "0x%8.8llX",
                  static_cast<unsigned long long>(message.offset));
    show(IDC_LOCATION, location);
    show(IDC_OFFSET, QString::number(message.statusOffset));
}

}  // namespace tolva
