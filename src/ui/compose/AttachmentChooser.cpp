// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/compose/AttachmentChooser.h"

#include <QListWidget>

#include "mime/MessageRendering.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/dialogs/TemplateDialog.h"

namespace tolva {

std::optional<size_t> ChooseAttachment(const std::vector<AttachmentInfo>& attachments,
                                       QWidget* owner) {
    // No dialog is shown for fewer than two attachments. An empty list gives nullopt and a single
    // attachment gives index 0.
    if (attachments.size() < 2) {
        return attachments.empty() ? std::nullopt : std::optional<size_t>(0);
    }
    TemplateDialog dialog(IDD_ATTACHMENTS, owner);
    auto* list = dialog.Item<QListWidget>(IDC_ATTACHMENTLIST);
    for (const AttachmentInfo& attachment : attachments) {
        list->addItem(QString::fromStdString(attachment.name + " (" + attachment.type + ", " +
                                             std::to_string(attachment.size) + " bytes)"));
    }
    list->setCurrentRow(0);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog,
                     [&dialog] { dialog.Command(IDOK); });
    if (TheApplication->ExecDialog(dialog) != IDOK || list->currentRow() < 0) {
        return std::nullopt;
    }
    // Rows were added in the order of attachments, so the current row is the attachment's index.
    return static_cast<size_t>(list->currentRow());
}

std::string AttachmentFileName(const std::string& name) {
    // A name from a message may hold a path of either kind of slash.
    const size_t slash = name.find_last_of("/\\");
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    for (char& c : file) {
        // C0 controls and DEL each become a single '_', which keeps the byte length unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '_';
        }
    }
    // Bidi controls (and the mark shown for them) go: the name must read as it is stored.
    std::string plain;
    for (size_t i = 0; i < file.size(); ++i) {
        if (IsBidiControlAt(file, i) || std::string_view(file).substr(i).starts_with(kBidiMark)) {
            // Together with the loop's ++i, this skips three bytes in all, the length the code
            // assumes for both a bidi control and kBidiMark.
            i += 2;
        } else {
            plain += file[i];
        }
    }
    file = std::move(plain);
    // Leading dots and spaces go, so the name is neither hidden nor starting with "..". For
    // example, "..cfg" becomes "cfg", and a name made only of dots and spaces becomes
    // "attachment".
    const size_t start = file.find_first_not_of(". ");
    file = start == std::string::npos ? std::string() : file.substr(start);
    return file.empty() ? "attachment" : file;
}

}  // namespace tolva
