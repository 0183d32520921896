#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_access.h"
#include "foundation/file_calls.h"
#include "foundation/folder_removal.h"
#include "foundation/held_objects.h"
#include "foundation/run_log.h"
#include "shell/program_state.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"
#include "support/unix_link.h"

TEST(HeldObjectDecisions, FinalPathIsTheIntendedPathOnlyWhenEveryComponentIs)
{
    struct Case {
        const wchar_t* finalPath;
        const wchar_t* intended;
        bool same;
    } cases[] = {
        {L"\\\\?\\C:\\Program Files\\Lumivane\\Help", L"C:\\Program Files\\Lumivane\\Help", true},
        {L"\\\\?\\C:\\Program Files\\Lumivane\\Help", L"c:\\program files\\lumivane\\help\\", true},
        {L"\\\\?\\C:\\Program Files\\Lumivane\\Help", L"C:/Program Files//Lumivane\\Help", true},
        {L"\\\\?\\C:\\A", L"\\\\?\\C:\\A", true},
        {L"\\\\?\\C:\\", L"C:\\", true},
        {L"\\\\?\\UNC\\server\\share\\Lumivane", L"\\\\server\\share\\Lumivane", true},
        // A link in the middle, at the end, another drive, another share.
        {L"\\\\?\\C:\\Users\\Victim\\Help", L"C:\\Program Files\\Lumivane\\Help", false},
        {L"\\\\?\\C:\\Program Files\\Lumivane\\Victim", L"C:\\Program Files\\Lumivane\\Help", false},
        {L"\\\\?\\D:\\Program Files\\Lumivane", L"C:\\Program Files\\Lumivane", false},
        {L"\\\\?\\UNC\\other\\share\\Lumivane", L"\\\\server\\share\\Lumivane", false},
        // Prefixes of each other are different paths.
        {L"\\\\?\\C:\\Lumivane", L"C:\\Lumivane\\Help", false},
        {L"\\\\?\\C:\\Lumivane Old", L"C:\\Lumivane", false},
        // A short name is another spelling, not the same path; the
        // folders compared are given in their long forms.
        {L"\\\\?\\C:\\Program Files", L"C:\\PROGRA~1", false},
        {L"", L"C:\\Lumivane", false},
        {L"\\\\?\\C:\\Logs\\setup.log", L"", false},
        {L"", L"", false},
        // The intended path read as Windows reads a name it opens: "." and
        // "..", trailing dots and spaces, the "\\.\" prefix.
        {L"\\\\?\\C:\\Logs\\setup.log", L"C:\\Logs\\\\.\\setup.log", true},
        {L"\\\\?\\C:\\Logs\\setup.log", L"C:\\Logs\\Old\\..\\setup.log", true},
        {L"\\\\?\\C:\\Logs\\setup.log", L"C:\\..\\Logs\\setup.log", true},
        {L"\\\\?\\C:\\Logs\\setup.log", L"C:\\Logs. \\setup.log..", true},
        {L"\\\\?\\C:\\Logs\\setup.log", L"\\\\.\\C:\\Logs\\setup.log", true},
        {L"\\\\?\\UNC\\server\\share\\setup.log", L"\\\\server\\share\\..\\setup.log", true},
        {L"\\\\?\\C:\\Logs\\setup.log", L"C:\\Logs\\Old\\setup.log\\..", false},
        {L"\\\\?\\C:\\Logs\\setup.log", L"C:\\Logs\\...\\setup.log", false},
        {L"C:\\Logs\\setup.log", L"C:\\Logs\\setup.log", true},
        {L"\\\\?\\C:\\Logs\\setup.log", L"c:\\logs\\SETUP.LOG", true},
        {L"\\\\?\\C:\\\xC9t\xE9\\setup.log", L"C:\\\xE9T\xC9\\setup.log", true},  // É and é
        {L"\\\\?\\UNC\\server\\share\\setup.log", L"\\\\server\\share\\setup.log", true},
        {L"", L"C:\\Logs\\setup.log", false},
        {L"\\\\?\\C:\\Users\\victim\\notes.txt", L"C:\\Logs\\setup.log", false},
        {L"\\\\?\\C:\\Logs\\Elsewhere\\setup.log", L"C:\\Logs\\setup.log", false},
        {L"\\\\?\\C:\\Logs\\setup.log.bak", L"C:\\Logs\\setup.log", false},
        // A stream is another object than its file.
        {L"\\\\?\\C:\\Logs\\setup.log", L"C:\\Logs\\setup.log:hidden", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.same, FinalPathIs(c.finalPath, c.intended) != 0) << "case " << (&c - cases);
}

TEST(HeldObjectDecisions, WhatARemovalDoesWithWhatItHolds)
{
    const DWORD link = FILE_ATTRIBUTE_REPARSE_POINT;
    struct Case {
        DWORD attributes;
        int matches;
        int linkData;
        HeldRemoval expected;
    } cases[] = {
        {FILE_ATTRIBUTE_NORMAL, 1, 0, RemoveHeld},
        {FILE_ATTRIBUTE_DIRECTORY, 1, 0, RemoveHeld},
        // A link opened as itself goes as itself where the system can.
        {link | FILE_ATTRIBUTE_DIRECTORY, 1, 1, RemoveLinkItself},
        {link, 1, 1, RemoveLinkItself},
        // Wine's links: seen as links, but no data: acting would reach the
        // target.
        {link | FILE_ATTRIBUTE_DIRECTORY, 1, 0, LeaveRedirected},
        // Reached through a link anywhere in the path: never touched.
        {FILE_ATTRIBUTE_NORMAL, 0, 0, LeaveRedirected},
        {FILE_ATTRIBUTE_DIRECTORY, 0, 0, LeaveRedirected},
        {link, 0, 1, LeaveRedirected},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, DecideRemoval(c.attributes, c.matches, c.linkData)) << "case " << (&c - cases);
}

TEST(HeldObjectDecisions, OnlyAPlainNameIsMadeRelativeToAHeldFolder)
{
    struct Case {
        const char* leaf;
        int plain;
    } cases[] = {
        {"Image 001.jpg", 1},
        {"readme", 1},
        {".hidden", 1},
        // A path would drop a trailing dot or space; a relative name keeps it.
        {"notes.", 0},
        {"notes ", 0},
        // Separators, streams, wildcards: not one name.
        {"Sub\\deep.txt", 0},
        {"Sub/deep.txt", 0},
        {"file.txt:hidden", 0},
        {"*.txt", 0},
        {"", 0},
        // Devices, which a path reaches wherever they stand.
        {"nul", 0},
        {"NUL.txt", 0},
        {"com1.log", 0},
        {"lpt9", 0},
        {"com0", 1},
        {"console", 1},
        // Windows drops spaces before the extension and counts the code
        // page's superscript digits: still devices.
        {"nul .txt", 0},
        {"com\xB9.log", 0},
        {"lpt\xB3", 0},
        // A control character is no part of a name.
        {"tab\there", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.plain, NewFileNameIsPlain(c.leaf)) << c.leaf;
}

// Real links, made with the host's ln (support/unix_link.h): a folder the
// user controls made a link to a victim folder whose files must stay
// byte for byte, while the run logs what it refused.
class HeldObjects : public ::testing::Test {
protected:
    HeldObjects() : scratch("held") {}

    void SetUp() override
    {
        ResetProgramState();
        scratch.MakeFile("Victim\\Lumivane.chm", "the victim's file");
        scratch.MakeFile("Victim\\Sub\\deep.txt", "deep");
        ASSERT_EQ(1, OpenRunLog(scratch.Path("run.log").c_str()));
    }

    void TearDown() override
    {
        CloseRunLog();
        EXPECT_EQ("the victim's file", scratch.ReadText("Victim\\Lumivane.chm"));
        EXPECT_EQ("deep", scratch.ReadText("Victim\\Sub\\deep.txt"));
        for (const std::string& link : links_)
            RemoveUnixLink(scratch.Path(link));
    }

    void Link(const std::string& link, const std::string& target)
    {
        RemoveUnixLink(scratch.Path(link));
        ASSERT_TRUE(MakeUnixLink(scratch.Path(link), scratch.Path(target))) << link;
        links_.push_back(link);
    }

    // A write to path refused with the layer's message.
    void ExpectWriteRefused(const std::string& path)
    {
        recorder.Clear();
        HANDLE file = CreateFileForWriting(path.c_str());
        EXPECT_EQ(nullptr, file) << path;
        CloseFile(&file);
        ASSERT_EQ(1u, recorder.Boxes().size()) << path;
        EXPECT_EQ("Could not create a file that was asked for.\n\nThe file is called " + path,
                  recorder.Boxes()[0].text);
    }

    std::string Log()
    {
        CloseRunLog();
        std::string text = scratch.ReadText("run.log");
        OpenRunLog(scratch.Path("run.log").c_str());
        return text;
    }

    ScratchFolder scratch;
    MessageRecorder recorder;
    std::vector<std::string> links_;
};

// A repair writing Help\Lumivane.chm through Help made a link, whether the
// file behind it exists or would be new: refused with the layer's message,
// nothing written or left behind, the final path in the log.
TEST_F(HeldObjects, AWriteThroughALinkInAnyComponentIsRefused)
{
    scratch.MakeFolder("Lumivane");
    ASSERT_NO_FATAL_FAILURE(Link("Lumivane\\Help", "Victim"));
    for (const char* name : {"Lumivane.chm", "New.txt", "Sub\\deep.txt"}) {
        const std::string path = scratch.Path("Lumivane\\Help\\" + std::string(name));
        ExpectWriteRefused(path);
        EXPECT_NE(std::string::npos, Log().find("Refused to write through a link: " + path + ": it leads to "))
            << Log();
    }
    EXPECT_FALSE(scratch.Exists("Victim\\New.txt"));

    // Folders are not made behind it either, at any depth.
    char folder[MAX_PATH];
    lstrcpynA(folder, scratch.Path("Lumivane\\Help\\Made\\Deeper").c_str(), MAX_PATH);
    EXPECT_EQ(0, CreateFolderPath(folder, FolderPath));
    EXPECT_FALSE(scratch.Exists("Victim\\Made"));
}

// A folder is made in its checked parent: never behind a link, never over
// anything already there, a link included.
TEST_F(HeldObjects, AFolderIsMadeOnlyInTheParentMeant)
{
    scratch.MakeFolder("Lumivane\\There");
    ASSERT_NO_FATAL_FAILURE(Link("Lumivane\\Help", "Victim"));
    struct Case {
        std::string path;
        int made;
        DWORD error;
    } cases[] = {
        {scratch.Path("Lumivane\\New"), 1, 0},
        {scratch.Path("Lumivane\\There"), 0, ERROR_ALREADY_EXISTS},
        {scratch.Path("Lumivane\\Help"), 0, ERROR_ALREADY_EXISTS},
        {scratch.Path("Lumivane\\Help\\Made"), 0, ERROR_ACCESS_DENIED},
        {scratch.Path("Lumivane\\Missing\\Made"), 0, ERROR_PATH_NOT_FOUND},
        {scratch.Path("").substr(0, 2), 0, ERROR_ALREADY_EXISTS},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.made, MakeCheckedFolder(c.path.c_str(), nullptr)) << c.path;
        EXPECT_EQ(c.error, GetLastError()) << c.path;
    }
    EXPECT_TRUE(scratch.IsFolder("Lumivane\\New"));
    EXPECT_FALSE(scratch.Exists("Victim\\Made"));
}

// A copy holds the folder it writes in and makes new files relative to it:
// a new file is made there and told to the watcher; a name already taken (a
// planted link, which Wine would follow, or a file to replace) or not plain
// goes the checked way by path; a folder reached through a link is not held.
TEST_F(HeldObjects, NewFilesInAHeldFolderAreMadeThereAndTakenNamesAreChecked)
{
    static std::vector<std::string> created;
    created.clear();
    FileLayerWatch.Created = [](const char* path, PathKind) { created.push_back(path); };
    scratch.MakeFile("Lumivane\\Data\\Old.txt", "an older file, longer than the new one");
    ASSERT_NO_FATAL_FAILURE(Link("Lumivane\\Data\\Planted.txt", "Victim\\Lumivane.chm"));
    ASSERT_NO_FATAL_FAILURE(Link("Lumivane\\Help", "Victim"));
    const std::string folder = scratch.Path("Lumivane\\Data\\");
    ASSERT_EQ(1, HoldFolderForNewFiles((folder + "New.txt").c_str()));
    struct Case {
        const char* name;
        const char* onDisk;  // null: refused
    } cases[] = {
        {"New.txt", "New.txt"},
        {"Old.txt", "Old.txt"},
        {"Trail.", "Trail"},
        {"Planted.txt", nullptr},
    };
    for (const Case& c : cases) {
        recorder.Clear();
        HANDLE file = CreateFileForWriting((folder + c.name).c_str());
        EXPECT_EQ(c.onDisk != nullptr, file != nullptr) << c.name;
        if (file)
            EXPECT_EQ(1, WriteToFile(file, "new", 3)) << c.name;
        CloseFile(&file);
        if (c.onDisk)
            EXPECT_EQ("new", scratch.ReadText("Lumivane\\Data\\" + std::string(c.onDisk))) << c.name;
        EXPECT_EQ(c.onDisk ? 0u : 1u, recorder.Boxes().size()) << c.name;
    }
    EXPECT_NE(std::string::npos, Log().find("Refused to write through a link: " + folder + "Planted.txt"));
    const std::vector<std::string> made = {folder + "New.txt", folder + "Trail."};
    EXPECT_EQ(made, created);

    EXPECT_EQ(0, HoldFolderForNewFiles(scratch.Path("Lumivane\\Help\\New.txt").c_str()));
    HANDLE file = CreateFileForWriting(scratch.Path("Lumivane\\Help\\New.txt").c_str());
    EXPECT_EQ(nullptr, file);
    CloseFile(&file);
    EXPECT_FALSE(scratch.Exists("Victim\\New.txt"));
    ReleaseFolderForNewFiles();
    FileLayerWatch.Created = nullptr;
}

// Where the system cannot say which object a handle holds (here it has no
// NtQueryObject, so neither the name it keeps nor the final-path stand-in
// for systems without GetFinalPathNameByHandleW answers), the layer
// writes, makes and removes nothing, as for a path through a link.
TEST_F(HeldObjects, WithoutAFinalPathNothingIsWrittenMadeOrRemoved)
{
    scratch.MakeFile("Mine\\file.txt", "mine");
    scratch.MakeFile("Mine\\Tree\\inside.txt", "inside");
    const int wasAsOnXp = ResolveLayerCalls(1);
    LayerCalls()->NtQueryObject = nullptr;
    ExpectWriteRefused(scratch.Path("Mine\\new.txt"));
    ExpectWriteRefused(scratch.Path("Mine\\file.txt"));
    char folder[MAX_PATH];
    lstrcpynA(folder, scratch.Path("Mine\\Made").c_str(), MAX_PATH);
    EXPECT_EQ(0, CreateFolderPath(folder, FolderPath));
    EXPECT_EQ(0, DeleteCheckedObject(scratch.Path("Mine\\file.txt").c_str(), HeldFile));
    EXPECT_EQ(0, DeleteFolderTree(scratch.Path("Mine\\Tree").c_str()));
    ResolveLayerCalls(wasAsOnXp);

    EXPECT_FALSE(scratch.Exists("Mine\\new.txt"));
    EXPECT_FALSE(scratch.Exists("Mine\\Made"));
    EXPECT_EQ("mine", scratch.ReadText("Mine\\file.txt"));
    EXPECT_EQ("inside", scratch.ReadText("Mine\\Tree\\inside.txt"));
}

TEST_F(HeldObjects, AWriteToTheObjectMeantStillReplacesItsContent)
{
    scratch.MakeFile("Lumivane\\Help\\Lumivane.chm", "an older help file, longer than the new one");
    const std::string path = scratch.Path("Lumivane\\Help\\Lumivane.chm");
    HANDLE file = CreateFileForWriting(path.c_str());
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(1, WriteToFile(file, "new", 3));
    CloseFile(&file);
    EXPECT_EQ("new", scratch.ReadText("Lumivane\\Help\\Lumivane.chm"));
    EXPECT_TRUE(recorder.Boxes().empty());
}

// Deletions by full path: each kind takes only what it may, and a path
// reached through a link is left with the link.
TEST_F(HeldObjects, ACheckedDeletionTakesOnlyTheObjectMeant)
{
    scratch.MakeFile("Mine\\file.txt", "mine");
    scratch.MakeFile("Mine\\readonly.txt", "kept", true);
    scratch.MakeFile("Mine\\readonly too.txt", "goes", true);
    scratch.MakeFile("Mine\\Full\\inside.txt", "inside");
    scratch.MakeFolder("Mine\\Empty");
    ASSERT_NO_FATAL_FAILURE(Link("Mine\\Group", "Victim"));
    struct Case {
        const char* path;
        HeldKind kind;
        bool gone;
        DWORD error;
    } cases[] = {
        {"Mine\\Group\\Lumivane.chm", HeldFile, false, ERROR_ACCESS_DENIED},
        {"Mine\\Group\\Sub", HeldFolder, false, ERROR_ACCESS_DENIED},
        {"Mine\\missing.txt", HeldFile, false, ERROR_FILE_NOT_FOUND},
        {"Mine\\Missing\\x.txt", HeldFile, false, ERROR_PATH_NOT_FOUND},
        {"Mine\\file.txt", HeldFolder, false, ERROR_DIRECTORY},
        {"Mine\\file.txt", HeldLink, false, ERROR_ACCESS_DENIED},
        {"Mine\\Empty", HeldFile, false, ERROR_ACCESS_DENIED},
        {"Mine\\Full", HeldFolder, false, ERROR_DIR_NOT_EMPTY},
        {"Mine\\readonly.txt", HeldFile, false, ERROR_ACCESS_DENIED},
        {"Mine\\Group\\Lumivane.chm", HeldFileEvenReadOnly, false, ERROR_ACCESS_DENIED},
        {"Mine\\Empty", HeldFileEvenReadOnly, false, ERROR_ACCESS_DENIED},
        {"Mine\\readonly too.txt", HeldFileEvenReadOnly, true, 0},
        {"Mine\\file.txt", HeldFile, true, 0},
        {"Mine\\Empty", HeldFolder, true, 0},
    };
    for (const Case& c : cases) {
        const bool existed = scratch.Exists(c.path);
        SetLastError(0);
        EXPECT_EQ(c.gone, DeleteCheckedObject(scratch.Path(c.path).c_str(), c.kind) != 0) << c.path;
        EXPECT_EQ(c.error, GetLastError()) << c.path;
        EXPECT_EQ(existed && !c.gone, scratch.Exists(c.path)) << c.path;
    }
    const std::string left = scratch.Path("Mine\\Group\\Lumivane.chm");
    EXPECT_NE(std::string::npos, Log().find("Not removed through a link: " + left + ": it leads to "));
    SetFileAttributesA(scratch.Path("Mine\\readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The per-user data folder's tree with the maker folder above it made a
// link: nothing behind it goes, and nothing says it was removed.
TEST_F(HeldObjects, ATreeReachedThroughALinkIsLeftWhole)
{
    scratch.MakeFile("Victim\\Lumivane\\Settings.ini", "settings");
    ASSERT_NO_FATAL_FAILURE(Link("Corvexa", "Victim"));
    const std::string tree = scratch.Path("Corvexa\\Lumivane");
    EXPECT_EQ(0, DeleteFolderTree(tree.c_str()));
    EXPECT_EQ(0, DeleteFolderIfPresent((tree + "\\").c_str()));
    EXPECT_EQ("settings", scratch.ReadText("Victim\\Lumivane\\Settings.ini"));
    EXPECT_NE(std::string::npos, Log().find("Not removed through a link: " + tree + ": it leads to ")) << Log();
}

// The race the walk is built for: a subfolder swapped for a link (by a
// process beyond Windows' share modes) after the walk has listed its
// folder and while it deletes the files before it, and a folder swapped
// while the walk is inside it. The walk never follows the swap.
TEST_F(HeldObjects, ASubfolderSwappedForALinkMidWalkIsNeverFollowed)
{
    struct Case {
        const char* watch;    // the folder whose emptying starts the swap
        const char* subject;  // what is swapped for a link
    } cases[] = {
        {"Data", "Data\\zz Swapped"},
        {"Data\\zz Swapped", "Data\\zz Swapped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        for (int i = 0; i < 300; i++) {
            char name[32];
            snprintf(name, sizeof name, "Data\\file %03d.txt", i);
            scratch.MakeFile(name, "data");
            snprintf(name, sizeof name, "Data\\zz Swapped\\inner %03d.txt", i);
            scratch.MakeFile(name, "inner");
        }
        LinkRace race;
        race.watch = scratch.Path(c.watch);
        race.count = 40;
        race.subject = scratch.Path(c.subject);
        race.stash = scratch.Path("Stash");
        race.target = scratch.Path("Victim");
        race.statusFile = scratch.Path("race.txt");
        ASSERT_TRUE(StartLinkRace(race));
        links_.push_back(c.subject);

        DeleteFolderTree(scratch.Path("Data").c_str());

        const std::string outcome = LinkRaceOutcome(race, 5000);
        EXPECT_EQ("swapped", outcome) << "the race did not happen, so it proves nothing";
        EXPECT_EQ("the victim's file", scratch.ReadText("Victim\\Lumivane.chm"));
        EXPECT_EQ("deep", scratch.ReadText("Victim\\Sub\\deep.txt"));
        EXPECT_FALSE(scratch.Exists("Data\\file 000.txt"));
        EXPECT_NE(std::string::npos, Log().find("Not removed through a link: ")) << Log();
        RemoveUnixLink(race.subject);
        DeleteFolderTree(scratch.Path("Data").c_str());
        DeleteFolderTree(scratch.Path("Stash").c_str());
    }
}

TEST_F(HeldObjects, AHeldFileIsRenamedItselfAndReplacesOnlyWhenAllowed)
{
    scratch.MakeFile("Mine\\moved.txt", "moved");
    scratch.MakeFile("Mine\\there.txt", "there");
    HANDLE file = OpenCheckedObject(scratch.Path("Mine\\moved.txt").c_str(), DELETE, FILE_SHARE_READ,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(0, RenameHeldObject(file, scratch.Path("Mine\\there.txt").c_str(), 0));
    EXPECT_EQ(1, RenameHeldObject(file, scratch.Path("Mine\\aside.txt").c_str(), 0));
    EXPECT_EQ(1, RenameHeldObject(file, scratch.Path("Mine\\there.txt").c_str(), 1));
    CloseHandle(file);
    EXPECT_EQ("moved", scratch.ReadText("Mine\\there.txt"));
    EXPECT_FALSE(scratch.Exists("Mine\\moved.txt"));
    EXPECT_FALSE(scratch.Exists("Mine\\aside.txt"));
}

// The uninstaller moved aside under a name someone made a link to a file
// of theirs: the move is refused and the file behind it stays (the
// fixture checks it byte for byte).
TEST_F(HeldObjects, AFileIsNeverMovedOntoALink)
{
    scratch.MakeFile("Mine\\Uninstall.exe", "the uninstaller");
    ASSERT_NO_FATAL_FAILURE(Link("Mine\\Uninstall.exe.first", "Victim\\Lumivane.chm"));
    HANDLE file = OpenCheckedObject(scratch.Path("Mine\\Uninstall.exe").c_str(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0,
                                    nullptr);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(0, RenameHeldObject(file, scratch.Path("Mine\\Uninstall.exe.first").c_str(), 0));
    CloseHandle(file);
    EXPECT_EQ("the uninstaller", scratch.ReadText("Mine\\Uninstall.exe"));
}

// A folder held for listing: only a plain folder at the path meant, which
// a Windows program cannot rename while it is held; held with the right
// to delete, it goes through the handle once empty.
TEST_F(HeldObjects, AFolderIsHeldOnlyAsItselfAndCannotBeRenamedMeanwhile)
{
    scratch.MakeFile("Mine\\file.txt", "mine");
    scratch.MakeFolder("Mine\\Empty");
    ASSERT_NO_FATAL_FAILURE(Link("Mine\\Group", "Victim"));
    struct Case {
        const char* path;
        DWORD error;  // 0: held
    } cases[] = {
        {"Mine", 0},
        {"Mine\\file.txt", ERROR_DIRECTORY},
        {"Mine\\Group", ERROR_ACCESS_DENIED},
        {"Mine\\Group\\Sub", ERROR_ACCESS_DENIED},
        {"Mine\\Missing", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SetLastError(0);
        HANDLE held = HoldCheckedFolder(scratch.Path(c.path).c_str(), 0);
        EXPECT_EQ(c.error == 0, held != nullptr);
        if (!held) {
            EXPECT_EQ(c.error, GetLastError());
            continue;
        }
        EXPECT_FALSE(MoveFileA(scratch.Path(c.path).c_str(), scratch.Path("Renamed").c_str()));
        CloseHandle(held);
        EXPECT_TRUE(scratch.IsFolder(c.path));
    }
    HANDLE empty = HoldCheckedFolder(scratch.Path("Mine\\Empty").c_str(), 1);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(1, DeleteHeldObject(empty));
    CloseHandle(empty);
    EXPECT_FALSE(scratch.Exists("Mine\\Empty"));
}

// The relaunch's copy is made by name, so only into the folder held and
// never over anything there, a link to someone's file included.
TEST_F(HeldObjects, ACopyIsMadeNewAndOnlyInTheFolderHeld)
{
    scratch.MakeFile("Source.exe", "the program");
    scratch.MakeFile("Copies\\there.exe", "there before");
    ASSERT_NO_FATAL_FAILURE(Link("Copies\\link.exe", "Victim\\Lumivane.chm"));
    ASSERT_NO_FATAL_FAILURE(Link("Copies\\Group", "Victim"));
    HANDLE held = HoldCheckedFolder(scratch.Path("Copies").c_str(), 0);
    ASSERT_NE(nullptr, held);
    struct Case {
        const char* to;
        int copied;
        DWORD error;
    } cases[] = {
        {"Copies\\there.exe", 0, ERROR_FILE_EXISTS},
        {"Copies\\link.exe", 0, ERROR_FILE_EXISTS},
        {"Copies\\Group\\new.exe", 0, ERROR_ACCESS_DENIED},
        {"Elsewhere.exe", 0, ERROR_ACCESS_DENIED},
        {"Copies\\new.exe", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        SetLastError(0);
        EXPECT_EQ(c.copied, CopyToNewFile(scratch.Path("Source.exe").c_str(), held, scratch.Path(c.to).c_str()));
        if (!c.copied)
            EXPECT_EQ(c.error, GetLastError());
    }
    CloseHandle(held);
    EXPECT_EQ("there before", scratch.ReadText("Copies\\there.exe"));
    EXPECT_EQ("the program", scratch.ReadText("Copies\\new.exe"));
    EXPECT_FALSE(scratch.Exists("Victim\\new.exe"));
    EXPECT_FALSE(scratch.Exists("Elsewhere.exe"));
}

// The one folder walk, as the uninstaller's list and count of the files it
// leaves use it: every file below, a link logged as itself and never
// entered, nothing at all below a path reached through a link.
TEST_F(HeldObjects, AWalkTakesWhatIsBelowAndNeverEntersALink)
{
    scratch.MakeFile("Left\\a.txt", "four");
    scratch.MakeFile("Left\\Sub\\b.txt", "seven!!");
    scratch.MakeFolder("Left\\Empty");
    ASSERT_NO_FATAL_FAILURE(Link("Left\\Group", "Victim"));
    const std::string left = scratch.Path("Left");
    LogFilesLeft(left.c_str());
    LogFilesLeft(scratch.Path("Left\\Group").c_str());
    const std::string log = Log();
    for (const std::string& line : {left + "\\a.txt (4 bytes)", left + "\\Sub\\b.txt (7 bytes)",
                                    left + "\\Group (a link)"})
        EXPECT_NE(std::string::npos, log.find("Left in place: " + line)) << line << "\n" << log;
    EXPECT_EQ(std::string::npos, log.find("Lumivane.chm")) << log;
    EXPECT_EQ(std::string::npos, log.find("Empty")) << log;

    struct Case {
        std::string path;
        int limit;
        int count;
    } cases[] = {
        {left, 10, 3},
        {left + "\\", 10, 3},
        {left, 2, 2},
        {scratch.Path("Left\\Group"), 10, 0},
        {scratch.Path("Missing"), 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.count, CountFilesBelow(c.path.c_str(), c.limit)) << c.path << " up to " << c.limit;
}

// Wine links the desktop to the home folder: a system folder counts as
// where it resolves to, and paths below it check against that form.
TEST_F(HeldObjects, ASystemFolderIsTakenWhereItResolves)
{
    ASSERT_NO_FATAL_FAILURE(Link("Desktop", "Victim"));
    char resolved[MAX_PATH];
    EXPECT_EQ(1, ResolveSystemFolder(scratch.Path("Desktop").c_str(), resolved));
    char expected[MAX_PATH];
    EXPECT_EQ(1, ResolveSystemFolder(scratch.Path("Victim").c_str(), expected));
    EXPECT_STREQ(expected, resolved);
    EXPECT_EQ(scratch.Path("Victim"), std::string(expected));
    EXPECT_EQ(0, ResolveSystemFolder(scratch.Path("Missing").c_str(), resolved));
    EXPECT_EQ(scratch.Path("Missing"), std::string(resolved));
}
