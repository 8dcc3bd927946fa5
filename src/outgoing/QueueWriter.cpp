#include "outgoing/QueueWriter.h"

#include <string_view>
#include <vector>

#include "outgoing/AliasFileReader.h"
#include "outgoing/AsciiText.h"
#include "outgoing/ComposeCore.h"
#include "outgoing/HeaderComposer.h"
#include "outgoing/SequenceFile.h"
#include "platform/File.h"
#include "settings/ProfileSettings.h"

namespace tolva::QueueWriter {

namespace {

std::string QueueDirectory() {
    return ProfileSettings::ReadSetting("MailQueue");
}

std::string EntryFileName(const std::string& queueDirectory, int32_t n, const char* extension) {
    return QueueFileName(queueDirectory, std::to_string(n) + extension);
}

// Local recipients that name an alias are replaced by the alias's addresses, one level deep.
ToList ExpandAliases(const ToList& toList, AliasFileReader& aliases) {
    const std::string defaultHost = ProfileSettings::ReadSetting("HostName");
    ToList expanded;
    for (const ToEntry& entry : toList) {
        if (!EqualsIgnoringAsciiCase(entry.host, defaultHost) || !aliases.LookupAlias(entry.user)) {
            expanded.Add(entry);
            continue;
        }
        while (std::optional<std::string> address = aliases.NextAddress()) {
            expanded.Add(ToEntry(*address));
        }
    }
    return expanded;
}

// The control file: destination host, sender, then the group's recipients.
std::string ControlText(const std::string& sender, const ToList& expanded, size_t leader) {
    const std::string& host = expanded.At(leader).host;
    std::string text = host + "\r\n" + sender + "\r\n";
    for (size_t j = leader; j < expanded.Count(); ++j) {
        const ToEntry& entry = expanded.At(j);
        if (j == leader || (!entry.queued && entry.host == host)) {
            text += entry.user + "@" + entry.host + "\r\n";
        }
    }
    return text;
}

void MarkQueued(ToList& expanded, size_t leader) {
    const std::string host = expanded.At(leader).host;
    for (size_t j = leader; j < expanded.Count(); ++j) {
        if (expanded.At(j).host == host) {
            expanded.At(j).queued = true;
        }
    }
}

// Creates path, which must not exist yet, and writes it whole to disk. A file that is there
// already is never overwritten: it may be an entry the transport has not taken yet.
enum class WriteStep { Created, Failed, NotCreated };
WriteStep WriteNewFile(const std::string& path, std::string_view contents) {
    File file = File::CreateExclusive(path, 0644);
    if (!file.IsOpen()) {
        return WriteStep::NotCreated;
    }
    bool written = file.WriteAll(contents.data(), contents.size()) && file.Sync() && file.Close();
    return written ? WriteStep::Created : WriteStep::Failed;
}

// Writes one entry under its lock. Whatever fails, the entry's own files and then the lock go
// again, so the transport never sees a part of an entry.
class EntryWriter {
  public:
    EntryWriter(ComposeCore& window, std::string queueDirectory)
        : m_window(window), m_queue(std::move(queueDirectory)) {}

    bool Write(int32_t n, const std::string& text, const std::string& control) {
        if (n == -1) {
            return Fail("Cannot get message sequence number");
        }
        if (!Lock(m_queue, n)) {
            return Fail("Failed to lock mail file");
        }
        const std::string textName = EntryFileName(m_queue, n, ".txt");
        const std::string controlName = EntryFileName(m_queue, n, ".wrk");
        switch (WriteNewFile(textName, text)) {
            case WriteStep::NotCreated:
                return Abandon(n, {}, "Cannot create mail file (" + Error() + ")");
            case WriteStep::Failed:
                return Abandon(n, {textName}, "Cannot write mail file");
            case WriteStep::Created:
                break;
        }
        switch (WriteNewFile(controlName, control)) {
            case WriteStep::NotCreated:
                return Abandon(n, {textName}, "Cannot create work file (" + Error() + ")");
            case WriteStep::Failed:
                return Abandon(n, {controlName, textName}, "Cannot write work file");
            case WriteStep::Created:
                break;
        }
        // Both names must be on disk before the lock goes and the entry counts as queued.
        if (!SyncDirectoryOf(controlName)) {
            return Abandon(n, {controlName, textName}, "Cannot write work file");
        }
        Unlock(m_queue, n);
        return true;
    }

  private:
    static std::string Error() { return std::to_string(LastError()); }

    bool Fail(const std::string& text) {
        m_window.GetPrompter().MessageBox(m_window.Owner(), text, "Error", BoxIcon::Stop,
                                          BoxButtons::Ok);
        return false;
    }

    bool Abandon(int32_t n, const std::vector<std::string>& created, const std::string& text) {
        for (const std::string& path : created) {
            RemoveFile(path);
        }
        Unlock(m_queue, n);
        return Fail(text);
    }

    ComposeCore& m_window;
    std::string m_queue;
};

bool QueueEntries(ComposeCore& window, const std::string& text) {
    const std::string sender =
        ProfileSettings::ReadSetting("UserName") + "@" + ProfileSettings::ReadSetting("HostName");
    AliasFileReader aliases;
    ToList expanded = ExpandAliases(window.toList, aliases);
    // An alias file we would not read must not send mail for an alias to a local user.
    if (aliases.Refused()) {
        ReportNotARegularFile(window.GetPrompter(), window.Owner(), aliases.FileName());
        return false;
    }
    // Aliases without addresses leave no one to send to: nothing would be queued, and
    // "queued" would let the text go with the window.
    if (expanded.Count() == 0) {
        return false;
    }
    for (size_t i = 0; i < expanded.Count(); ++i) {
        if (expanded.At(i).queued) {
            continue;
        }
        const std::string queue = QueueDirectory();
        if (i != 0) {
            window.sequenceNumber =
                SequenceFile::Next(QueueFileName(queue, "sequence.seq"), window.GetPrompter());
        }
        EntryWriter writer(window, queue);
        if (!writer.Write(window.sequenceNumber, text, ControlText(sender, expanded, i))) {
            return false;
        }
        MarkQueued(expanded, i);
    }
    return true;
}

}  // namespace

std::string QueueFileName(const std::string& queueDirectory, const std::string& name) {
    return WithForwardSlashes(queueDirectory + "/" + name);
}

bool Lock(const std::string& queueDirectory, int32_t n) {
    File lock = File::CreateExclusive(EntryFileName(queueDirectory, n, ".lck"));
    return lock.IsOpen();
}

bool Lock(int32_t n) {
    return Lock(QueueDirectory(), n);
}

void Unlock(const std::string& queueDirectory, int32_t n) {
    RemoveFile(EntryFileName(queueDirectory, n, ".lck"));
}

void Unlock(int32_t n) {
    Unlock(QueueDirectory(), n);
}

bool QueueMessage(ComposeCore& window, std::time_t now) {
    TextBuffer& text = window.Text();
    const size_t selectionStart = text.SelectionStart();
    const size_t selectionEnd = text.SelectionEnd();

    window.sequenceNumber =
        SequenceFile::Next(QueueFileName(QueueDirectory(), "sequence.seq"), window.GetPrompter());
    const size_t headerLength = HeaderComposer::InsertHeader(window, now);
    if (QueueEntries(window, text.Text())) {
        return true;
    }
    // The text goes back to what the user typed, so that a retry does not add a second block.
    text.SetSelection(0, headerLength);
    text.Insert({});
    text.SetSelection(selectionStart, selectionEnd);
    return false;
}

}  // namespace tolva::QueueWriter
