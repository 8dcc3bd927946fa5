// SPDX-License-Identifier: GPL-3.0-or-later
// Every save that cannot be done says why: a file another program renamed or deleted, a
// read-only file or file system, any other refusal with the system's reason. Nothing is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "mailstore/MailFile.h"

using namespace tolva;

namespace {

// Two messages with LF line ends; a failed in-place save must leave the file exactly this text.
const std::string kMbox =
    "From a@b Mon Jan  1 00:00:00 2024\nSubject: one\n\nfirst\n\n"
    "From c@d Mon Jan  1 00:00:01 2024\nSubject: two\n\nsecond\n";

// Makes a file immutable (chattr +i) for the life of the object, where the file system can.
class Immutable {
  public:
    // The constructor tries to set the flag and keeps whether that worked. The destructor clears
    // the flag only if it was set here.
    explicit Immutable(const std::string& path) : m_path(path) { m_set = SetFlag(true); }
    ~Immutable() {
        if (m_set) {
            SetFlag(false);
        }
    }
    bool IsSet() const { return m_set; }

  private:
    // Reads the current flags and writes them back with only the immutable bit changed, so other
    // attributes stay. Returns false if the open, the read or the write fails, and setting the bit
    // usually needs root.
    bool SetFlag(bool on) {
        const int fd = ::open(m_path.c_str(), O_RDONLY);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
    std::string m_path;
    bool m_set = false;
};

// A folder mounted read-only on itself for the life of the object, where we may mount.
class ReadOnlyMount {
  public:
    explicit ReadOnlyMount(const std::string& folder) : m_folder(folder) {
        // A bind mount is made first and then remounted with MS_RDONLY, because Linux ignores a
        // read-only flag on the first bind call. If the remount fails, the bind is detached again,
        // so no writable mount is left over the folder.
        m_mounted = ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (m_mounted && ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                 nullptr) != 0) {
            ::umount2(folder.c_str(), MNT_DETACH);
            m_mounted = false;
        }
    }
    ~ReadOnlyMount() {
        if (m_mounted) {
            ::umount2(m_folder.c_str(), MNT_DETACH);
        }
    }
    bool IsMounted() const { return m_mounted; }

  private:
    std::string m_folder;
    bool m_mounted = false;
};

}  // namespace

// Each case opens a fresh two-message file and marks the first message deleted, so the document
// has changes to save. It then does the outside change and saves in place (empty target) or with
// Save As.
TEST(SaveFailure, EachReasonIsSaidAndNothingIsWritten) {
    struct Case {
        const char* name;
        // Does to the open file what another program or the system does; answers false (and
        // says why) where this machine cannot.
        std::function<bool(const TempDir& dir, const std::string& path, std::string& skip)> act;
        bool saveAs;  // to a file in the same folder
        SaveResult::Status status;
        // Only the first FILE is replaced, by the path the box is expected to name.
        std::string expectedText;  // with FILE for the path the box names
    };
    // Held outside the cases, so the lambdas can keep the flag or the mount alive through the
    // save; both are reset at the end of each iteration.
    std::unique_ptr<Immutable> immutable;
    std::unique_ptr<ReadOnlyMount> readOnly;
    const Case cases[] = {
        {.name = "deleted by another program",
         .act = [](const TempDir&, const std::string& path,
                   std::string&) { return ::unlink(path.c_str()) == 0; },
         .saveAs = false,
         .status = SaveResult::Status::Gone,
         .expectedText = "FILE no longer exists: Save As to keep your changes"},
        {.name = "renamed by another program",
         .act =
             [](const TempDir& dir, const std::string& path, std::string&) {
                 // A rename within the same folder leaves nothing at the opened path.
                 return std::rename(path.c_str(), dir.File("old").c_str()) == 0;
             },
         .saveAs = false,
         .status = SaveResult::Status::Gone,
         .expectedText = "FILE no longer exists: Save As to keep your changes"},
        {.name = "Save As of a deleted file",
         .act = [](const TempDir&, const std::string& path,
                   std::string&) { return ::unlink(path.c_str()) == 0; },
         .saveAs = true,
         .status = SaveResult::Status::Gone,
         .expectedText = "FILE no longer exists: its messages cannot be read to save them"},
        {.name = "immutable file",
         .act =
             [&](const TempDir&, const std::string& path, std::string& skip) {
                 immutable = std::make_unique<Immutable>(path);
                 skip = "chattr +i is not possible here";
                 // False when the flag could not be set here, and the loop then skips the case,
                 // printing skip.
                 return immutable->IsSet();
             },
         .saveAs = false,
         .status = SaveResult::Status::CannotOpen,
         .expectedText = "FILE is read-only (Operation not permitted)"},
        {.name = "read-only file system",
         .act =
             [&](const TempDir& dir, const std::string&, std::string& skip) {
                 // The whole temp folder becomes read-only, so writing the file in place is
                 // refused by the file system.
                 readOnly = std::make_unique<ReadOnlyMount>(dir.Path());
                 skip = "no read-only bind mount possible here";
                 return readOnly->IsMounted();
             },
         .saveAs = false,
         .status = SaveResult::Status::CannotOpen,
         .expectedText = "FILE is read-only (Read-only file system)"},
        {.name = "Save As into a folder that is not there",
         .act = [](const TempDir&, const std::string&, std::string&) { return true; },
         .saveAs = true,
         .status = SaveResult::Status::CannotOpen,
         .expectedText = "Cannot write FILE (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Write("inbox", kMbox);
        MailFile doc;
        ASSERT_TRUE(doc.Open(path));
        doc.MarkDeleted(0);
        std::string skip;
        // A case this machine cannot set up is printed and skipped, not failed.
        if (!c.act(dir, path, skip)) {
            std::printf("skipped \"%s\": %s\n", c.name, skip.c_str());
            continue;
        }
        // In-place saves pass an empty target. A Save As whose source is gone writes to "copy"
        // beside it, and the other Save As writes into the folder "missing", which does not exist.
        const std::string target = !c.saveAs ? std::string()
                                   : c.status == SaveResult::Status::Gone
                                       ? dir.File("copy")
                                       : dir.File("missing/copy");
        const SaveResult result = doc.Save(target);
        EXPECT_EQ(result.status, c.status);
        std::string text = c.expectedText;
        // The box names the target only for a Save As that could not write it. In every other case
        // it names the source path, which is the file that is gone or refused.
        text.replace(text.find("FILE"), 4,
                     c.saveAs && c.status != SaveResult::Status::Gone ? target : path);
        ScriptedPrompter prompter;
        ReportSave(prompter, result);
        ASSERT_EQ(prompter.boxes.size(), 1u);
        EXPECT_EQ(prompter.boxes[0].text, text);
        EXPECT_EQ(prompter.boxes[0].icon, BoxIcon::Stop);
        // The status bar says it too.
        EXPECT_NE(SaveStatusText(result).find(text), std::string::npos) << SaveStatusText(result);
        // Nothing was written and the user's marks stay for another try.
        EXPECT_TRUE(doc.IsModified());
        EXPECT_TRUE(doc.MessageAt(0).isDeleted);
        // A file to compare exists only for an in-place CannotOpen; the deleted and renamed cases
        // left nothing at path.
        if (c.status == SaveResult::Status::CannotOpen && !c.saveAs) {
            EXPECT_EQ(TempDir::Read(path), kMbox);
        }
        // No case may create "copy", not even the Save As that was aimed at it.
        EXPECT_FALSE(FileExists(dir.File("copy")));
        // The mount and the flag are removed before dir goes out of scope at the end of the
        // iteration, so the folder can still be deleted.
        readOnly.reset();
        immutable.reset();
    }
}
