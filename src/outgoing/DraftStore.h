// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "mailstore/MailFile.h"
#include "outgoing/Draft.h"
#include "outgoing/SentMailCopy.h"

namespace tolva {

// Where drafts are kept: the autosaved copy of every open compose window in the private state
// folder (so that a crash loses at most the last few seconds), and the Drafts mail file in
// MailDir that Save Draft writes to.
namespace DraftStore {

// The private folder of autosaved drafts; empty when it cannot be made ours alone.
std::string Folder();

// Writes the draft (complete and synced, in place of its last autosave); a forwarded message
// it carries goes to a file of its own beside it once. False when it could not be written.
bool Autosave(Draft& draft, std::time_t now);
// Removes the autosave of the draft id and the files that belong to it.
void Forget(const std::string& id);
// The autosaves no running window of ours writes any more: what a crash left.
struct Leftover {
    Draft draft;
    std::string file;  // remove it once the draft is safe elsewhere
};
std::vector<Leftover> Leftovers();

// MailDir's "Drafts" mail file; empty without MailDir.
std::string DraftsFile();

struct DraftSaveResult {
    std::string file;
    SentMailCopy::Result append;                             // the new copy
    SaveResult::Status removal = SaveResult::Status::Saved;  // of the older copies
};
// Appends the draft to the Drafts file under its locks, then takes the older copies of the
// same draft out of it (a save of the mail file, through its journal).
DraftSaveResult SaveToDraftsFile(Draft& draft, std::time_t now);
// Takes every copy of the draft id out of the Drafts file (after it was sent).
SaveResult::Status RemoveFromDraftsFile(const std::string& id, bool keepNewest = false);

}  // namespace DraftStore

}  // namespace tolva
