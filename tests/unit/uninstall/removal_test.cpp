// RemoveInstallation, the orphaned-files page and the folder guard, on real
// files. Each test lays out a scratch "machine": a Program Files folder that
// holds another vendor's files, an application-data folder, and the
// installation below Program Files\Corvexa\Lumivane. RemovalFolderLookup
// (the special-folder seam of the removal) points into it, so nothing of the
// prefix's own folders is touched. Pages are answered by a PageScript.
#include "uninstall/removal.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "foundation/platform.h"
#include "page_script.h"
#include "resources/resource.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "shell/run_options.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"
#include "wizard/message_page.h"

namespace {

const char* const InstalledFiles[] = {
    "Lumivane Builder.exe",
    "Data Root\\Environments\\Clouds\\Clouds 01.jpg",
    "Data Root\\Environments\\Clouds\\Clouds 02.jpg",
    "Data Root\\Environments\\Sky.jpg",
    "Help\\Lumivane.chm",
    "UnInstall\\Uninstall.exe",
    "UnInstall\\Manifest.txt",
};

const char OpenFailedText[] = "Could not open/read from a file that was asked for.";

// What the removal asked the system to do at the next restart, or refuses.
struct {
    std::vector<std::string> deletions;
    bool refuse = false;
} Restart;

BOOL WINAPI RecordRestartDeletion(LPCSTR from, LPCSTR to, DWORD flags)
{
    if (!(flags & MOVEFILE_DELAY_UNTIL_REBOOT) || to)
        return ::MoveFileExA(from, to, flags);
    if (Restart.refuse) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    Restart.deletions.push_back(from);
    return TRUE;
}

std::string ProgramFilesFolder;
std::string AppDataFolder;

void ScratchLookup(int csidl, char* path)
{
    const std::string* folder = csidl == CSIDL_PROGRAM_FILES ? &ProgramFilesFolder
                                : csidl == CSIDL_APPDATA     ? &AppDataFolder
                                                             : nullptr;
    lstrcpynA(path, folder ? folder->c_str() : "", MAX_PATH);
}

class Removal : public ::testing::Test {
protected:
    Removal() : scratch("uninstall") {}

    void SetUp() override
    {
        ResetProgramState();
        ResetPageParameters();
        ProgramMode = UninstallMode;
        SelectProgramCaption();
        WizardState.ProgramInstance = GetModuleHandleA(nullptr);
        scratch.MakeFile("Program Files\\Other Vendor\\keep.txt", "theirs");
        scratch.MakeFolder("AppData");
        ProgramFilesFolder = scratch.Path("Program Files");
        AppDataFolder = scratch.Path("AppData");
        RemovalFolderLookup = ScratchLookup;
        // The file layer also looks for a missing file in the current
        // folder; keep that in the scratch tree.
        GetCurrentDirectoryA(sizeof savedFolder, savedFolder);
        SetCurrentDirectoryA(scratch.Path().c_str());
        SetInstallFolder(Install());
    }

    void TearDown() override
    {
        SetCurrentDirectoryA(savedFolder);
        RestoreRemovalFolderLookup();
        ResetPlatformCalls();
        ResetRunOutcome();
        ProgramMode = SetupMode;
    }

    // Relative path of the scratch installation.
    std::string Install() const { return "Program Files\\Corvexa\\Lumivane"; }
    std::string Installed(const std::string& relative) const { return Install() + "\\" + relative; }

    void SetInstallFolder(const std::string& relative)
    {
        std::string folder = scratch.Path(relative) + "\\";
        lstrcpynA(WizardState.InstallFolder, folder.c_str(), MAX_PATH);
        WizardState.InstallFolderLength = (int)folder.size() - 1;
    }

    // Installs InstalledFiles with a CR LF manifest listing them and lines.
    void MakeInstallation(const std::vector<std::string>& extraLines = {})
    {
        std::string manifest;
        for (const char* file : InstalledFiles)
            manifest += std::string(file) + "\r\n";
        for (const std::string& line : extraLines)
            manifest += line + "\r\n";
        for (const char* file : InstalledFiles)
            scratch.MakeFile(Installed(file), "installed");
        scratch.MakeFile(Installed("UnInstall\\Manifest.txt"), manifest);
    }

    void ExpectInstalledFilesGone()
    {
        for (const char* file : InstalledFiles)
            EXPECT_FALSE(scratch.Exists(Installed(file))) << file;
    }

    void ExpectInstalledFilesKept()
    {
        for (const char* file : InstalledFiles)
            EXPECT_TRUE(scratch.Exists(Installed(file))) << file;
    }

    ScratchFolder scratch;
    MessageRecorder recorder;
    char savedFolder[MAX_PATH] = "";
};

TEST_F(Removal, UntouchedInstallationGoesWithItsEmptyFolders)
{
    MakeInstallation();
    PageScript script({{Press, IDC_NEXT}});

    EXPECT_EQ(1, RemoveInstallation());

    ExpectInstalledFilesGone();
    EXPECT_FALSE(scratch.Exists("Program Files\\Corvexa"));
    EXPECT_TRUE(scratch.Exists("Program Files\\Other Vendor\\keep.txt"));
    EXPECT_TRUE(script.Pages().empty());
    EXPECT_TRUE(recorder.Boxes().empty());
}

// A listed file another program holds open: its deletion, and then its
// folders' and the install folder's, wait for the restart. When even that
// cannot be asked for, the uninstaller and the manifests stay with it, the
// run fails, and nothing but the files already deleted has gone.
TEST_F(Removal, AFileInUseGoesAtTheRestartOrKeepsTheInstallation)
{
    const std::string held = "Data Root\\Environments\\Clouds\\Clouds 01.jpg";
    struct Case {
        const char* name;
        bool refuse;
        bool userFile;
    } cases[] = {
        {"scheduled", false, false},
        {"scheduled, beside a file of the user's", false, true},
        {"the restart refuses", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool refuse = c.refuse;
        MakeInstallation();
        if (c.userFile)
            scratch.MakeFile(Installed("Data Root\\Mine.txt"), "the user's");
        scratch.MakeFile(Installed("UnInstall\\AddOn Manifest.txt"), "Add-On\\Pack.txt\r\n");
        scratch.MakeFile(Installed("Add-On\\Pack.txt"), "add-on");
        HANDLE holder = CreateFileA(scratch.Path(Installed(held)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder);
        Restart.deletions.clear();
        Restart.refuse = refuse;
        Platform.MoveFileExA = RecordRestartDeletion;
        ResetRunOutcome();
        recorder.Clear();
        PageScript script({{Press, IDC_NEXT}});

        int result = RemoveInstallation();

        CloseHandle(holder);
        EXPECT_FALSE(scratch.Exists(Installed("Lumivane Builder.exe")));
        EXPECT_FALSE(scratch.Exists(Installed("Add-On\\Pack.txt")));
        if (!refuse) {
            EXPECT_EQ(1, result);
            EXPECT_EQ(1, RemovalNeedsRestart());
            EXPECT_TRUE(RunOutcome.RestartNeeded);
            EXPECT_EQ(ExitSuccess, RunOutcome.Failure);
            const std::string environments = scratch.Path(Installed("Data Root\\Environments"));
            if (!c.userFile) {
                EXPECT_EQ((std::vector<std::string>{scratch.Path(Installed(held)), environments + "\\Clouds",
                                                    environments, scratch.Path(Installed("Data Root")),
                                                    scratch.Path(Install())}),
                          Restart.deletions);
            }
            EXPECT_FALSE(scratch.Exists(Installed("UnInstall")));
            EXPECT_TRUE(recorder.Boxes().empty());
            // Only a file of the user's is offered as orphaned, not the one in use.
            EXPECT_EQ(c.userFile ? 1u : 0u, script.Pages().size());
        } else {
            EXPECT_EQ(0, result);
            EXPECT_EQ(ExitFailed, RunOutcome.Failure);
            EXPECT_TRUE(Restart.deletions.empty());
            for (const char* kept : {"UnInstall\\Uninstall.exe", "UnInstall\\Manifest.txt",
                                     "UnInstall\\AddOn Manifest.txt", held.c_str()})
                EXPECT_TRUE(scratch.Exists(Installed(kept))) << kept;
            ASSERT_EQ(1u, recorder.Boxes().size());
            EXPECT_EQ(ProgramTexts.UninstallIncomplete, recorder.Boxes()[0].text);
            EXPECT_TRUE(script.Pages().empty()) << "nothing more is offered for removal";
        }
        Platform.MoveFileExA = ::MoveFileExA;
    }
}

// An upgrade removes what the old version listed and the new one does not,
// names compared without regard to case; the preserved data folders and
// files nobody listed stay, and a folder left empty goes.
TEST_F(Removal, AnUpgradeRemovesOnlyWhatTheNewVersionNoLongerLists)
{
    const char* const oldFiles[] = {
        "Lumivane Builder.exe",  "Help\\Lumivane.chm",         "Help\\Old.chm",
        "Plugins\\Gone\\Old.dll", "Data Root\\Gallery Templates\\Old.gt", "UnInstall\\Manifest.txt",
    };
    std::string oldManifest;
    for (const char* file : oldFiles) {
        scratch.MakeFile(Installed(file), "old");
        oldManifest += std::string(file) + "\r\n";
    }
    scratch.MakeFile(Installed("UnInstall\\Manifest.txt"), oldManifest);
    scratch.MakeFile(Installed("Help\\Mine.txt"), "the user's");
    ASSERT_EQ(1, RememberInstalledManifest(WizardState.InstallFolder));
    // The copy writes the new version's manifest.
    scratch.MakeFile(Installed("UnInstall\\Manifest.txt"),
                     "LUMIVANE BUILDER.EXE\r\nhelp\\lumivane.chm\nUnInstall\\Manifest.txt");

    RemoveFilesNoLongerShipped(WizardState.InstallFolder);

    for (const char* kept : {"Lumivane Builder.exe", "Help\\Lumivane.chm", "Help\\Mine.txt",
                             "Data Root\\Gallery Templates\\Old.gt", "UnInstall\\Manifest.txt"})
        EXPECT_TRUE(scratch.Exists(Installed(kept))) << kept;
    EXPECT_FALSE(scratch.Exists(Installed("Help\\Old.chm")));
    EXPECT_FALSE(scratch.Exists(Installed("Plugins")));
    EXPECT_TRUE(recorder.Boxes().empty());
}

// A file the user added keeps the install folder, so the orphaned-files
// page opens with its box ticked; how it is left decides the rest.
TEST_F(Removal, UserFileLeadsToTheOrphanedFilesPage)
{
    struct Case {
        const char* name;
        std::vector<PageStep> steps;
        bool removed;
    } cases[] = {
        {"Next", {{Press, IDC_NEXT}}, true},
        {"Escape ignored, then Next", {{Press, IDCANCEL}, {Press, IDC_NEXT}}, true},
        {"untick, then Next", {{Untick, IDC_REMOVE_ORPHANS}, {Press, IDC_NEXT}}, false},
    };
    for (const Case& c : cases) {
        MakeInstallation();
        scratch.MakeFile(Installed("Data Root\\Environments\\Mine.jpg"), "user's");
        PageScript script(c.steps);

        EXPECT_EQ(1, RemoveInstallation()) << c.name;

        ASSERT_EQ(1u, script.Pages().size()) << c.name;
        EXPECT_EQ("Orphaned Files", script.Pages()[0].title) << c.name;
        EXPECT_TRUE(script.Pages()[0].ticked.at(IDC_REMOVE_ORPHANS)) << c.name;
        ExpectInstalledFilesGone();
        EXPECT_FALSE(scratch.Exists(Installed("UnInstall"))) << c.name;
        EXPECT_FALSE(scratch.Exists(Installed("Data Root\\Environments\\Clouds"))) << c.name;
        EXPECT_EQ(!c.removed, scratch.Exists(Installed("Data Root\\Environments\\Mine.jpg"))) << c.name;
        EXPECT_EQ(!c.removed, scratch.Exists("Program Files\\Corvexa")) << c.name;
        EXPECT_TRUE(scratch.Exists("Program Files\\Other Vendor\\keep.txt")) << c.name;
        EXPECT_TRUE(recorder.Boxes().empty()) << c.name;
    }
}

// Without a readable manifest no installed file is deleted by the walk; the
// page then offers them all, the data folder still goes, and the result 0
// ends the run.
TEST_F(Removal, ManifestThatCannotBeReadDeletesNothingAndFails)
{
    struct Case {
        const char* name;
        const char* manifest;  // null: no manifest at all
        const char* message;   // the file layer's, or null for none
    } cases[] = {
        {"missing", nullptr, OpenFailedText},
        {"empty", "", nullptr},
    };
    for (const Case& c : cases) {
        MakeInstallation();
        std::string manifest = Installed("UnInstall\\Manifest.txt");
        if (c.manifest)
            scratch.MakeFile(manifest, c.manifest);
        else
            DeleteFileA(scratch.Path(manifest).c_str());
        scratch.MakeFile("AppData\\Corvexa\\Lumivane\\settings.ini", "data");
        PageScript script({{Untick, IDC_REMOVE_ORPHANS}, {Press, IDC_NEXT}});
        recorder.Clear();

        EXPECT_EQ(0, RemoveInstallation()) << c.name;

        for (const char* file : InstalledFiles) {
            if (c.manifest || std::string(file) != "UnInstall\\Manifest.txt") {
                EXPECT_TRUE(scratch.Exists(Installed(file))) << c.name << ": " << file;
            }
        }
        EXPECT_EQ(1u, script.Pages().size()) << c.name;
        EXPECT_FALSE(scratch.Exists("AppData\\Corvexa")) << c.name;
        if (c.message) {
            ASSERT_EQ(1u, recorder.Boxes().size()) << c.name;
            EXPECT_EQ(0u, recorder.Boxes()[0].text.find(c.message)) << recorder.Boxes()[0].text;
            EXPECT_NE(std::string::npos, recorder.Boxes()[0].text.find("manifest.txt"));
        } else {
            EXPECT_TRUE(recorder.Boxes().empty()) << c.name;
        }
    }
}

// Opened, but ReadFile fails (the handle cannot read): the file layer
// reports it, and the removal must not count as done.
HANDLE WINAPI OpenWithoutReadAccess(LPCSTR path, DWORD, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE templateFile)
{
    return CreateFileA(path, GENERIC_WRITE, share, security, disposition, flags, templateFile);
}

TEST_F(Removal, ManifestThatFailsToReadCountsAsUnreadable)
{
    MakeInstallation();
    Platform.CreateFileA = OpenWithoutReadAccess;
    PageScript script({{Untick, IDC_REMOVE_ORPHANS}, {Press, IDC_NEXT}});

    EXPECT_EQ(0, RemoveInstallation());

    ResetPlatformCalls();
    ExpectInstalledFilesKept();
    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ(OpenFailedText, recorder.Boxes()[0].text);
}

// Lines naming paths outside the install folder are skipped, however they
// get there; so is a line too long for the path buffer, which cut short
// would name the file "victim.txt" (Windows drops trailing dots).
TEST_F(Removal, ManifestCannotReachOutsideTheInstallFolder)
{
    scratch.MakeFile("outside.txt", "not ours");
    std::string outside = scratch.Path("outside.txt");
    std::string installFolder = scratch.Path(Install()) + "\\";
    scratch.MakeFile(Installed("victim.txt"), "user's");
    MakeInstallation({
        outside,
        outside.substr(2),  // "\..." from the current drive's root
        "..\\..\\..\\outside.txt",
        "..\\..\\Other Vendor\\keep.txt",
        "victim.txt" + std::string(MAX_PATH, '.'),
    });
    PageScript script({{Untick, IDC_REMOVE_ORPHANS}, {Press, IDC_NEXT}});

    EXPECT_EQ(1, RemoveInstallation());

    ExpectInstalledFilesGone();
    EXPECT_TRUE(scratch.Exists("outside.txt"));
    EXPECT_TRUE(scratch.Exists("Program Files\\Other Vendor\\keep.txt"));
    EXPECT_TRUE(scratch.Exists(Installed("victim.txt")));
}

// Without a full install folder the manifest path and every line would be
// taken relative to the current folder: nothing at all is done.
TEST_F(Removal, EmptyOrRelativeInstallFolderIsRefused)
{
    const char* const folders[] = {"", "Here\\"};
    scratch.MakeFile("uninstall\\manifest.txt", "victim.txt\r\n");
    scratch.MakeFile("Here\\uninstall\\manifest.txt", "victim.txt\r\n");
    scratch.MakeFile("victim.txt", "bystander");
    scratch.MakeFile("Here\\victim.txt", "bystander");
    scratch.MakeFile("AppData\\Corvexa\\Lumivane\\settings.ini", "data");
    for (const char* folder : folders) {
        lstrcpynA(WizardState.InstallFolder, folder, MAX_PATH);
        PageScript script({{Press, IDC_NEXT}});

        EXPECT_EQ(0, RemoveInstallation()) << folder;

        EXPECT_TRUE(scratch.Exists("victim.txt")) << folder;
        EXPECT_TRUE(scratch.Exists("Here\\victim.txt")) << folder;
        EXPECT_TRUE(scratch.Exists("AppData\\Corvexa\\Lumivane\\settings.ini")) << folder;
        EXPECT_TRUE(script.Pages().empty()) << folder;
        EXPECT_TRUE(recorder.Boxes().empty()) << folder;
    }
}

// A product key naming Program Files itself, or a folder above it: the
// files there are not ours and must all stay, and no removal is offered.
TEST_F(Removal, ProtectedInstallFolderIsNeverDeletedAsATree)
{
    scratch.MakeFile("Drive\\Program Files\\Other Vendor\\keep.txt", "theirs");
    scratch.MakeFile("Drive\\pagefile.sys", "theirs");
    ProgramFilesFolder = scratch.Path("Drive\\Program Files");
    const char* const folders[] = {"Drive\\Program Files", "Drive"};
    for (const char* folder : folders) {
        SetInstallFolder(folder);
        PageScript script({{Press, IDC_NEXT}});
        recorder.Clear();

        EXPECT_EQ(0, RemoveInstallation()) << folder;
        RemoveOrphanedFiles(WizardState.InstallFolder);

        EXPECT_TRUE(scratch.Exists("Drive\\Program Files\\Other Vendor\\keep.txt")) << folder;
        EXPECT_TRUE(scratch.Exists("Drive\\pagefile.sys")) << folder;
        EXPECT_TRUE(script.Pages().empty()) << folder;
        ASSERT_EQ(1u, recorder.Boxes().size()) << folder;  // no manifest there
        EXPECT_EQ(0u, recorder.Boxes()[0].text.find(OpenFailedText));
    }
}

TEST_F(Removal, ProtectedFolders)
{
    std::string programFiles = ProgramFilesFolder;
    std::string lower = programFiles;
    CharLowerBuffA(&lower[0], (DWORD)lower.size());
    struct Case {
        std::string folder;
        int isProtected;
    } cases[] = {
        {programFiles, 1},
        {programFiles + "\\", 1},
        {lower, 1},
        {programFiles + "\\Corvexa\\..", 1},
        {programFiles + "\\.", 1},
        {scratch.Path(), 1},  // holds Program Files
        {AppDataFolder, 1},
        {programFiles + "\\Corvexa\\Lumivane\\", 0},
        {programFiles + " Extra", 0},
        {AppDataFolder + "\\Corvexa\\Lumivane", 0},
        {"C:\\", 1},
        {"c:", 1},
        {"Z:\\", 1},
        {"\\\\server\\share\\", 1},
        {"\\\\server", 1},
        {"\\\\server\\share\\Lumivane\\", 0},
        {"\\\\?\\C:\\Lumivane\\", 1},
        {"", 1},
        {"Lumivane\\", 1},
        {"\\Lumivane\\", 1},
        {"C:Lumivane\\", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.isProtected, IsProtectedFolder(c.folder.c_str())) << c.folder;
}

// The real lookup: the system's own folders as the shell gives them.
TEST_F(Removal, ProtectedFoldersIncludeTheRealSystemFolders)
{
    RestoreRemovalFolderLookup();
    const int ids[] = {CSIDL_PROGRAM_FILES, CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROFILE,
                       CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA,
                       CSIDL_STARTMENU, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS};
    for (int id : ids) {
        char folder[MAX_PATH] = "";
        ASSERT_EQ(S_OK, SHGetFolderPathA(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, folder)) << id;
        EXPECT_EQ(1, IsProtectedFolder(folder)) << folder;
        EXPECT_EQ(0, IsProtectedFolder((std::string(folder) + "\\Corvexa\\Lumivane\\").c_str())) << folder;
    }
    char profile[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile);
    std::string profiles(profile, strrchr(profile, '\\'));
    EXPECT_EQ(1, IsProtectedFolder(profiles.c_str())) << profiles;
}

// The per-user data folder goes with its content whatever else happens; the
// maker folder beside it only when nothing else is in it.
TEST_F(Removal, UserDataFolder)
{
    struct Case {
        const char* name;
        std::vector<const char*> files;  // below AppData
        bool makerFolderGoes;
    } cases[] = {
        {"data only", {"Corvexa\\Lumivane\\settings.ini", "Corvexa\\Lumivane\\Cache\\a.bin"}, true},
        {"another product", {"Corvexa\\Lumivane\\settings.ini", "Corvexa\\Other\\x.ini"}, false},
        {"no data folder", {"Corvexa\\Other\\x.ini"}, false},
        {"nothing at all", {}, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        std::string appData = "AppData " + std::to_string(++index);
        scratch.MakeFolder(appData);
        AppDataFolder = scratch.Path(appData);
        for (const char* file : c.files)
            scratch.MakeFile(appData + "\\" + file, "data");

        RemoveUserDataFolder();

        EXPECT_FALSE(scratch.Exists(appData + "\\Corvexa\\Lumivane")) << c.name;
        EXPECT_EQ(!c.makerFolderGoes, scratch.Exists(appData + "\\Corvexa")) << c.name;
        EXPECT_TRUE(scratch.IsFolder(appData)) << c.name;
        if (!c.makerFolderGoes) {
            EXPECT_TRUE(scratch.Exists(appData + "\\Corvexa\\Other\\x.ini")) << c.name;
        }
    }
}

// When the shell gives no application-data folder the paths would start at
// the root of the current drive; nothing may be deleted there.
TEST_F(Removal, NoApplicationDataFolderDeletesNothing)
{
    char drive[MAX_PATH];
    GetCurrentDirectoryA(sizeof drive, drive);
    std::string root = std::string(drive, 2) + "\\Corvexa";
    if (GetFileAttributesA(root.c_str()) != INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << root << " exists already; not touching it";
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA((root + "\\Lumivane").c_str(), nullptr);
    AppDataFolder.clear();

    RemoveUserDataFolder();

    EXPECT_TRUE(GetFileAttributesA((root + "\\Lumivane").c_str()) != INVALID_FILE_ATTRIBUTES);
    RemoveDirectoryA((root + "\\Lumivane").c_str());
    RemoveDirectoryA(root.c_str());
}

}  // namespace
