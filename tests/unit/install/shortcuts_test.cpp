// Shell links under Wine, made and read back through the real shell link
// object. Most tests use the prefix's own Start-menu and desktop folders;
// those that need a folder to be missing, or a folder of a certain length,
// replace ShortcutFolderLookup (the special-folder seam of the shortcuts
// unit) with a lookup that maps the folders into a scratch tree.
#include "install/shortcuts.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "robot/robot.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "support/scratch_folder.h"

namespace {

struct ExpectedLink {
    const char* linkName;
    const char* installTarget;   // relative to the install folder, or null
    const char* const* target;   // the address texts, when installTarget is null
    const char* description;
    bool desktopCandidate;
    bool perUser;
};

const ExpectedLink ExpectedSet[] = {
    {"Lumivane Builder.lnk", "Lumivane Builder.exe", nullptr, "Lumivane Builder", true, false},
    {"Lumivane Viewer.lnk", "Lumivane Viewer.exe", nullptr, "Lumivane Viewer", true, false},
    {"Lumivane Web Site.lnk", nullptr, &ProgramTexts.WebSiteAddress, "Lumivane Web Site", false, false},
    {"Help & Support.lnk", "Help\\Lumivane.chm", nullptr, "Lumivane Help & Support", false, false},
    {"Email Technical Support.lnk", nullptr, &ProgramTexts.SupportMailTarget, "Email Technical Support",
     false, false},
    {"Latest Information.lnk", nullptr, &ProgramTexts.LatestInfoAddress, "Latest Information", false, false},
    {"Uninstall Lumivane.lnk", "Uninstall\\Uninstall.exe", nullptr, "Uninstall Lumivane", false, true},
};


bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string RealFolder(int csidl)
{
    char path[MAX_PATH];
    LookUpSpecialFolder(csidl, path);
    return path;
}

// Whether a link read back names address (a web or mail target). Windows
// gives the address back as it was set; Wine's shell link takes every
// target for a file path, so there it comes back below the current folder
// with its slashes read as folder separators.
bool NamesAddress(const std::string& stored, const std::string& address)
{
    if (stored == address)
        return true;
    std::string asPath;
    for (char c : address) {
        char next = c == '/' ? '\\' : c;
        if (!(next == '\\' && !asPath.empty() && asPath.back() == '\\'))
            asPath += next;
    }
    asPath = "\\" + asPath;
    return stored.size() > asPath.size()
           && stored.compare(stored.size() - asPath.size(), asPath.size(), asPath) == 0;
}

std::string Join(const std::string& folder, const std::string& name)
{
    return folder + "\\" + name;
}

// The folders the fake lookup hands out; empty means "not available".
std::string FakePrograms, FakeCommonPrograms, FakeDesktop, FakeCommonDesktop;

void FakeLookup(int csidl, char* path)
{
    const std::string* folder = nullptr;
    switch (csidl) {
    case CSIDL_PROGRAMS: folder = &FakePrograms; break;
    case CSIDL_COMMON_PROGRAMS: folder = &FakeCommonPrograms; break;
    case CSIDL_DESKTOPDIRECTORY: folder = &FakeDesktop; break;
    case CSIDL_COMMON_DESKTOPDIRECTORY: folder = &FakeCommonDesktop; break;
    }
    lstrcpynA(path, folder ? folder->c_str() : "", MAX_PATH);
}

class ShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ResetProgramState();
        RestoreSpecialFolderLookup();
        FakePrograms.clear();
        FakeCommonPrograms.clear();
        FakeDesktop.clear();
        FakeCommonDesktop.clear();

        // Keeps the folder walk of the group removal from climbing out of
        // the scratch tree into the prefix's own folders.
        scratch_.MakeFile("keep", "");

        std::string install = scratch_.Path("Lumivane") + "\\";
        lstrcpyA(WizardState.InstallFolder, install.c_str());
        WizardState.InstallFolderLength = (int)install.size() - 1;
        UseGroup(ProgramTexts.CompanyGroup);

        userPrograms_ = RealFolder(CSIDL_PROGRAMS);
        commonPrograms_ = RealFolder(CSIDL_COMMON_PROGRAMS);
        userDesktop_ = RealFolder(CSIDL_DESKTOPDIRECTORY);
        commonDesktop_ = RealFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
        ASSERT_FALSE(userPrograms_.empty());
        ASSERT_FALSE(commonPrograms_.empty());
        ASSERT_FALSE(userDesktop_.empty());
        ASSERT_FALSE(commonDesktop_.empty());
        // Whatever an earlier, interrupted run left.
        RemoveShortcuts();
    }

    void TearDown() override
    {
        RestoreSpecialFolderLookup();
        RemoveShortcuts();
        CoUninitialize();
    }

    static void UseGroup(const char* group)
    {
        lstrcpyA(WizardState.StartMenuGroup, group);
        WizardState.GroupUnderCompany = lstrcmpA(group, ProgramTexts.CompanyGroup) == 0;
    }

    // Points the seam at Programs and Desktop folders inside the scratch
    // tree, with no all-users folders.
    void UseScratchUserFoldersOnly()
    {
        FakePrograms = scratch_.Path("Programs");
        FakeDesktop = scratch_.Path("Desktop");
        FakeCommonPrograms.clear();
        FakeCommonDesktop.clear();
        ASSERT_TRUE(CreateDirectoryA(FakePrograms.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(FakeDesktop.c_str(), nullptr));
        ShortcutFolderLookup = FakeLookup;
    }

    static std::string ExpectedTarget(const ExpectedLink& link)
    {
        return link.installTarget ? std::string(WizardState.InstallFolder) + link.installTarget
                                  : std::string(*link.target);
    }

    // Every link of the set in group below the Programs folders given, and
    // each desktop link on desktop exactly when desktop is not empty.
    void ExpectSet(const std::string& commonGroup, const std::string& userGroup, const std::string& desktop)
    {
        for (const ExpectedLink& expected : ExpectedSet) {
            SCOPED_TRACE(expected.linkName);
            std::string path = Join(expected.perUser ? userGroup : commonGroup, expected.linkName);
            robot::LinkContents link = robot::ReadShellLink(path);
            ASSERT_TRUE(link.loaded) << path;
            std::string target = ExpectedTarget(expected);
            if (expected.installTarget) {
                EXPECT_EQ(target, link.target);
            } else {
                EXPECT_TRUE(NamesAddress(link.target, target)) << link.target;
            }
            size_t cut = target.rfind('\\');
            EXPECT_EQ(cut == std::string::npos ? target : target.substr(0, cut), link.workingFolder);
            EXPECT_EQ(expected.description, link.description);
            if (commonGroup != userGroup) {
                EXPECT_FALSE(Exists(Join(expected.perUser ? commonGroup : userGroup, expected.linkName)));
            }

            if (expected.desktopCandidate && !desktop.empty()) {
                robot::LinkContents onDesktop = robot::ReadShellLink(Join(desktop, expected.linkName));
                ASSERT_TRUE(onDesktop.loaded);
                EXPECT_EQ(link.target, onDesktop.target);
                EXPECT_EQ(link.workingFolder, onDesktop.workingFolder);
                EXPECT_EQ(expected.description, onDesktop.description);
            }
        }
    }

    void ExpectNoDesktopLinks()
    {
        for (const std::string& desktop : {userDesktop_, commonDesktop_, FakeDesktop})
            for (const ExpectedLink& expected : ExpectedSet) {
                if (!desktop.empty()) {
                    EXPECT_FALSE(Exists(Join(desktop, expected.linkName))) << desktop;
                }
            }
    }

    ScratchFolder scratch_{"links"};
    std::string userPrograms_, commonPrograms_, userDesktop_, commonDesktop_;
};

TEST_F(ShortcutsTest, SetGoesToTheAllUsersFoldersExceptTheUninstallLink)
{
    struct Case {
        const char* group;
        BOOL desktopIcons;
    };
    const Case cases[] = {
        {"Corvexa\\Lumivane", TRUE},
        {"Lumivane", FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        UseGroup(c.group);
        WizardState.DesktopIcons = c.desktopIcons;
        EXPECT_EQ(1, CreateShortcutSet());

        ExpectSet(Join(commonPrograms_, c.group), Join(userPrograms_, c.group),
                  c.desktopIcons ? commonDesktop_ : "");
        if (c.desktopIcons) {
            // The desktop follows the group: all-users here, never per-user.
            EXPECT_FALSE(Exists(Join(userDesktop_, "Lumivane Builder.lnk")));
            EXPECT_FALSE(Exists(Join(userDesktop_, "Lumivane Viewer.lnk")));
        } else {
            ExpectNoDesktopLinks();
        }
        RemoveShortcuts();
    }
}

TEST_F(ShortcutsTest, WithoutAllUsersProgramsEverythingGoesPerUser)
{
    UseScratchUserFoldersOnly();
    WizardState.DesktopIcons = TRUE;
    FakeCommonDesktop = commonDesktop_;  // there, but must not be chosen

    EXPECT_EQ(1, CreateShortcutSet());

    std::string group = Join(FakePrograms, ProgramTexts.CompanyGroup);
    ExpectSet(group, group, FakeDesktop);
    for (const ExpectedLink& expected : ExpectedSet) {
        EXPECT_FALSE(Exists(Join(Join(commonPrograms_, ProgramTexts.CompanyGroup), expected.linkName)));
        EXPECT_FALSE(Exists(Join(commonDesktop_, expected.linkName)));
    }
}

TEST_F(ShortcutsTest, OtherGroupFormAfterRemovalLeavesNothingInTheFirst)
{
    std::string firstForms[] = {Join(commonPrograms_, "Corvexa"), Join(userPrograms_, "Corvexa")};
    EXPECT_EQ(1, CreateShortcutSet());
    ASSERT_TRUE(Exists(firstForms[0]));
    ASSERT_TRUE(Exists(firstForms[1]));

    RemoveShortcuts();
    UseGroup(StripFirstFolder(ProgramTexts.CompanyGroup));
    EXPECT_EQ(1, CreateShortcutSet());

    for (const std::string& folder : firstForms)
        EXPECT_FALSE(Exists(folder)) << folder;
    ExpectSet(Join(commonPrograms_, "Lumivane"), Join(userPrograms_, "Lumivane"), commonDesktop_);

    RemoveShortcuts();
    EXPECT_FALSE(Exists(Join(commonPrograms_, "Lumivane")));
    EXPECT_FALSE(Exists(Join(userPrograms_, "Lumivane")));
    ExpectNoDesktopLinks();
    // The Programs folders hold the system's own entries and stay.
    EXPECT_TRUE(Exists(commonPrograms_));
    EXPECT_TRUE(Exists(userPrograms_));
}

TEST_F(ShortcutsTest, RemovalKeepsAnEnclosingFolderThatHoldsAnythingElse)
{
    UseScratchUserFoldersOnly();
    EXPECT_EQ(1, CreateShortcutSet());
    std::string company = Join(FakePrograms, "Corvexa");
    std::string other = Join(company, "Other Product");
    ASSERT_TRUE(CreateDirectoryA(other.c_str(), nullptr));

    RemoveShortcuts();

    EXPECT_FALSE(Exists(Join(company, "Lumivane")));
    EXPECT_TRUE(Exists(other));
    ExpectNoDesktopLinks();

    // Once the other product is gone, the walk takes the now empty company
    // and Programs folders and stops at the first folder holding a file.
    RemoveDirectoryA(other.c_str());
    RemoveShortcuts();
    EXPECT_FALSE(Exists(company));
    EXPECT_FALSE(Exists(FakePrograms));
    EXPECT_TRUE(scratch_.Exists("keep"));
}

// Folder lengths around the 260-byte limit: the link, or its group, is left
// out rather than written past a buffer or cut short.
TEST_F(ShortcutsTest, PathsThatWouldNotFitAreSkipped)
{
    UseScratchUserFoldersOnly();
    const std::string link = "Lumivane Builder.lnk";
    const std::string group = "Corvexa\\Lumivane";

    struct Case {
        const char* name;
        int programsLength;   // of the per-user Programs folder
        bool groupMade;
        bool linkMade;
    };
    // folder + "\" + group + "\" + link must stay below 260 bytes.
    const int linkFits = MAX_PATH - 1 - (int)(1 + group.size() + 1 + link.size());
    const Case cases[] = {
        {"link path just fits", linkFits, true, true},
        {"link path one byte over", linkFits + 1, true, false},
        {"group path over", MAX_PATH - (int)group.size(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The removal of the previous case took the emptied Programs folder.
        CreateDirectoryA(FakePrograms.c_str(), nullptr);
        std::string folder = FakePrograms + "\\";
        folder += std::string(c.programsLength - folder.size(), 'p');
        ASSERT_EQ((size_t)c.programsLength, folder.size());
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        std::string savedPrograms = FakePrograms;
        FakePrograms = folder;

        std::string groupPath = Join(folder, group);
        EXPECT_EQ(c.linkMade ? TRUE : FALSE,
                  CreateShortcut("C:\\Lumivane\\Lumivane Builder.exe", link.c_str(), "Lumivane Builder",
                                 0, 1));
        EXPECT_EQ(c.groupMade, Exists(groupPath));
        if (c.groupMade) {
            EXPECT_EQ(c.linkMade, robot::ReadShellLink(Join(groupPath, link)).loaded);
        }

        RemoveShortcuts();
        EXPECT_FALSE(Exists(Join(folder, "Corvexa")));
        RemoveDirectoryA(folder.c_str());
        FakePrograms = savedPrograms;
    }
}

TEST_F(ShortcutsTest, MissingFoldersMakeNoLinkAtTheDriveRoot)
{
    UseScratchUserFoldersOnly();
    FakePrograms.clear();
    FakeDesktop.clear();

    EXPECT_FALSE(CreateShortcut("C:\\Lumivane\\Lumivane Builder.exe", "Lumivane Builder.lnk",
                                "Lumivane Builder", 1, 0));
    EXPECT_FALSE(Exists("\\Corvexa"));
    EXPECT_FALSE(Exists("\\Lumivane Builder.lnk"));
    RemoveShortcuts();
}

TEST_F(ShortcutsTest, DesktopLinkIsSkippedWhenTheDesktopPathWouldNotFit)
{
    UseScratchUserFoldersOnly();
    std::string desktop = FakeDesktop + "\\";
    // 240 + "\\" + 19 bytes of link name: one byte too many.
    desktop += std::string(MAX_PATH - 20 - desktop.size(), 'd');
    ASSERT_TRUE(CreateDirectoryA(desktop.c_str(), nullptr));
    FakeDesktop = desktop;

    // The group link is saved, the desktop one is not, and the result
    // reports the last (the desktop) link.
    EXPECT_FALSE(CreateShortcut("C:\\Lumivane\\Lumivane Viewer.exe", "Lumivane Viewer.lnk",
                                "Lumivane Viewer", 1, 1));
    EXPECT_TRUE(robot::ReadShellLink(Join(Join(FakePrograms, ProgramTexts.CompanyGroup), "Lumivane Viewer.lnk")).loaded);
    RemoveShortcuts();
    RemoveDirectoryA(desktop.c_str());
}

TEST_F(ShortcutsTest, TargetThatWouldNotFitInTheInstallFolderMakesNoLink)
{
    UseScratchUserFoldersOnly();
    // 238 bytes: "Lumivane Builder.exe" still fits, "Uninstall\Uninstall.exe" does not.
    std::string install = "C:\\" + std::string(234, 'i') + "\\";
    ASSERT_EQ(238u, install.size());
    lstrcpyA(WizardState.InstallFolder, install.c_str());
    WizardState.InstallFolderLength = (int)install.size() - 1;

    EXPECT_EQ(1, CreateShortcutSet());

    std::string group = Join(FakePrograms, ProgramTexts.CompanyGroup);
    robot::LinkContents builder = robot::ReadShellLink(Join(group, "Lumivane Builder.lnk"));
    ASSERT_TRUE(builder.loaded);
    EXPECT_EQ(install + "Lumivane Builder.exe", builder.target);
    EXPECT_FALSE(Exists(Join(group, "Uninstall Lumivane.lnk")));
}

TEST(ShortcutPaths, StripFirstFolder)
{
    const struct {
        const char* relative;
        const char* expected;
    } cases[] = {
        {"Corvexa\\Lumivane", "Lumivane"},
        {"Lumivane", "Lumivane"},
        {"A\\B\\C", "B\\C"},
        {"\\Lumivane", "Lumivane"},
        {"Corvexa\\", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.expected, StripFirstFolder(c.relative)) << c.relative;
}

TEST(ShortcutPaths, AppendToPathRefusesWhatWouldNotFit)
{
    const std::string base(250, 'x');
    const struct {
        std::string path;
        const char* part;
        int fits;
        std::string expected;
    } cases[] = {
        {base, "12345678", 1, base + "\\12345678"},   // 259 bytes: the last that fits
        {base, "123456789", 0, base},                 // 260 bytes
        {base + "\\", "12345678", 1, base + "\\12345678"},
        {"C:\\", "Corvexa", 1, "C:\\Corvexa"},
    };
    for (const auto& c : cases) {
        char path[MAX_PATH];
        lstrcpyA(path, c.path.c_str());
        EXPECT_EQ(c.fits, AppendToPath(path, c.part)) << c.part;
        EXPECT_EQ(c.expected, path);
    }
}

TEST(ShortcutPaths, DefaultProgramFilesFolder)
{
    char expected[MAX_PATH];
    ASSERT_NE(0u, GetEnvironmentVariableA("ProgramFiles", expected, MAX_PATH));
    char folder[MAX_PATH];
    DefaultProgramFilesFolder(folder);
    EXPECT_STREQ(expected, folder);
    EXPECT_STREQ("C:\\Program Files", folder);

    // A system that gives no such folder.
    ShortcutFolderLookup = FakeLookup;
    lstrcpyA(folder, "stale");
    DefaultProgramFilesFolder(folder);
    RestoreSpecialFolderLookup();
    EXPECT_STREQ("C:\\Program Files", folder);
}

// The system's answers for the known-folders table: csidl 1 names a folder
// only from the second question on, csidl 2 always, and every question is
// counted.
int KnownFolderQuestions[64];
void CountingLookup(int csidl, char* path)
{
    int asked = ++KnownFolderQuestions[csidl];
    if (csidl == 1 && asked == 1)
        path[0] = 0;
    else
        wsprintfA(path, "C:\\Folder %d", csidl);
}

TEST(ShortcutPaths, KnownFoldersAskTheSystemOncePerFolder)
{
    static KnownFoldersRecord known;  // static: a table of 32 paths is large for the stack
    memset(&known, 0, sizeof known);
    memset(KnownFolderQuestions, 0, sizeof KnownFolderQuestions);
    const struct {
        int csidl;
        const char* expected;
        int questionsSoFar;
    } steps[] = {
        {2, "C:\\Folder 2", 1},
        {2, "C:\\Folder 2", 1},  // kept
        {1, "", 1},              // no folder: not kept...
        {1, "C:\\Folder 1", 2},  // ...so asked again once it is there
        {1, "C:\\Folder 1", 2},
    };
    for (const auto& step : steps) {
        char path[MAX_PATH] = "stale";
        LookUpKnownFolder(&known, step.csidl, path, CountingLookup);
        EXPECT_STREQ(step.expected, path) << step.csidl;
        EXPECT_EQ(step.questionsSoFar, KnownFolderQuestions[step.csidl]) << step.csidl;
    }

    // A full table still answers; what does not fit is asked every time.
    for (int csidl = 3; csidl < 3 + gcKnownFolderCount; csidl++) {
        char path[MAX_PATH];
        LookUpKnownFolder(&known, csidl, path, CountingLookup);
        LookUpKnownFolder(&known, csidl, path, CountingLookup);
    }
    EXPECT_EQ(gcKnownFolderCount, known.Count);
    EXPECT_EQ(1, KnownFolderQuestions[3]);
    EXPECT_EQ(2, KnownFolderQuestions[2 + gcKnownFolderCount]);
    char path[MAX_PATH];
    LookUpKnownFolder(&known, 2 + gcKnownFolderCount, path, CountingLookup);
    EXPECT_STREQ("C:\\Folder 34", path);
}

TEST(ShortcutPaths, FoldersAskedAheadAreTheSystemsAnswers)
{
    static const int asked[] = {CSIDL_APPDATA, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY};
    ASSERT_EQ(1, StartKnownFolderWarmUp(asked, 3));
    for (int csidl : asked) {
        char expected[MAX_PATH] = "";
        LPITEMIDLIST folder = nullptr;
        ASSERT_TRUE(SUCCEEDED(SHGetSpecialFolderLocation(nullptr, csidl, &folder)));
        ASSERT_TRUE(SHGetPathFromIDListA(folder, expected));
        CoTaskMemFree(folder);
        char path[MAX_PATH];
        LookUpSpecialFolder(csidl, path);
        EXPECT_STREQ(expected, path) << csidl;
    }
    // The first lookup waited for the thread: another may start.
    EXPECT_EQ(1, StartKnownFolderWarmUp(asked, 1));
    char path[MAX_PATH];
    LookUpSpecialFolder(CSIDL_APPDATA, path);
    EXPECT_EQ(0, StartKnownFolderWarmUp(asked, 0));
}

}  // namespace
