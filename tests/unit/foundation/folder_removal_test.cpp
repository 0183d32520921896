#include <gtest/gtest.h>

#include <string>

#include "foundation/folder_removal.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"

class FolderRemoval : public ::testing::Test {
protected:
    FolderRemoval() : scratch("removal") {}

    // Removals report nothing, ever.
    void TearDown() override { EXPECT_TRUE(recorder.Boxes().empty()); }

    ScratchFolder scratch;
    MessageRecorder recorder;
};

TEST_F(FolderRemoval, TreeGoesWithEverythingInIt)
{
    scratch.MakeFile("T\\a.txt", "a");
    scratch.MakeFile("T\\Sub\\b.txt", "b");
    scratch.MakeFile("T\\Sub\\Deeper\\c.txt", "c");
    scratch.MakeFolder("T\\Empty");
    EXPECT_NE(0, DeleteFolderTree(scratch.Path("T").c_str()));
    EXPECT_FALSE(scratch.Exists("T"));
}

TEST_F(FolderRemoval, WhatCannotGoStaysWithEveryFolderAboveIt)
{
    struct Case {
        const char* kept;     // the entry that stays
        const char* keptAbove;  // the folder between it and T
    } cases[] = {
        {"T\\A\\B\\readonly.txt", "T\\A\\B"},
        {"T\\A\\.hidden\\inside.txt", "T\\A\\.hidden"},
    };
    for (const Case& c : cases) {
        scratch.MakeFile("T\\A\\gone.txt", "gone");
        scratch.MakeFile("T\\C\\gone.txt", "gone");
        scratch.MakeFile(c.kept, "kept", std::string(c.kept).find("readonly") != std::string::npos);

        EXPECT_EQ(0, DeleteFolderTree(scratch.Path("T").c_str())) << c.kept;

        EXPECT_TRUE(scratch.Exists(c.kept)) << c.kept;
        EXPECT_TRUE(scratch.IsFolder(c.keptAbove)) << c.kept;
        EXPECT_FALSE(scratch.Exists("T\\A\\gone.txt")) << c.kept;
        EXPECT_FALSE(scratch.Exists("T\\C")) << c.kept;
        SetFileAttributesA(scratch.Path(c.kept).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(scratch.Path(c.kept).c_str());
    }
}

// Entries whose paths would not fit MAX_PATH are passed over, never cut.
TEST_F(FolderRemoval, TreeDeeperThanMaxPathLeavesOnlyTheDeepPart)
{
    std::string level(90, 'L');
    std::string deep = "T\\" + level + "\\" + level + "\\" + level + "\\" + level;
    scratch.MakeFile(deep + "\\deep.txt", "deep");
    scratch.MakeFile("T\\" + level + "\\shallow.txt", "shallow");
    scratch.MakeFile("T\\top.txt", "top");

    EXPECT_EQ(0, DeleteFolderTree(scratch.Path("T").c_str()));

    EXPECT_TRUE(scratch.Exists(deep + "\\deep.txt"));
    EXPECT_FALSE(scratch.Exists("T\\" + level + "\\shallow.txt"));
    EXPECT_FALSE(scratch.Exists("T\\top.txt"));
    EXPECT_EQ(0, DeleteFolderTree(scratch.Path(std::string(300, 'x')).c_str()));
}

TEST_F(FolderRemoval, DeleteFolderIfPresentTouchesOnlyAFolder)
{
    scratch.MakeFile("file.txt", "stays");
    scratch.MakeFile("Folder\\inside.txt", "goes");
    struct Case {
        std::string path;
        bool removes;
    } cases[] = {
        {scratch.Path("file.txt"), false},
        {scratch.Path("missing"), false},
        {scratch.Path("missing\\"), false},
        {scratch.Path(std::string(300, 'f')), false},
        {scratch.Path("Folder\\"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.removes, DeleteFolderIfPresent(c.path.c_str()) != 0) << c.path;
    EXPECT_EQ("stays", scratch.ReadText("file.txt"));
    EXPECT_FALSE(scratch.Exists("Folder"));
}

TEST_F(FolderRemoval, ChainRemovesEachEmptyFolderUpToTheFirstThatIsNot)
{
    scratch.MakeFile("keep.txt", "keeps the scratch folder and all above it");
    struct Case {
        const char* made;
        const char* extra;  // a file that holds part of the chain, or ""
        std::string base;
        const char* relative;
        const char* remaining;  // the deepest folder left, or "" for none
    } cases[] = {
        {"A\\B", "", scratch.Path("A\\B"), "", ""},
        {"A\\B", "", scratch.Path("A\\B") + "\\", "", ""},
        {"X\\Corvexa\\Lumivane", "", scratch.Path("X") + "\\", "Corvexa\\Lumivane", ""},
        {"X\\Corvexa\\Lumivane", "", scratch.Path("X"), "Corvexa\\Lumivane\\", ""},
        {"A\\B", "A\\other.txt", scratch.Path("A"), "B", "A"},
        {"A\\B\\C", "A\\B\\C\\file.txt", scratch.Path("A"), "B\\C", "A\\B\\C"},
    };
    for (const Case& c : cases) {
        scratch.MakeFolder(c.made);
        if (*c.extra)
            scratch.MakeFile(c.extra, "holds");

        RemoveFolderChain(c.base.c_str(), c.relative);

        std::string first = std::string(c.made).substr(0, 1);
        if (*c.remaining) {
            EXPECT_TRUE(scratch.IsFolder(c.remaining)) << c.made;
            DeleteFolderTree(scratch.Path(first).c_str());
        }
        EXPECT_FALSE(scratch.Exists(first)) << c.made << " relative " << c.relative;
        EXPECT_TRUE(scratch.Exists("keep.txt"));
    }
}

// "C:" alone names the current folder of drive C. With the process's current
// folder on another drive that is the folder remembered for C:, which
// RemoveDirectoryA would remove when empty; this bait must survive every
// chain that runs up to the drive.
TEST_F(FolderRemoval, ChainNeverAttemptsABareDrive)
{
    std::string root = scratch.Path();
    char drive[3] = {root[0], ':', 0};
    char driveVariable[4] = {'=', root[0], ':', 0};
    char savedFolder[MAX_PATH];
    char savedDriveFolder[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof savedFolder, savedFolder);
    DWORD hadDriveFolder = GetEnvironmentVariableA(driveVariable, savedDriveFolder, sizeof savedDriveFolder);

    scratch.MakeFolder("Bait");
    scratch.MakeFolder("A\\B");
    ASSERT_TRUE(SetCurrentDirectoryA(root[0] == 'Z' ? "C:\\" : "Z:\\"));
    ASSERT_TRUE(SetEnvironmentVariableA(driveVariable, scratch.Path("Bait").c_str()));
    char resolved[MAX_PATH] = "";
    GetFullPathNameA(drive, sizeof resolved, resolved, nullptr);
    ASSERT_EQ(scratch.Path("Bait") + "\\", resolved) << "the bait is what a bare drive names";

    RemoveFolderChain(scratch.Path("A\\B").c_str(), "");
    RemoveFolderChain((std::string(drive) + "\\").c_str(), "");
    RemoveFolderChain(drive, "");

    EXPECT_TRUE(scratch.IsFolder("Bait"));
    EXPECT_FALSE(scratch.Exists("A"));
    SetEnvironmentVariableA(driveVariable, hadDriveFolder ? savedDriveFolder : nullptr);
    SetCurrentDirectoryA(savedFolder);
}

// A path that would not fit is skipped whole: cutting it could name, and
// remove, a folder that was never meant.
TEST_F(FolderRemoval, ChainTooLongForMaxPathIsSkipped)
{
    scratch.MakeFolder("Empty");
    RemoveFolderChain(scratch.Path("Empty").c_str(), std::string(300, 'r').c_str());
    EXPECT_TRUE(scratch.IsFolder("Empty"));
}
