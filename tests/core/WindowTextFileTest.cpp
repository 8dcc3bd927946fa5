// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ChildProcess.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "platform/File.h"
#include "print/WindowTextFile.h"

using namespace tolva;

namespace {

// Masks with 07777 so setuid, setgid and sticky bits count too; a failed stat gives -1, which
// never equals an expected mode.
int ModeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Only the address matters: it is passed as the dialog and box owner and compared by pointer.
const int Owner = 0;

}  // namespace

// The dialog asks for a save with the text filter first and no overwrite prompt of its own. The
// explicit length 7 in the bytes case keeps the embedded NUL, which must reach the file unchanged
// like the 0xff and CR LF bytes.
TEST(WindowTextFile, SaveAsWritesExactlyTheText) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string text;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"line end", "abc\r\n"},
        {"empty", ""},
        {"bytes", std::string("a\0b\xff\xe9\r\n", 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompter prompter;
        const std::string path = dir.File(c.name);
        prompter.AnswerFile(path);
        EXPECT_TRUE(SaveWindowText(prompter, &Owner, c.text, ""));
        EXPECT_EQ(TempDir::Read(path), c.text);
        EXPECT_TRUE(prompter.boxes.empty());
        // One wait indicator per save, always balanced back to depth zero.
        EXPECT_EQ(prompter.waitCount, 1);
        EXPECT_EQ(prompter.waitDepth, 0);
        ASSERT_EQ(prompter.fileDialogs.size(), 1u);
        const FileDialogRequest& request = prompter.fileDialogs[0];
        EXPECT_TRUE(request.save);
        EXPECT_EQ(request.owner, &Owner);
        EXPECT_EQ(request.filters,
                  (std::vector<std::pair<std::string, std::string>>{{"Text Files (*.txt)", "*.txt"},
                                                                    {"All Files (*.*)", "*.*"}}));
        EXPECT_EQ(request.filterIndex, 1);
        EXPECT_TRUE(request.pathMustExist);
        EXPECT_FALSE(request.overwritePrompt);
        EXPECT_FALSE(request.fileMustExist);
        EXPECT_TRUE(request.initialDir.empty());
    }
    // A new file gets the mode the user's umask allows.
    mode_t mask = ::umask(077);
    ScriptedPrompter prompter;
    prompter.AnswerFile(dir.File("private"));
    // With umask 077 only the owner's bits survive, hence 0600; the old mask is restored before
    // the check so later tests are not affected.
    EXPECT_TRUE(SaveWindowText(prompter, &Owner, "secret", ""));
    ::umask(mask);
    EXPECT_EQ(ModeOf(dir.File("private")), 0600);
}

// The file's existing 0640 mode must survive the overwrite.
TEST(WindowTextFile, OverwriteIsAskedOnlyForNamesFromTheDialog) {
    TempDir dir;
    const std::string path = dir.Write("note.txt", "old");
    ::chmod(path.c_str(), 0640);

    ScriptedPrompter prompter;
    prompter.AnswerFile(path);
    // Cancelling the overwrite box returns false, keeps the old contents and leaves the remembered
    // name untouched.
    prompter.AnswerBox(BoxAnswer::Cancel);
    std::string remembered = "before";
    EXPECT_FALSE(SaveWindowText(prompter, &Owner, "new", "", &remembered));
    EXPECT_EQ(TempDir::Read(path), "old");
    EXPECT_EQ(remembered, "before");
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text, "File exists, overwrite?");
    EXPECT_EQ(prompter.boxes[0].caption, "Warning");
    EXPECT_EQ(prompter.boxes[0].icon, BoxIcon::Stop);
    EXPECT_EQ(prompter.boxes[0].buttons, BoxButtons::OkCancel);
    EXPECT_TRUE(prompter.boxes[0].hasOwner);

    prompter.AnswerFile(path);
    prompter.AnswerBox(BoxAnswer::Ok);
    // Confirming writes the file and sets the remembered name to the chosen path.
    EXPECT_TRUE(SaveWindowText(prompter, &Owner, "new", "", &remembered));
    EXPECT_EQ(TempDir::Read(path), "new");
    EXPECT_EQ(remembered, path);
    EXPECT_EQ(ModeOf(path), 0640);

    // Save with the remembered name: no dialog, no question, and a removed file comes back.
    ASSERT_TRUE(RemoveFile(path));
    // A passed current name skips both dialog and overwrite box, and recreates a file that was
    // deleted in the meantime.
    EXPECT_TRUE(SaveWindowText(prompter, &Owner, "again", remembered, &remembered));
    EXPECT_TRUE(SaveWindowText(prompter, &Owner, "third", remembered, &remembered));
    EXPECT_EQ(TempDir::Read(path), "third");
    // Both counts still come only from the two dialog saves above.
    EXPECT_EQ(prompter.fileDialogs.size(), 2u);
    EXPECT_EQ(prompter.boxes.size(), 2u);
}

TEST(WindowTextFile, CancelledOrFailedDialogWritesNothing) {
    ScriptedPrompter prompter;
    // Code 0 is a plain cancel and shows nothing; the nonzero code is shown in a "WARNING" box
    // with its number. Neither case shows a wait indicator or changes the remembered name.
    prompter.CancelFile(0);
    prompter.CancelFile(12290);
    std::string remembered;
    EXPECT_FALSE(SaveWindowText(prompter, &Owner, "text", "", &remembered));
    EXPECT_TRUE(prompter.boxes.empty());
    EXPECT_FALSE(SaveWindowText(prompter, &Owner, "text", "", &remembered));
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text, "GetSaveFileName returned Error #12290");
    EXPECT_EQ(prompter.boxes[0].caption, "WARNING");
    EXPECT_EQ(prompter.boxes[0].icon, BoxIcon::Stop);
    EXPECT_TRUE(remembered.empty());
    EXPECT_EQ(prompter.waitCount, 0);
}

// Each fault fires once, at write, sync or rename. The old contents survive, one "Cannot write
// file" box is shown, and the remembered name still ends equal to the path passed in.
TEST(WindowTextFile, FailedWriteKeepsTheOldFileAndTheRememberedName) {
    TempDir dir;
    const std::string path = dir.Write("keep.txt", "old text");
    for (FaultPoint point : {FaultPoint::Write, FaultPoint::Sync, FaultPoint::Rename}) {
        ScriptedPrompter prompter;
        std::string remembered;
        InjectFault(point, 1);
        EXPECT_FALSE(SaveWindowText(prompter, &Owner, "new text", path, &remembered));
        // Faults are cleared before the read-back, so the checks themselves cannot trip them.
        ClearFaults();
        EXPECT_EQ(TempDir::Read(path), "old text");
        EXPECT_EQ(remembered, path);
        ASSERT_EQ(prompter.boxes.size(), 1u);
        EXPECT_EQ(prompter.boxes[0].text, "Cannot write file");
        EXPECT_EQ(prompter.boxes[0].caption, "Error");
        EXPECT_EQ(prompter.boxes[0].icon, BoxIcon::Stop);
        EXPECT_EQ(prompter.waitDepth, 0);
    }
    // A directory that does not exist.
    ScriptedPrompter prompter;
    // A missing parent directory fails with the same single message.
    EXPECT_FALSE(SaveWindowText(prompter, &Owner, "x", dir.File("missing/x.txt")));
    EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"Cannot write file"});

    // No temporary file is left behind.
    std::vector<std::string> names;
    // After all the failed attempts only the original file may remain, so no partly written file
    // is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"keep.txt"});
}

// The link's target gets the new text while the link itself stays a symbolic link.
TEST(WindowTextFile, SavingThroughALinkReplacesItsTarget) {
    TempDir dir;
    const std::string target = dir.Write("target.txt", "old");
    const std::string link = dir.File("link.txt");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ScriptedPrompter prompter;
    EXPECT_TRUE(SaveWindowText(prompter, &Owner, "new", link));
    EXPECT_EQ(TempDir::Read(target), "new");
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

namespace {

// Reads the raw access ACL attribute, up to 1024 bytes; a missing attribute or any error gives an
// empty string, so comparisons are byte for byte.
std::string AccessAcl(const std::string& path) {
    char acl[1024];
    const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    return size < 0 ? std::string() : std::string(acl, static_cast<size_t>(size));
}

}  // namespace

// Needs root for chown. The file gets a second hard link, a foreign owner, group 8, mode 0660 and
// extra ACL entries, and each case checks that all of these survive a save.
TEST(WindowTextFile, SavingOverAFileKeepsItsGroupAclAndOtherNames) {
    TempDir dir;
    const std::string path = dir.Write("notes.txt", "old");
    const std::string other = dir.File("other-name.txt");
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    ASSERT_EQ(::chown(path.c_str(), UnprivilegedUid(), 8 /* mail */), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    ASSERT_EQ(std::system(("setfacl -m u:root:r,g:root:rw '" + path + "'").c_str()), 0);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::string acl = AccessAcl(path);
    ASSERT_FALSE(acl.empty());

    struct Case {
        const char* name;
        bool asTheOwner;  // the owner, who is no member of the file's group
        bool hardLinked;
    };
    const Case cases[] = {
        {"by root", false, true},
        {"by root, one name", false, false},
        {"by the owner", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second name is removed once and never made again, so the hard-linked case must come
        // first.
        if (!c.hardLinked) {
            ::unlink(other.c_str());
        }
        // The owner makes the new file beside it; root writes over another user's file only
        // where nobody else could have put it.
        ASSERT_EQ(::chmod(dir.Path().c_str(), c.asTheOwner ? 0777 : 0755), 0);
        // The save runs in a child, so dropping root affects only that child. It exits 2 if the
        // drop fails and 1 if the save fails.
        const int code = RunInChild([&] {
            if (c.asTheOwner && !DropRootPrivileges()) {
                return 2;
            }
            ScriptedPrompter prompter;
            return SaveWindowText(prompter, &Owner, c.name, path) ? 0 : 1;
        });
        ASSERT_EQ(code, 0);
        struct stat after;
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(TempDir::Read(path), c.name);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(AccessAcl(path), acl);
        // Same inode, and the other name sees the new text, so the file was written in place
        // rather than replaced.
        if (c.hardLinked) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(TempDir::Read(other), c.name);
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            names.push_back(entry.path().filename().string());
        }
        // Any extra entry would be a file left over from the save.
        EXPECT_EQ(names.size(), c.hardLinked ? 2u : 1u);
    }
}

TEST(WindowTextFile, NamesUpToTheLongestTheFileSystemTakesCanBeSavedAndSavedAgain) {
    TempDir dir;
    // Lengths count the whole name, ".txt" included, up to 255. The second save replaces an
    // existing file, so both creating and replacing are run at each length.
    for (size_t length : {246u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string path = dir.File(std::string(length - 4, 'n') + ".txt");
        ScriptedPrompter prompter;
        EXPECT_TRUE(SaveWindowText(prompter, &Owner, "first", path));
        EXPECT_TRUE(SaveWindowText(prompter, &Owner, "second", path));
        EXPECT_EQ(TempDir::Read(path), "second");
        EXPECT_TRUE(prompter.boxes.empty());
        ::unlink(path.c_str());
    }
    // Empty once each file is unlinked, so neither save left another file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}
