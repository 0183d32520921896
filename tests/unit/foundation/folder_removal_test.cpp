#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/folder_removal.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"
#include "support/unix_link.h"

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

// Links are made with the host's ln (support/unix_link.h): Wine shows a Unix
// symbolic link to a folder as a reparse point with the folder attribute. A
// system that reads a link's own reparse data (Windows) removes the link
// itself with RemoveDirectoryA. Wine 8 has no such data for its links, and
// its RemoveDirectoryA and DeleteFileA on a link's path act on the target:
// RemoveDirectoryA removes an empty target folder and leaves the link, and
// refuses a full one. The removals then leave the link where it is; either
// way nothing behind a link is touched. (Wine 8 shows a link to a file as an
// ordinary file, so such links cannot be told apart there.)
class FolderRemovalLinks : public FolderRemoval {
protected:
    void SetUp() override
    {
        scratch.MakeFile("Outside\\keep.txt", "keep");
        scratch.MakeFile("Outside\\Sub\\deep.txt", "deep");
        scratch.MakeFolder("Outside\\Empty");
    }

    // Wine cannot remove its links through Windows calls; the host's rm
    // does, dangling ones too, before the scratch folder goes.
    void TearDown() override
    {
        for (const std::string& link : links_)
            RemoveUnixLink(scratch.Path(link));
        FolderRemoval::TearDown();
    }

    void Link(const std::string& link, const std::string& target)
    {
        // A link an interrupted run left there (unseen when it dangles).
        RemoveUnixLink(scratch.Path(link));
        ASSERT_TRUE(MakeUnixLink(scratch.Path(link), scratch.Path(target))) << link;
        links_.push_back(link);
        removable_ = SystemReadsLinkData(scratch.Path(link));
    }

    void ExpectOutsideIntact()
    {
        EXPECT_EQ("keep", scratch.ReadText("Outside\\keep.txt"));
        EXPECT_EQ("deep", scratch.ReadText("Outside\\Sub\\deep.txt"));
        EXPECT_TRUE(scratch.IsFolder("Outside\\Empty"));
    }

    // Gone where the system removes links as such, else still a link.
    void ExpectLinkHandled(const std::string& link)
    {
        if (removable_)
            EXPECT_FALSE(scratch.Exists(link)) << link;
        else
            EXPECT_TRUE(PathIsLink(scratch.Path(link).c_str())) << link;
    }

    bool removable_ = false;
    std::vector<std::string> links_;
};

TEST_F(FolderRemovalLinks, ATreeNeverReachesBehindALink)
{
    scratch.MakeFile("T\\a.txt", "a");
    scratch.MakeFile("T\\Sub\\b.txt", "b");
    ASSERT_NO_FATAL_FAILURE(Link("T\\FolderLink", "Outside"));
    ASSERT_NO_FATAL_FAILURE(Link("T\\EmptyLink", "Outside\\Empty"));
    ASSERT_NO_FATAL_FAILURE(Link("T\\Sub\\DeepLink", "Outside\\Sub"));
    EXPECT_TRUE(PathIsLink(scratch.Path("T\\FolderLink").c_str()));
    EXPECT_FALSE(PathIsLink(scratch.Path("T\\Sub").c_str()));
    EXPECT_FALSE(PathIsLink(scratch.Path("T\\Missing").c_str()));

    EXPECT_EQ(removable_, DeleteFolderTree(scratch.Path("T").c_str()) != 0);

    ExpectOutsideIntact();
    EXPECT_FALSE(scratch.Exists("T\\a.txt"));
    EXPECT_FALSE(scratch.Exists("T\\Sub\\b.txt"));
    for (const char* link : {"T\\FolderLink", "T\\EmptyLink", "T\\Sub\\DeepLink"})
        ExpectLinkHandled(link);
    EXPECT_EQ(removable_, !scratch.Exists("T"));
}

TEST_F(FolderRemovalLinks, AFolderThatIsItselfALinkIsHandledAsTheLink)
{
    ASSERT_NO_FATAL_FAILURE(Link("Tree", "Outside"));
    ASSERT_NO_FATAL_FAILURE(Link("Present", "Outside\\Empty"));

    DeleteFolderTree(scratch.Path("Tree").c_str());
    DeleteFolderIfPresent((scratch.Path("Present") + "\\").c_str());

    ExpectOutsideIntact();
    ExpectLinkHandled("Tree");
    ExpectLinkHandled("Present");
}

// RemoveDirectoryA on a link takes the link away on Windows (and an empty
// target under Wine), so a chain that climbed through one would remove
// something the user made.
TEST_F(FolderRemovalLinks, AFolderChainStopsAtALink)
{
    scratch.MakeFolder("Elsewhere\\Lumivane\\Data");
    ASSERT_NO_FATAL_FAILURE(Link("Programs", "Elsewhere"));
    ASSERT_NO_FATAL_FAILURE(Link("Lumivane", "Outside\\Empty"));

    RemoveFolderChain(scratch.Path("Programs").c_str(), "Lumivane\\Data");
    EXPECT_FALSE(scratch.Exists("Elsewhere\\Lumivane"));
    EXPECT_TRUE(scratch.IsFolder("Elsewhere"));
    EXPECT_TRUE(PathIsLink(scratch.Path("Programs").c_str()));

    // A chain that starts at a link removes nothing at all.
    RemoveFolderChain(scratch.Path("Lumivane").c_str(), "");
    EXPECT_EQ(0, RemoveFolderUnlessLink(scratch.Path("Lumivane").c_str()));
    EXPECT_TRUE(PathIsLink(scratch.Path("Lumivane").c_str()));
    ExpectOutsideIntact();
}
