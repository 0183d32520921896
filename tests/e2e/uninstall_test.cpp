// End-to-end tests of the uninstaller. Each test installs Lumivane with the
// real setup, then runs the installed UnInstall\Uninstall.exe the way the
// Start-menu link does, answers its pages, and looks at the machine through
// the Win32 API: the installed files and folders, Program Files around them,
// the links, the registry, the per-user data folder, and what the feedback
// page handed to Simple MAPI (a recording stand-in for mapi32.dll in the
// prefix's system folder; Wine's own must never be called).
#include <windows.h>

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdio>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/uninstall_steps.h"
#include "resources/resource.h"
#include "robot/robot.h"
#include "robot/steps.h"
#include "shell/program_texts.h"
#include "support/unix_link.h"

namespace {

using uninstall_steps::NextScreen;
using uninstall_steps::Shown;
using uninstall_steps::SystemMapi;
using uninstall_steps::UninstallRun;

const char kOrphanedFilesBody[] =
    "There are some files left in the Lumivane installation location that were not installed by "
    "the Lumivane setup program. These files will most likely have been put there by a user and "
    "are not critical to the running of your PC. Do you want to remove these files to create a "
    "clean uninstallation?";
const char kNotInstalled[] =
    "Lumivane is not currently installed on your PC, the process will therefore be aborted.";

// The file layer's message for a manifest it cannot open.
std::string OpenFailed(const std::string& path)
{
    return "Could not open/read from a file that was asked for.\n\nThe file is called " + path;
}

// A text as the stand-in recorded it, with its backslashes undoubled.
std::string Unescaped(const std::string& text)
{
    std::string plain;
    for (size_t at = 0; at < text.size(); ++at) {
        plain += text[at];
        if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '\\')
            ++at;
    }
    return plain;
}

std::string Describe(const NextScreen& next)
{
    std::string text = uninstall_steps::ShownName(next.shown);
    if (next.shown == Shown::MessageBox)
        text += ": " + robot::ControlText(next.window, 0xFFFF);
    return text;
}

// Paths relative to the install folder, with every folder on their way, in
// the form TreeEntries gives them.
std::set<std::string> TreeOf(const std::vector<std::string>& files)
{
    std::set<std::string> tree;
    for (const std::string& file : files) {
        tree.insert(file);
        for (size_t at = file.find('\\'); at != std::string::npos; at = file.find('\\', at + 1))
            tree.insert(file.substr(0, at + 1));
    }
    return tree;
}

// The file's bytes, or "(missing)".
std::string ReadText(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "(missing)";
    std::string text;
    char chunk[512];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read)
        text.append(chunk, read);
    CloseHandle(file);
    return text;
}

std::set<std::string> Keys(const std::map<std::string, unsigned long>& entries)
{
    std::set<std::string> keys;
    for (const auto& entry : entries)
        keys.insert(entry.first);
    return keys;
}

class UninstallTest : public steps::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        uninstall_steps::RemoveProductTraces();
        ASSERT_TRUE(steps::ClearProductKey());
        programFiles_ = uninstall_steps::SpecialFolder(CSIDL_PROGRAM_FILES);
        programFilesBefore_ = uninstall_steps::TreeEntries(programFiles_);
        // Every run that reaches the reasons page could call Simple MAPI.
        mapi_.reset(new SystemMapi(SystemMapi::StandIn));
    }

    void TearDown() override
    {
        steps::EndLumivaneProcesses();
        mapi_.reset();
        uninstall_steps::RemoveProductTraces();
        steps::DeleteTree(steps::TempFolder() + "lumivane-e2e");
        ProgramTest::TearDown();
    }

    // A fresh installation in the default folder, and data in the per-user
    // data folder (with another product's beside it when asked).
    void Install(bool otherMakerProduct = false)
    {
        uninstall_steps::RemoveProductTraces();
        ASSERT_TRUE(steps::ClearProductKey());
        ASSERT_NO_FATAL_FAILURE(uninstall_steps::InstallToDefaultFolder());
        folder_ = uninstall_steps::DefaultInstallFolder();
        manifest_ = uninstall_steps::ManifestLines(folder_);
        ASSERT_FALSE(manifest_.empty()) << "no manifest in " << folder_;
        for (const std::string& file : manifest_)
            ASSERT_TRUE(steps::FileExists(Installed(file))) << "not installed: " << file;
        ASSERT_EQ(uninstall_steps::ProductRegistryKeys().size(), 4u);
        ASSERT_FALSE(uninstall_steps::ProductLinks().empty());

        const std::string data = uninstall_steps::UserDataFolder();
        ASSERT_TRUE(steps::WriteTextFile(data + "\\Settings.ini", "[View]\r\nZoom=2\r\n"));
        ASSERT_TRUE(steps::WriteTextFile(data + "\\Cache\\Thumbnails.db", "cache"));
        if (otherMakerProduct) {
            ASSERT_TRUE(steps::WriteTextFile(OtherMakerProductFile(), "theirs"));
        }
    }

    std::string Installed(const std::string& relative) const
    {
        return folder_ + "\\" + relative;
    }

    static std::string OtherMakerProductFile()
    {
        return uninstall_steps::MakerDataFolder() + "\\Other Product\\Settings.ini";
    }

    // Starts the installed uninstaller from the Start menu and answers Yes.
    void StartRemoval(UninstallRun* run)
    {
        ASSERT_NO_FATAL_FAILURE(uninstall_steps::StartFromStartMenu(run));
        ASSERT_NO_FATAL_FAILURE(uninstall_steps::ConfirmRemoval(*run));
    }

    // Presses the button, waits for the page to go and for what follows.
    NextScreen Press(HWND page, int id, const UninstallRun& run)
    {
        EXPECT_TRUE(robot::ClickButton(page, id)) << "cannot press " << id;
        EXPECT_TRUE(robot::WaitForWindowGone(page)) << "the page stays after " << id;
        return uninstall_steps::WaitForNextScreen(run.copy);
    }

    // The reasons page, left with Skip, and the completion page.
    void SkipReasonsAndFinish(const NextScreen& reasons, const UninstallRun& run)
    {
        ASSERT_EQ(reasons.shown, Shown::Reasons) << Describe(reasons);
        const NextScreen done = Press(reasons.window, IDC_CANCEL, run);
        ASSERT_EQ(done.shown, Shown::Completion) << Describe(done);
        ASSERT_NO_FATAL_FAILURE(uninstall_steps::FinishCompletionPage(done.window, run));
        EXPECT_FALSE(mapi_->Called()) << "Skip handed a message to Simple MAPI";
    }

    void ExpectInstalledFilesGone()
    {
        for (const std::string& file : manifest_)
            EXPECT_FALSE(uninstall_steps::Exists(Installed(file))) << file;
    }

    void ExpectProgramFilesAsBefore()
    {
        EXPECT_EQ(uninstall_steps::TreeEntries(programFiles_), programFilesBefore_)
            << "Program Files changed";
    }

    // Links, registry entries and the per-user data folder are gone; the
    // maker folder above it too unless another product keeps it.
    void ExpectNoTraceOutsideTheInstallFolder(bool otherMakerProduct = false)
    {
        EXPECT_EQ(uninstall_steps::ProductLinks(), std::vector<std::string>());
        EXPECT_EQ(uninstall_steps::ProductRegistryKeys(), std::vector<std::string>());
        EXPECT_FALSE(uninstall_steps::Exists(uninstall_steps::UserDataFolder()));
        EXPECT_EQ(uninstall_steps::Exists(uninstall_steps::MakerDataFolder()), otherMakerProduct);
        if (otherMakerProduct) {
            EXPECT_TRUE(steps::FileExists(OtherMakerProductFile()));
        }
    }

    std::string programFiles_;
    std::map<std::string, unsigned long> programFilesBefore_;
    std::unique_ptr<SystemMapi> mapi_;
    std::string folder_;
    std::vector<std::string> manifest_;
};

// ------------------------------------------------------------ the main path

// An installation as the setup left it goes completely, with every trace
// outside it, and nothing is asked about orphaned files. The uninstaller
// runs from its copy in the temporary folder, so that it can delete itself,
// the manifest and the UnInstall folder.
TEST_F(UninstallTest, UntouchedInstallationGoesWithEveryTrace)
{
    ASSERT_NO_FATAL_FAILURE(Install());
    UninstallRun run;
    ASSERT_NO_FATAL_FAILURE(StartRemoval(&run));

    const NextScreen reasons = uninstall_steps::WaitForNextScreen(run.copy);
    ASSERT_EQ(reasons.shown, Shown::Reasons) << Describe(reasons);
    ASSERT_NO_FATAL_FAILURE(uninstall_steps::ExpectReasonsPage(reasons.window));
    uninstall_steps::SaveSettledScreenshot("reasons_page");
    ASSERT_NO_FATAL_FAILURE(SkipReasonsAndFinish(reasons, run));

    EXPECT_FALSE(steps::FileExists(Installed("UnInstall\\Uninstall.exe")));
    EXPECT_FALSE(steps::FileExists(Installed("UnInstall\\Manifest.txt")));
    EXPECT_FALSE(uninstall_steps::Exists(Installed("UnInstall")));
    ExpectInstalledFilesGone();
    for (const std::string& folder : uninstall_steps::ManifestFolders(manifest_))
        EXPECT_FALSE(uninstall_steps::Exists(Installed(folder))) << folder;
    EXPECT_FALSE(uninstall_steps::Exists(folder_));
    EXPECT_FALSE(uninstall_steps::Exists(programFiles_ + "\\Corvexa"));
    ExpectProgramFilesAsBefore();
    ExpectNoTraceOutsideTheInstallFolder();
    // The copy ran from a folder of its own, and nothing is left directly in
    // the temporary folder; the copy cannot delete its running file, so it
    // and then its folder are deleted at the next restart.
    EXPECT_FALSE(steps::FileExists(uninstall_steps::TemporaryCopyPath()));
    const std::string copyFolder = steps::CopyFolderOf(run.copyPath);
    EXPECT_TRUE(uninstall_steps::IsScheduledForDeletion(run.copyPath)) << run.copyPath;
    EXPECT_TRUE(uninstall_steps::IsScheduledForDeletion(copyFolder, run.copyPath)) << copyFolder;
}

// ------------------------------------------------------------ files in use

// A program holds a product file open. The removal leaves it to the next
// restart and says so on its last page; where Wine is made to refuse the
// restart's list (stored as a number, not texts), the person is told the
// removal could not finish, and the installation stays registered with its
// uninstaller and links.
TEST_F(UninstallTest, AFileInUseIsLeftToTheRestartOrKeepsTheInstallation)
{
    const char* const sessionManager = "System\\CurrentControlSet\\Control\\Session Manager";
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the restart refused" : "left to the restart");
        ASSERT_NO_FATAL_FAILURE(Install());
        const std::string held = Installed("Lumivane Viewer.exe");
        HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, sessionManager, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegDeleteValueA(key, "PendingFileRenameOperations");
        const DWORD notAList = 1;
        if (refused)
            RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_DWORD, (const BYTE*)&notAList,
                           sizeof notAList);
        UninstallRun run;
        ASSERT_NO_FATAL_FAILURE(StartRemoval(&run));

        NextScreen next = uninstall_steps::WaitForNextScreen(run.copy);
        if (refused) {
            ASSERT_EQ(next.shown, Shown::MessageBox) << Describe(next);
            robot::MessageBoxView box;
            ASSERT_TRUE(robot::ReadMessageBox(next.window, &box));
            EXPECT_EQ(box.text, "Lumivane could not be removed completely, because some of its files could not "
                                "be deleted.\n\nLumivane stays installed. Close any program that may be using its "
                                "files, then run the un-install procedure again.");
            EXPECT_STREQ(robot::BoxIconName(robot::MessageBoxIcon(next.window)),
                         robot::BoxIconName(robot::BoxIcon::Error));
            ASSERT_TRUE(robot::AnswerMessageBox(next.window, IDOK));
            DWORD code = 0xDEAD;
            EXPECT_TRUE(robot::WaitForExit(run.copy, robot::kDefaultTimeoutMs, &code));
            EXPECT_EQ(code, 0u);
            EXPECT_EQ(uninstall_steps::ProductRegistryKeys().size(), 4u);
            EXPECT_FALSE(uninstall_steps::ProductLinks().empty());
            EXPECT_TRUE(steps::FileExists(Installed("UnInstall\\Uninstall.exe")));
        } else {
            // The held file keeps the install folder, but it is the
            // product's own: no orphaned files are offered.
            ASSERT_EQ(next.shown, Shown::Reasons) << Describe(next);
            const NextScreen done = Press(next.window, IDC_CANCEL, run);
            ASSERT_EQ(done.shown, Shown::Completion) << Describe(done);
            EXPECT_EQ(robot::ControlText(done.window, IDC_BODY),
                      "Lumivane has been successfully un-installed.\n\nSome of its files are still in use: they "
                      "will be removed when you restart your PC.");
            uninstall_steps::SaveSettledScreenshot("completion_restart_needed");
            ASSERT_TRUE(robot::ClickButton(done.window, IDC_NEXT));
            DWORD code = 0xDEAD;
            EXPECT_TRUE(robot::WaitForExit(run.copy, robot::kDefaultTimeoutMs, &code));
            EXPECT_EQ(code, 0u);
            EXPECT_TRUE(uninstall_steps::IsScheduledForDeletion(held)) << held;
            EXPECT_TRUE(uninstall_steps::IsScheduledForDeletion(folder_, held)) << folder_;
            ExpectNoTraceOutsideTheInstallFolder();
        }
        CloseHandle(holder);
        RegDeleteValueA(key, "PendingFileRenameOperations");
        RegCloseKey(key);
        uninstall_steps::RemoveProductTraces();
        steps::DeleteTree(folder_);
    }
}

// ------------------------------------------------------------ orphaned files

// Files the user added keep their folders and the install folder, so the
// orphaned-files page opens, ticked. Next removes everything below the
// install folder and the empty folders above it; unticked, it leaves all of
// that. A folder whose name begins with "." is never deleted as a tree, so
// it and the folders above it stay. The run goes on either way.
TEST_F(UninstallTest, FilesTheUserAddedAreOfferedForRemoval)
{
    const char kUserCloud[] = "Data Root\\Environments\\Clouds\\My Cloud.jpg";
    const char kUserScene[] = "My Scenes\\Beach\\Beach.gallery";
    const char kDotFolderFile[] = "Data Root\\.thumbnails\\Clouds 01.png";
    const struct {
        const char* name;
        std::vector<std::string> userFiles;
        bool untick;
        std::vector<std::string> staying;  // below the install folder
        bool otherMakerProduct;  // its data beside ours keeps the maker folder
    } cases[] = {
        {"ticked", {kUserCloud, kUserScene}, false, {}, false},
        {"unticked", {kUserCloud, kUserScene}, true, {kUserCloud, kUserScene}, true},
        {"a folder named with a dot", {kUserScene, kDotFolderFile}, false, {kDotFolderFile}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Install(c.otherMakerProduct));
        for (const std::string& file : c.userFiles)
            ASSERT_TRUE(steps::WriteTextFile(Installed(file), "the user's"));
        UninstallRun run;
        ASSERT_NO_FATAL_FAILURE(StartRemoval(&run));

        const NextScreen orphans = uninstall_steps::WaitForNextScreen(run.copy);
        ASSERT_EQ(orphans.shown, Shown::OrphanedFiles) << Describe(orphans);
        steps::PageView view;
        ASSERT_TRUE(steps::ReadPage(orphans.window, &view));
        EXPECT_EQ(view.caption, steps::kSetupCaption);
        EXPECT_EQ(view.title, "Orphaned Files");
        EXPECT_EQ(view.body, kOrphanedFilesBody);
        EXPECT_EQ(view.back.label, "< Back");
        EXPECT_FALSE(view.back.enabled);
        EXPECT_EQ(view.next.label, "Next >");
        EXPECT_TRUE(view.next.enabled);
        EXPECT_EQ(view.cancel.label, "Cancel");
        EXPECT_FALSE(view.cancel.enabled);
        EXPECT_EQ(view.defaultId, IDC_NEXT);
        EXPECT_EQ(robot::ControlText(orphans.window, IDC_REMOVE_ORPHANS),
                  "Remove all files from Lumivane installation location");
        EXPECT_EQ(robot::CheckState(orphans.window, IDC_REMOVE_ORPHANS), BST_CHECKED);
        // The manifest's files are gone before the page asks.
        ExpectInstalledFilesGone();
        if (&c == &cases[0])
            uninstall_steps::SaveSettledScreenshot("orphaned_files_page");

        if (c.untick) {
            ASSERT_TRUE(robot::SetCheck(orphans.window, IDC_REMOVE_ORPHANS, false));
        }
        const NextScreen reasons = Press(orphans.window, IDC_NEXT, run);
        ASSERT_NO_FATAL_FAILURE(SkipReasonsAndFinish(reasons, run));

        // What stays is exactly the kept files and the folders above them.
        const std::set<std::string> staying = TreeOf(c.staying);
        EXPECT_EQ(Keys(uninstall_steps::TreeEntries(folder_)), staying);
        EXPECT_EQ(uninstall_steps::IsFolder(folder_), !staying.empty());
        EXPECT_EQ(uninstall_steps::IsFolder(programFiles_ + "\\Corvexa"), !staying.empty());
        if (staying.empty())
            ExpectProgramFilesAsBefore();
        ExpectNoTraceOutsideTheInstallFolder(c.otherMakerProduct);
    }
}

// People leave links behind when they move a large folder to another
// drive. A link inside the install folder and one inside the per-user data
// folder, each to a folder of files elsewhere (Unix symbolic links, which
// Wine shows as reparse points): the ticked orphaned-files page and the data
// folder's removal never reach into them, and every file behind them stays.
// A system that can remove a link as such (Windows) loses the links too and
// the rest goes as before. Wine 8 cannot: its RemoveDirectoryA and
// DeleteFileA on a link's path act on the target (RemoveDirectoryA removes
// an empty target folder and leaves the link, and refuses a full one), and
// it has no reparse data to show for the link, so the programs leave such a
// link where it is and everything else goes.
TEST_F(UninstallTest, LinksNeverLeadTheRemovalOutside)
{
    ASSERT_NO_FATAL_FAILURE(Install());
    const std::string outside = steps::MakeScratchFolder("link-targets");
    const std::vector<std::string> sceneFiles = {"Beach.gallery", "Sub\\Sand.jpg"};
    const std::vector<std::string> cacheFiles = {"Thumbnails.db", "Sub\\Old.db"};
    for (const std::string& file : sceneFiles)
        ASSERT_TRUE(steps::WriteTextFile(outside + "\\Scenes\\" + file, "scene: " + file));
    for (const std::string& file : cacheFiles)
        ASSERT_TRUE(steps::WriteTextFile(outside + "\\Cache\\" + file, "cache: " + file));
    const std::string installLink = Installed("Data Root\\My Scenes");
    const std::string dataLink = uninstall_steps::UserDataFolder() + "\\Cache Elsewhere";
    ASSERT_TRUE(MakeUnixLink(installLink, outside + "\\Scenes")) << installLink;
    ASSERT_TRUE(MakeUnixLink(dataLink, outside + "\\Cache")) << dataLink;
    const bool removable = SystemReadsLinkData(installLink);
    if (!removable)
        printf("note: this system cannot remove a link as such; the links must stay\n");
    UninstallRun run;
    ASSERT_NO_FATAL_FAILURE(StartRemoval(&run));

    const NextScreen orphans = uninstall_steps::WaitForNextScreen(run.copy);
    ASSERT_EQ(orphans.shown, Shown::OrphanedFiles) << Describe(orphans);
    EXPECT_EQ(robot::CheckState(orphans.window, IDC_REMOVE_ORPHANS), BST_CHECKED);
    const NextScreen reasons = Press(orphans.window, IDC_NEXT, run);
    ASSERT_NO_FATAL_FAILURE(SkipReasonsAndFinish(reasons, run));

    for (const std::string& file : sceneFiles)
        EXPECT_EQ(ReadText(outside + "\\Scenes\\" + file), "scene: " + file);
    for (const std::string& file : cacheFiles)
        EXPECT_EQ(ReadText(outside + "\\Cache\\" + file), "cache: " + file);
    EXPECT_EQ(uninstall_steps::Exists(installLink), !removable);
    EXPECT_EQ(uninstall_steps::Exists(dataLink), !removable);
    EXPECT_EQ(uninstall_steps::ProductLinks(), std::vector<std::string>());
    EXPECT_EQ(uninstall_steps::ProductRegistryKeys(), std::vector<std::string>());
    if (removable) {
        EXPECT_FALSE(uninstall_steps::Exists(folder_));
        ExpectProgramFilesAsBefore();
        ExpectNoTraceOutsideTheInstallFolder();
    } else {
        // Only the links are left, and the folders above them; seen
        // through a link, its target's files.
        std::vector<std::string> seen;
        for (const std::string& file : sceneFiles)
            seen.push_back("Data Root\\My Scenes\\" + file);
        EXPECT_EQ(Keys(uninstall_steps::TreeEntries(folder_)), TreeOf(seen));
        seen.clear();
        for (const std::string& file : cacheFiles)
            seen.push_back("Cache Elsewhere\\" + file);
        EXPECT_EQ(Keys(uninstall_steps::TreeEntries(uninstall_steps::UserDataFolder())), TreeOf(seen));
        EXPECT_TRUE(RemoveUnixLink(installLink));
        EXPECT_TRUE(RemoveUnixLink(dataLink));
    }
    steps::DeleteTree(outside);
}

// ------------------------------------------------------------ the manifest

// The manifest is read by bytes: every byte below 0x20 ends a line and
// runs of them are skipped; lines naming files that are gone already are
// passed over without a word. Each variant removes the installation as
// completely as the manifest the setup installed.
TEST_F(UninstallTest, ManifestLineEndsAndVanishedFilesChangeNothing)
{
    const std::vector<std::string> gone = {"ReadMe.txt", "Data Root\\System\\Locale.txt"};
    const std::vector<std::string> neverThere = {"Data Root\\Environments\\Clouds\\Clouds 99.jpg",
                                                 "No Such Folder\\Nothing.txt"};
    const struct {
        const char* name;
        std::vector<std::string> separators;  // used in turn after each line
        const char* start;                    // before the first line
    } cases[] = {
        {"LF only", {"\n"}, ""},
        {"CR only", {"\r"}, ""},
        {"blank lines and mixed ends", {"\r\n\r\n", "\n\n\n", "\r\r", "\r\n", "\t\n"}, "\r\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Install());
        for (const std::string& file : gone)
            ASSERT_TRUE(DeleteFileA(Installed(file).c_str())) << file;
        std::vector<std::string> lines = neverThere;
        lines.insert(lines.begin() + 1, manifest_.begin(), manifest_.end());
        std::string text = c.start;
        for (size_t i = 0; i < lines.size(); ++i)
            text += lines[i] + c.separators[i % c.separators.size()];
        ASSERT_TRUE(steps::WriteTextFile(Installed("UnInstall\\Manifest.txt"), text));

        UninstallRun run;
        ASSERT_NO_FATAL_FAILURE(StartRemoval(&run));
        const NextScreen reasons = uninstall_steps::WaitForNextScreen(run.copy);
        ASSERT_NO_FATAL_FAILURE(SkipReasonsAndFinish(reasons, run));

        ExpectInstalledFilesGone();
        EXPECT_FALSE(uninstall_steps::Exists(folder_));
        ExpectProgramFilesAsBefore();
        ExpectNoTraceOutsideTheInstallFolder();
    }
}

// Without its manifest the uninstaller cannot tell what it installed: the
// file layer says so, nothing is deleted by the walk, the orphaned-files
// page offers all that is in the install folder, the per-user data folder
// still goes, and the run ends there, leaving links and registry entries.
// The file layer also looks for the file's bare name in the current folder:
// the copy's is its own new folder, so a manifest someone put into the
// temporary folder is never read.
TEST_F(UninstallTest, MissingManifestIsReportedAndEndsTheRun)
{
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_TRUE(DeleteFileA(Installed("UnInstall\\Manifest.txt").c_str()));
    const std::string planted = steps::TempFolder() + "manifest.txt";
    ASSERT_TRUE(steps::WriteTextFile(planted, "Lumivane Viewer.exe\r\nLumivane Builder.exe\r\n"));
    struct RemoveAtEnd {
        std::string path;
        ~RemoveAtEnd() { DeleteFileA(path.c_str()); }
    } removePlanted{planted};
    const auto installedTree = uninstall_steps::TreeEntries(folder_);
    const std::vector<std::string> links = uninstall_steps::ProductLinks();
    UninstallRun run;
    ASSERT_NO_FATAL_FAILURE(StartRemoval(&run));

    const NextScreen message = uninstall_steps::WaitForNextScreen(run.copy);
    ASSERT_EQ(message.shown, Shown::MessageBox) << Describe(message);
    robot::MessageBoxView box;
    ASSERT_TRUE(robot::ReadMessageBox(message.window, &box));
    EXPECT_EQ(box.text, OpenFailed(folder_ + "\\uninstall\\manifest.txt"));
    EXPECT_EQ(box.caption, steps::kSetupCaption);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    ASSERT_TRUE(robot::AnswerMessageBox(message.window, IDOK));

    const NextScreen orphans = uninstall_steps::WaitForNextScreen(run.copy);
    ASSERT_EQ(orphans.shown, Shown::OrphanedFiles) << Describe(orphans);
    EXPECT_EQ(robot::CheckState(orphans.window, IDC_REMOVE_ORPHANS), BST_CHECKED);
    EXPECT_EQ(uninstall_steps::TreeEntries(folder_), installedTree) << "the walk deleted files";
    ASSERT_TRUE(robot::SetCheck(orphans.window, IDC_REMOVE_ORPHANS, false));
    const NextScreen end = Press(orphans.window, IDC_NEXT, run);
    ASSERT_EQ(end.shown, Shown::Ended) << Describe(end);
    DWORD code = 0xDEAD;
    ASSERT_TRUE(robot::WaitForExit(run.copy, 0, &code));
    EXPECT_EQ(code, 0u);

    EXPECT_EQ(uninstall_steps::TreeEntries(folder_), installedTree);
    EXPECT_EQ(uninstall_steps::ProductLinks(), links);
    EXPECT_EQ(uninstall_steps::ProductRegistryKeys().size(), 4u);
    EXPECT_FALSE(uninstall_steps::Exists(uninstall_steps::UserDataFolder()));
    EXPECT_FALSE(uninstall_steps::Exists(uninstall_steps::MakerDataFolder()));
}

// ------------------------------------------------------------ a wrong key

// A product key that names a folder of the system (Program Files, a drive
// root), each holding other files, must not turn the uninstaller into a
// tool that wipes them: no file there is deleted and no removal is offered.
// An empty stored folder means that nothing is installed.
TEST_F(UninstallTest, ProductKeyNamingNoInstallationDeletesNothing)
{
    const std::string scratch = steps::MakeScratchFolder("drive");
    for (const char* file : {"pagefile.sys", "Documents\\Letter.txt", "UnInstall\\Notes.txt"})
        ASSERT_TRUE(steps::WriteTextFile(scratch + "\\" + file, "not Lumivane's"));
    const uninstall_steps::ScratchDrive drive(scratch);
    ASSERT_NO_FATAL_FAILURE(Install());
    const std::vector<std::string> links = uninstall_steps::ProductLinks();
    const auto programFilesInstalled = uninstall_steps::TreeEntries(programFiles_);
    const auto scratchBefore = uninstall_steps::TreeEntries(scratch);

    struct Case {
        std::string name;
        std::string storedFolder;
        std::string message;
        bool dataFolderGoes;  // the removal runs its last step, or never starts
    };
    std::vector<Case> cases = {
        {"Program Files", programFiles_, OpenFailed(programFiles_ + "\\uninstall\\manifest.txt"),
         true},
        {"an empty folder", "", kNotInstalled, false},
    };
    if (drive.Root().empty()) {
        ADD_FAILURE() << "no drive letter could be made for " << scratch
                      << "; the drive root was not tested";
    } else {
        const std::string root = drive.Root().substr(0, 2);  // "R:", as the setup stores it
        cases.push_back({"the drive root " + root, root,
                         OpenFailed(root + "\\uninstall\\manifest.txt"), true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(steps::WriteTextFile(uninstall_steps::UserDataFolder() + "\\Settings.ini", "x"));
        ASSERT_TRUE(steps::SetProductKey(c.storedFolder));
        UninstallRun run;
        ASSERT_NO_FATAL_FAILURE(uninstall_steps::StartFromStartMenu(&run));
        if (!c.storedFolder.empty()) {
            ASSERT_NO_FATAL_FAILURE(uninstall_steps::ConfirmRemoval(run));
        }

        const NextScreen message = uninstall_steps::WaitForNextScreen(run.copy);
        ASSERT_EQ(message.shown, Shown::MessageBox) << Describe(message);
        EXPECT_EQ(robot::ControlText(message.window, 0xFFFF), c.message);
        ASSERT_TRUE(robot::AnswerMessageBox(message.window, IDOK));
        const NextScreen end = uninstall_steps::WaitForNextScreen(run.copy);
        ASSERT_EQ(end.shown, Shown::Ended) << Describe(end);
        DWORD code = 0xDEAD;
        ASSERT_TRUE(robot::WaitForExit(run.copy, 0, &code));
        EXPECT_EQ(code, 0u);

        EXPECT_EQ(uninstall_steps::TreeEntries(programFiles_), programFilesInstalled);
        EXPECT_EQ(uninstall_steps::TreeEntries(scratch), scratchBefore);
        EXPECT_EQ(uninstall_steps::ProductLinks(), links);
        EXPECT_EQ(uninstall_steps::ProductRegistryKeys().size(), 4u);
        EXPECT_NE(uninstall_steps::Exists(uninstall_steps::UserDataFolder()), c.dataFolderGoes);
    }
}

// ------------------------------------------------------------ Wine's own programs

// The registered commands are run by programs nobody here wrote: Wine's
// Programs and Features ("uninstaller") lists Lumivane and starts the
// uninstaller from the uninstall entry, and "start" opens a gallery with the
// Viewer. Both run a command line the way Windows does, trying
// "C:\Program.exe" first for a program path with spaces that stands without
// quotes: a program planted there must never start.
TEST_F(UninstallTest, WinesOwnProgramsRunTheRegisteredCommands)
{
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_EQ(folder_.substr(0, 17), "C:\\Program Files\\") << "no space in the install folder";
    const std::string planted = "C:\\Program.exe";
    const std::string trace = steps::TempFolder() + "lumivane-planted-started";
    DeleteFileA(trace.c_str());
    ASSERT_TRUE(CopyFileA(LUMIVANE_PLANTED_PROGRAM, planted.c_str(), FALSE));
    struct RemoveAtEnd {
        std::string planted, trace;
        ~RemoveAtEnd()
        {
            SetEnvironmentVariableA("LUMIVANE_PLANTED_TRACE", nullptr);
            DeleteFileA(planted.c_str());
            DeleteFileA(trace.c_str());
        }
    } removeAtEnd{planted, trace};
    // Inherited by everything the clients start.
    SetEnvironmentVariableA("LUMIVANE_PLANTED_TRACE", trace.c_str());

    // A document in a folder with a space, opened as a double click would.
    const std::string document = steps::MakeScratchFolder("My Galleries") + "\\Beach Scene.Gallery";
    ASSERT_TRUE(steps::WriteTextFile(document, "a gallery"));
    robot::Process start;
    ASSERT_TRUE(robot::StartProgram(uninstall_steps::SystemProgram("start.exe"), "\"" + document + "\"",
                                    "", &start));
    HWND viewer = robot::WaitForTopWindow("LumivaneSampleApp", ("Lumivane Viewer - " + document).c_str(), 0);
    robot::EndProcess(&start);
    ASSERT_NE(viewer, nullptr) << "no Viewer shows " << document;
    const DWORD viewerId = robot::WindowProcessId(viewer);
    EXPECT_EQ(_stricmp(robot::ProcessImagePath(viewerId).c_str(), Installed("Lumivane Viewer.exe").c_str()), 0)
        << robot::ProcessImagePath(viewerId);
    robot::EndProcessById(viewerId);

    const std::string client = uninstall_steps::SystemProgram("uninstaller.exe");
    std::string listed;
    ASSERT_TRUE(uninstall_steps::RunForOutput(client, "--list", &listed));
    EXPECT_NE(listed.find("Lumivane|||Lumivane"), std::string::npos) << listed;

    UninstallRun run;
    ASSERT_NO_FATAL_FAILURE(uninstall_steps::StartThrough(client, "--remove Lumivane", &run));
    ASSERT_NO_FATAL_FAILURE(uninstall_steps::ConfirmRemoval(run));
    const NextScreen reasons = uninstall_steps::WaitForNextScreen(run.copy);
    ASSERT_NO_FATAL_FAILURE(SkipReasonsAndFinish(reasons, run));
    ExpectInstalledFilesGone();
    EXPECT_FALSE(uninstall_steps::Exists(folder_));
    ExpectNoTraceOutsideTheInstallFolder();
    ASSERT_TRUE(uninstall_steps::RunForOutput(client, "--list", &listed));
    EXPECT_EQ(listed.find("Lumivane"), std::string::npos) << listed;

    EXPECT_FALSE(steps::FileExists(trace)) << planted << " was started";
}

// ------------------------------------------------------------ feedback

// Next on the reasons page hands the ticked reasons, in the page's order, to
// the mail program through Simple MAPI; without a mapi32.dll in the system
// folder the page closes without a word.
TEST_F(UninstallTest, FeedbackGoesToTheMailProgram)
{
    const struct {
        const char* name;
        std::vector<int> ticks;  // in the order the user ticks them
        SystemMapi::Kind mapi;
        const char* reasonLines;  // escaped as the stand-in records them
    } cases[] = {
        {"two reasons", {IDC_REASON_PRICE, IDC_REASON_NOT_WANTED}, SystemMapi::StandIn,
         "Not what I'm looking for.\\r\\nToo expensive to buy.\\r\\n"},
        {"no reason", {}, SystemMapi::StandIn, "No specific reason.\\r\\n"},
        {"no Simple MAPI", {IDC_REASON_INCOMPATIBLE}, SystemMapi::None, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mapi_.reset();
        mapi_.reset(new SystemMapi(c.mapi));
        ASSERT_NO_FATAL_FAILURE(Install());
        UninstallRun run;
        ASSERT_NO_FATAL_FAILURE(StartRemoval(&run));
        const NextScreen reasons = uninstall_steps::WaitForNextScreen(run.copy);
        ASSERT_EQ(reasons.shown, Shown::Reasons) << Describe(reasons);
        for (int box : c.ticks)
            ASSERT_TRUE(robot::SetCheck(reasons.window, box, true)) << box;

        const NextScreen done = Press(reasons.window, IDC_NEXT, run);
        ASSERT_EQ(done.shown, Shown::Completion) << Describe(done);
        ASSERT_NO_FATAL_FAILURE(uninstall_steps::FinishCompletionPage(done.window, run));

        ASSERT_EQ(mapi_->Called(), c.reasonLines != nullptr);
        if (!c.reasonLines)
            continue;
        std::map<std::string, std::string> record = mapi_->Record();
        // The copy in the system folder, not one beside the program.
        char system[MAX_PATH] = "";
        GetSystemDirectoryA(system, sizeof(system));
        EXPECT_EQ(_stricmp(Unescaped(record["module"]).c_str(),
                           (std::string(system) + "\\mapi32.dll").c_str()),
                  0)
            << record["module"];
        const std::map<std::string, std::string> expected = {
            {"session", "0"},
            {"owner", "(set)"},
            {"flags", "9"},
            {"reserved", "0"},
            {"message.ulReserved", "0"},
            {"message.lpszSubject", "Uninstalled Lumivane"},
            {"message.lpszNoteText",
             std::string("Lumivane uninstalled, from Lumivane Setup v1.5\\r\\n\\r\\n") +
                 c.reasonLines},
            {"message.lpszMessageType", "(null)"},
            {"message.lpszDateReceived", "(null)"},
            {"message.lpszConversationID", "(null)"},
            {"message.flFlags", "0"},
            {"message.lpOriginator", "(null)"},
            {"message.nRecipCount", "1"},
            {"message.nFileCount", "0"},
            {"message.lpFiles", "(null)"},
            {"message.lpRecips", "(set)"},
            {"recipient.ulReserved", "0"},
            {"recipient.ulRecipClass", "1"},  // MAPI_TO
            {"recipient.lpszName", "Corvexa Feedback"},
            {"recipient.lpszAddress", ProgramTexts.FeedbackAddress},
            {"recipient.ulEIDSize", "0"},
            {"recipient.lpEntryID", "(null)"},
        };
        record.erase("module");
        EXPECT_EQ(record, expected);
    }
}

}  // namespace
