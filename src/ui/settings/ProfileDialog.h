// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "ui/dialogs/TemplateDialog.h"

class QLineEdit;

namespace tolva {

// What a Browse button asks for.
enum class PathKind { Folder, File, ExistingFile };

// Lets the user choose a path for edit with a file dialog starting where the edit points; the
// choice replaces the edit's text. File: one that need not exist yet (a Save dialog).
void BrowseInto(QLineEdit& edit, QWidget* owner, PathKind kind);

// A settings dialog whose edits (and checkboxes, for 1/0 keys) show profile keys: filled from the
// profile when it is made, every key written back on OK, nothing written on Cancel.
class ProfileDialog : public TemplateDialog {
    Q_OBJECT
  public:
    struct Field {
        int editId;
        std::string key;
        bool dropTrailingBackslash;  // directories are stored without one
        // Written only when edited, so that opening and closing the dialog adds no entries
        // to the shared profile (the keys that came after the first six).
        bool onlyWhenEdited = false;
    };

    ProfileDialog(int resourceId, QWidget* parent, std::vector<Field> fields);

    void Command(int id) override;

  protected:
    // Lets the user choose the folder (or file) of edit editId with a file dialog starting
    // where the edit points; the choice replaces the edit's text.
    void Browse(int editId, bool directory);

  private:
    // What field's control holds: an edit's bytes, or a checkbox's 1, 0 or (grey) nothing.
    std::string FieldValue(const Field& field, const std::string& shown) const;
    // Writes every field; false (after telling the user) when the profile cannot be written.
    bool Store();

    std::vector<Field> m_fields;
    std::vector<std::string> m_shown;  // the stored bytes each edit was filled from
};

}  // namespace tolva
