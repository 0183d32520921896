// Runs without a person: the setup, the uninstaller and the add-on setup
// started with /S (and /D=, /LOG=), watched from outside. While each runs a
// sampler looks at every visible top-level window: none of the programs'
// classes (background, status window, dialogs and boxes) may ever show.
// Afterwards the files, the registry, the links, the exit code and the log
// are checked.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/install_steps.h"
#include "e2e/uninstall_steps.h"
#include "robot/robot.h"
#include "robot/steps.h"
#include "shell/product_version.h"
#include "shell/run_options.h"
#include "support/unix_link.h"

namespace {

using steps::Program;

// The classes a person could see: the background window, the status window
// and every dialog (pages and message boxes).
bool IsProgramWindowClass(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    const std::string cls = name;
    return cls == "LVSMainWindow" || cls == "StatusWindow" || cls == "#32770";
}

// Samples the visible top-level windows every 20 ms while it lives.
class WindowSampler {
public:
    WindowSampler()
        : thread_([this] {
              while (!stop_) {
                  for (HWND window : robot::TopWindows(0)) {
                      if (IsProgramWindowClass(window)) {
                          char caption[128] = "";
                          GetWindowTextA(window, caption, sizeof caption);
                          seen_ = caption[0] ? caption : "(no caption)";
                      }
                  }
                  samples_++;
                  Sleep(20);
              }
          })
    {
    }
    ~WindowSampler() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // The caption of a program window that was seen, or "".
    std::string Seen() const { return seen_; }
    int Samples() const { return samples_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> samples_{0};
    std::string seen_;
    std::thread thread_;
};

struct SilentRun {
    DWORD exitCode = 0xDEAD;
    std::string windowSeen;
};

// Starts path with arguments and waits for its end, sampling the screen.
SilentRun RunSilently(const std::string& path, const std::string& arguments)
{
    SilentRun result;
    WindowSampler sampler;
    robot::Process process;
    EXPECT_TRUE(robot::StartProgram(path, arguments, "", &process)) << path;
    if (!process.handle)
        return result;
    EXPECT_TRUE(robot::WaitForExit(process, 120000, &result.exitCode)) << path << " " << arguments;
    sampler.Stop();
    EXPECT_GT(sampler.Samples(), 0);
    result.windowSeen = sampler.Seen();
    CloseHandle(process.handle);
    return result;
}

std::string ReadLog(const std::string& path)
{
    std::string text;
    install::ReadFileBytes(path, &text);
    return text;
}

// A value's data as the log writes it: the text, or a number in decimal.
std::string LoggedData(const install::RegistryRow& row)
{
    if (row.type != REG_DWORD || row.data.size() != sizeof(DWORD))
        return row.data;
    DWORD number = 0;
    memcpy(&number, row.data.data(), sizeof number);
    return std::to_string(number);
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class SilentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uninstall_steps::RemoveProductTraces();
        steps::ClearProductKey();
        log_ = steps::TempFolder() + "lumivane silent.log";
        DeleteFileA(log_.c_str());
    }
    void TearDown() override
    {
        steps::EndLumivaneProcesses();
        uninstall_steps::RemoveProductTraces();
        steps::ClearProductKey();
        for (const std::string& folder : extraFolders_)
            steps::DeleteTree(folder);
        // A silent removal leaves its first process's moved file in the
        // copy's folder for the next uninstaller run; the tests that follow
        // start from a temporary folder without copies.
        for (const std::string& folder : steps::CopyFolders())
            steps::DeleteTree(folder);
        DeleteFileA(log_.c_str());
    }
    std::string LogSwitch() const { return "\"/LOG=" + log_ + "\""; }

    std::string log_;
    std::vector<std::string> extraFolders_;
};

// ------------------------------------------------------------ install and remove

TEST_F(SilentTest, InstallsIntoAFolderWithSpacesAndRemovesItAgain)
{
    const std::string top = "C:\\Silent Target";
    const std::string folder = top + "\\Lumi vane";
    extraFolders_.push_back(top);
    steps::DeleteTree(top);

    // /D= last, with spaces and without quotes.
    SilentRun setup = RunSilently(steps::ProgramPath(Program::Setup), "/S " + LogSwitch() + " /D=" + folder);
    EXPECT_EQ(0u, setup.exitCode);
    EXPECT_EQ("", setup.windowSeen) << "a window showed during a silent installation";

    const std::string reference = install::ReferenceFolder("product");
    for (const std::string& problem : install::CompareTree(reference, folder))
        ADD_FAILURE() << problem;
    for (const install::RegistryRow& row : install::ExpectedRegistryRows(folder + "\\"))
        EXPECT_EQ("", install::RegistryRowProblem(row));
    install::LinkPlan plan;
    plan.installFolder = folder + "\\";
    for (const std::string& problem : install::LinkProblems(plan))
        ADD_FAILURE() << problem;

    // The log names every file and value the installation wrote.
    std::string log = ReadLog(log_);
    EXPECT_TRUE(Contains(log, "LumivaneSetup.exe (Lumivane Setup v1.5, version " LUMIVANE_FILE_VERSION_TEXT ") started"))
        << log;
    EXPECT_TRUE(Contains(log, "Command line: ")) << log;
    EXPECT_TRUE(Contains(log, "] Windows ")) << log;
    EXPECT_TRUE(Contains(log, "Licence accepted by running silently")) << log;
    EXPECT_TRUE(Contains(log, "Install folder: " + folder)) << log;
    EXPECT_TRUE(Contains(log, "Start-menu group: Corvexa\\Lumivane; desktop links: yes")) << log;
    for (const std::string& file : install::ListFiles(reference))
        EXPECT_TRUE(Contains(log, "Installed file " + folder + "\\" + file + " (")) << file;
    for (const install::RegistryRow& row : install::ExpectedRegistryRows(folder + "\\"))
        EXPECT_TRUE(Contains(log, "Registry value written: " + row.rootName + "\\" + row.key + "\\" + row.valueName
                                      + " = " + LoggedData(row)))
            << row.key << " " << row.valueName;
    EXPECT_TRUE(Contains(log, "Link written: ")) << log;
    EXPECT_TRUE(Contains(log, "Exit code 0\r\n")) << log;

    // A file of the user's stays; everything the installation made goes.
    const std::string userFile = folder + "\\Data Root\\my notes.txt";
    ASSERT_TRUE(steps::WriteTextFile(userFile, "mine"));
    const std::vector<std::string> manifest = uninstall_steps::ManifestLines(folder);
    ASSERT_FALSE(manifest.empty());
    DeleteFileA(log_.c_str());

    SilentRun removal = RunSilently(folder + "\\UnInstall\\Uninstall.exe", "/S " + LogSwitch());
    EXPECT_EQ((DWORD)ExitSuccess, removal.exitCode) << "the first process must return the copy's code";
    EXPECT_EQ("", removal.windowSeen) << "a window showed during a silent removal";
    // The first process waited: by now the removal is over.
    for (const std::string& line : manifest)
        EXPECT_FALSE(uninstall_steps::Exists(folder + "\\" + line)) << line;
    EXPECT_TRUE(uninstall_steps::Exists(userFile));
    EXPECT_TRUE(uninstall_steps::ProductLinks().empty());
    EXPECT_TRUE(uninstall_steps::ProductRegistryKeys().empty());
    EXPECT_FALSE(uninstall_steps::Exists(uninstall_steps::UserDataFolder()));
    // The maker's key held nothing else: it goes too.
    const std::string maker = steps::ProductKeyPath().substr(0, steps::ProductKeyPath().rfind('\\'));
    HKEY makerKey = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, maker.c_str(), 0, KEY_READ, &makerKey)) << maker;
    if (makerKey)
        RegCloseKey(makerKey);

    log = ReadLog(log_);
    EXPECT_TRUE(Contains(log, "Install folder: " + folder + "\r\n")) << log;
    EXPECT_TRUE(Contains(log, "Registry key removed: HKLM\\" + maker + "\r\n")) << log;
    // What the removal left is named, for whoever looks after the PC next.
    EXPECT_TRUE(Contains(log, "Left in place: " + userFile + " (4 bytes)")) << log;
    EXPECT_TRUE(Contains(log, "Account: ")) << log;
    EXPECT_TRUE(Contains(log, "] Temporary folder: ")) << log;
    // The running uninstaller moved itself out of the way; the copy removed
    // every other file.
    EXPECT_TRUE(Contains(log, "Moved the running uninstaller to ")) << log;
    for (const std::string& line : manifest) {
        if (_stricmp(line.c_str(), "UnInstall\\Uninstall.exe") != 0) {
            EXPECT_TRUE(Contains(log, "Removed file " + folder + "\\" + line + " (")) << line;
        }
    }
    for (const install::RegistryRow& row : install::ExpectedRegistryRows(folder + "\\"))
        EXPECT_TRUE(Contains(log, "Registry value removed: " + row.rootName + "\\" + row.key + "\\"
                                      + row.valueName))
            << row.key << " " << row.valueName;
    EXPECT_TRUE(Contains(log, "Link removed: ")) << log;
    EXPECT_TRUE(Contains(log, "Files not installed by the setup are left in place")) << log;
    EXPECT_TRUE(Contains(log, "The uninstaller's copy ended with exit code 0")) << log;
    EXPECT_FALSE(Contains(log, "Failure")) << log;
}

// A /D= spelled oddly (doubled separators, ".", "..", a trailing dot and
// space) installs into the folder it names, which the registry keeps in its
// one form; the later removal, comparing its own path with it, takes the
// installation whole.
TEST_F(SilentTest, AnOddlySpelledFolderIsKeptInItsOneFormAndRemovedWhole)
{
    const std::string top = "C:\\Silent Spelling";
    const std::string folder = top + "\\Lumivane";
    extraFolders_.push_back(top);
    steps::DeleteTree(top);
    SilentRun setup = RunSilently(steps::ProgramPath(Program::Setup),
                                  "/S /D=" + top + "\\\\Other\\..\\.\\Lumivane. ");
    ASSERT_EQ(0u, setup.exitCode);
    std::string stored;
    ASSERT_TRUE(steps::ReadProductKey(&stored));
    EXPECT_EQ(folder, stored);
    for (const install::RegistryRow& row : install::ExpectedRegistryRows(folder + "\\"))
        EXPECT_EQ("", install::RegistryRowProblem(row));
    EXPECT_FALSE(steps::FileExists(top + "\\Other")) << "a folder of the spelling was made";

    char shortForm[MAX_PATH] = "";
    ASSERT_TRUE(GetShortPathNameA((folder + "\\UnInstall\\Uninstall.exe").c_str(), shortForm, sizeof shortForm));
    SilentRun removal = RunSilently(shortForm, "/S");
    EXPECT_EQ(0u, removal.exitCode);
    EXPECT_FALSE(steps::FileExists(folder + "\\UnInstall\\Uninstall.exe"));
    EXPECT_TRUE(install::ListFiles(top).empty());
    EXPECT_TRUE(uninstall_steps::ProductRegistryKeys().empty());
}

// While the copy removes the installation, the first process's own file lies
// beside it. Replaced there (which the folder's security prevents on
// Windows, and Wine does not enforce), the replacement never goes into the
// installation that is left: only the file moved out goes back.
TEST_F(SilentTest, AMovedAsideUninstallerThatWasReplacedIsNotPutBack)
{
    const std::string folder = "C:\\Silent Aside";
    extraFolders_.push_back(folder);
    steps::DeleteTree(folder);
    SilentRun setup = RunSilently(steps::ProgramPath(Program::Setup), "/S /D=" + folder);
    ASSERT_EQ(0u, setup.exitCode);
    // A file of the user's keeps the uninstaller's folder, so the
    // uninstaller is put back when the removal ends.
    ASSERT_TRUE(steps::WriteTextFile(folder + "\\UnInstall\\my notes.txt", "mine"));
    const std::string installed = folder + "\\UnInstall\\Uninstall.exe";

    // Earlier removals leave their folders until the next restart.
    const std::vector<std::string> earlier = steps::CopyFolders();
    robot::Process removal;
    ASSERT_TRUE(robot::StartProgram(installed, "/S " + LogSwitch(), "", &removal));
    std::string aside;
    EXPECT_TRUE(robot::WaitFor([&] {
        for (const std::string& copyFolder : steps::CopyFolders()) {
            if (std::find(earlier.begin(), earlier.end(), copyFolder) == earlier.end()
                && steps::FileExists(copyFolder + "\\Uninstall.exe.first"))
                aside = copyFolder + "\\Uninstall.exe.first";
        }
        return !aside.empty();
    }, robot::kDefaultTimeoutMs, 5)) << "the running uninstaller was never moved aside";
    // At once, before the copy is done: a running program's file can be
    // renamed.
    bool replaced = !aside.empty() && MoveFileA(aside.c_str(), (aside + ".moved").c_str())
                    && steps::WriteTextFile(aside, "planted, not the uninstaller");
    DWORD code = 0xDEAD;
    EXPECT_TRUE(robot::WaitForExit(removal, 120000, &code));
    CloseHandle(removal.handle);
    ASSERT_TRUE(replaced) << "the moved-aside file could not be replaced in time";

    EXPECT_EQ(0u, code);
    EXPECT_TRUE(uninstall_steps::Exists(folder + "\\UnInstall\\my notes.txt"));
    EXPECT_FALSE(steps::FileExists(installed)) << "something was put back as the uninstaller";
    const std::string log = ReadLog(log_);
    EXPECT_TRUE(Contains(log, "Uninstall.exe.first is no longer the uninstaller moved there")) << log;
    EXPECT_FALSE(Contains(log, "Put the uninstaller back")) << log;
    DeleteFileA((aside + ".moved").c_str());
}

#ifdef E2E_SAMPLE_PRODUCT
TEST_F(SilentTest, ARepairKeepsThePreservedFoldersAndTheAddOnJoinsIt)
{
    SilentRun first = RunSilently(steps::ProgramPath(Program::Setup), "/S");
    ASSERT_EQ(0u, first.exitCode);
    const std::string folder = install::DefaultInstallFolder();
    const std::string kept = folder + "\\Data Root\\Gallery Configurations\\Default.gcf";
    const std::string restored = folder + "\\Data Root\\System\\Lighting\\Default.txt";
    ASSERT_TRUE(install::OverwriteFile(kept, "the user's own configuration"));
    ASSERT_TRUE(install::OverwriteFile(restored, "damaged"));

    SilentRun repair = RunSilently(steps::ProgramPath(Program::Setup), "/S " + LogSwitch());
    EXPECT_EQ(0u, repair.exitCode);
    EXPECT_EQ("", repair.windowSeen);
    std::string text;
    ASSERT_TRUE(install::ReadFileBytes(kept, &text));
    EXPECT_EQ("the user's own configuration", text);
    EXPECT_TRUE(install::SameBytes(install::ReferenceFolder("product") + "\\Data Root\\System\\Lighting\\Default.txt",
                                   restored));
    EXPECT_TRUE(Contains(ReadLog(log_), "Decision: repair")) << ReadLog(log_);

    SilentRun addOn = RunSilently(steps::ProgramPath(Program::AddOn), "/S");
    EXPECT_EQ(0u, addOn.exitCode);
    EXPECT_EQ("", addOn.windowSeen);
    for (const std::string& problem : install::CompareTree(install::ReferenceFolder("addon"), folder))
        ADD_FAILURE() << problem;
}
#endif

// ------------------------------------------------------------ files in use, versions

// The restart's list in the prefix; Wine refuses to add to it while it is
// not a list of texts, which is how a test makes scheduling fail.
const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";

void SetPendingRenamesRefused(bool refused)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, "PendingFileRenameOperations");
    if (refused) {
        const DWORD notAList = 1;
        RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_DWORD, (const BYTE*)&notAList, sizeof notAList);
    }
    RegCloseKey(key);
}

bool Listed(const std::vector<std::string>& list, const std::string& item)
{
    for (const std::string& entry : list)
        if (_stricmp(entry.c_str(), item.c_str()) == 0)
            return true;
    return false;
}

bool AnyUnder(const std::vector<std::string>& list, const std::string& folder)
{
    for (const std::string& entry : list)
        if (_strnicmp(entry.c_str(), folder.c_str(), folder.size()) == 0)
            return true;
    return false;
}

// Held open without sharing, as a running program holds its file.
struct HeldFile {
    explicit HeldFile(const std::string& path)
        : handle(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~HeldFile() { Release(); }
    void Release()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    HANDLE handle;
};

std::string ProductKeyText(const char* value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, steps::ProductKeyPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "";
    char data[512] = "";
    DWORD size = sizeof data - 1;
    RegQueryValueExA(key, value, nullptr, nullptr, (BYTE*)data, &size);
    RegCloseKey(key);
    return data;
}

void SetProductKeyText(const char* value, const std::string& text)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, steps::ProductKeyPath().c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, value, 0, REG_SZ, (const BYTE*)text.c_str(), (DWORD)text.size() + 1);
    RegCloseKey(key);
}

class InUseTest : public SilentTest {
protected:
    void SetUp() override
    {
        SilentTest::SetUp();
        SetPendingRenamesRefused(false);
        folder_ = "C:\\Silent In Use\\Lumivane";
        extraFolders_.push_back("C:\\Silent In Use");
        steps::DeleteTree("C:\\Silent In Use");
    }
    void TearDown() override
    {
        SetPendingRenamesRefused(false);
        SilentTest::TearDown();
    }
    void Install()
    {
        SilentRun setup = RunSilently(steps::ProgramPath(Program::Setup), "/S /D=" + folder_);
        ASSERT_EQ(0u, setup.exitCode);
    }
    SilentRun Uninstall()
    {
        return RunSilently(folder_ + "\\UnInstall\\Uninstall.exe", "/S " + LogSwitch());
    }
    std::string folder_;
};

// A product file held open: the removal leaves it to the restart, with its
// folders, unregisters the product and says a restart is needed; the
// uninstaller's own copy leaves nothing for the restart.
TEST_F(InUseTest, ARemovalLeavesAFileInUseToTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(Install());
    const std::string held = folder_ + "\\Lumivane Viewer.exe";
    HeldFile holder(held);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder.handle);

    SilentRun removal = Uninstall();
    holder.Release();

    EXPECT_EQ(3010u, removal.exitCode);
    const std::vector<std::string> deletions = steps::ScheduledDeletions();
    EXPECT_TRUE(Listed(deletions, held)) << Lines(deletions);
    EXPECT_TRUE(Listed(deletions, folder_)) << Lines(deletions);
    // The ended copy was removed by the waiting first process, not left to
    // the restart; only the first process's own file may wait in its folder
    // for the next uninstaller run.
    EXPECT_FALSE(AnyUnder(deletions, steps::TempFolder() + "LumivaneUninstall-")) << Lines(deletions);
    for (const std::string& copyFolder : steps::CopyFolders())
        EXPECT_FALSE(steps::FileExists(copyFolder + "\\Uninstall.exe")) << copyFolder;
    EXPECT_TRUE(uninstall_steps::ProductRegistryKeys().empty());
    EXPECT_TRUE(uninstall_steps::ProductLinks().empty());
    EXPECT_FALSE(uninstall_steps::Exists(folder_ + "\\UnInstall"));
    const std::string log = ReadLog(log_);
    EXPECT_TRUE(Contains(log, "In use: " + held + " is deleted at the next restart")) << log;
    EXPECT_TRUE(Contains(log, "Exit code 3010\r\n")) << log;
}

// Where even the restart cannot be asked, nothing is unregistered: the
// entry, the product key and the uninstaller stay, the run fails, and a
// second run once the file is free removes everything.
TEST_F(InUseTest, ARemovalThatCannotFinishKeepsTheInstallationForAnotherRun)
{
    ASSERT_NO_FATAL_FAILURE(Install());
    const std::string held = folder_ + "\\Lumivane Viewer.exe";
    HeldFile holder(held);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder.handle);
    SetPendingRenamesRefused(true);

    SilentRun removal = Uninstall();
    holder.Release();
    SetPendingRenamesRefused(false);

    EXPECT_EQ(1603u, removal.exitCode);
    EXPECT_EQ(4u, uninstall_steps::ProductRegistryKeys().size()) << Lines(uninstall_steps::ProductRegistryKeys());
    EXPECT_TRUE(uninstall_steps::Exists(folder_ + "\\UnInstall\\Uninstall.exe"));
    EXPECT_TRUE(uninstall_steps::Exists(folder_ + "\\UnInstall\\Manifest.txt"));
    EXPECT_TRUE(uninstall_steps::Exists(held));
    EXPECT_FALSE(uninstall_steps::Exists(folder_ + "\\Lumivane Builder.exe")) << "the removal stopped early";
    const std::string log = ReadLog(log_);
    EXPECT_TRUE(Contains(log, "Message: Lumivane could not be removed completely")) << log;
    EXPECT_FALSE(Contains(log, "Registry value removed")) << log;
    EXPECT_TRUE(Contains(log, "Exit code 1603\r\n")) << log;

    SilentRun again = Uninstall();
    EXPECT_EQ(0u, again.exitCode);
    EXPECT_FALSE(uninstall_steps::Exists(folder_));
    EXPECT_TRUE(uninstall_steps::ProductRegistryKeys().empty());
    EXPECT_TRUE(uninstall_steps::ProductLinks().empty());
}

// A repair while a product file is held: after a bounded wait the new file
// is written beside it and replaces it at the restart; applied by hand here,
// the file is the product's.
TEST_F(InUseTest, ARepairReplacesAFileInUseAtTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(Install());
    const std::string target = folder_ + "\\Lumivane Viewer.exe";
    const std::string beside = target + ".pending";
    ASSERT_TRUE(install::OverwriteFile(target, "damaged"));
    HeldFile holder(target);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder.handle);

    SilentRun repair = RunSilently(steps::ProgramPath(Program::Setup), "/S " + LogSwitch());
    holder.Release();

    EXPECT_EQ(3010u, repair.exitCode);
    EXPECT_TRUE(Listed(steps::ScheduledReplacements(), beside + ">" + target))
        << Lines(steps::ScheduledReplacements());
    std::string text;
    ASSERT_TRUE(install::ReadFileBytes(target, &text));
    EXPECT_EQ("damaged", text) << "the file in use was written over";
    const std::string log = ReadLog(log_);
    EXPECT_TRUE(Contains(log, "waiting up to 10 s")) << log;
    EXPECT_TRUE(Contains(log, "Exit code 3010\r\n")) << log;
    // What the restart does.
    ASSERT_TRUE(MoveFileExA(beside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(install::SameBytes(install::ReferenceFolder("product") + "\\Lumivane Viewer.exe", target));
    EXPECT_EQ("1.5.0.0", ProductKeyText("Version"));
}

#ifdef E2E_SAMPLE_PRODUCT
// An installation an older version made (its Version and a file it shipped
// that this one does not): the setup upgrades, removes that file and keeps
// the user's data; the reverse, a newer installation, is refused.
TEST_F(InUseTest, AnOlderVersionIsUpgradedAndANewerOneIsNeverOverwritten)
{
    ASSERT_NO_FATAL_FAILURE(Install());
    const std::string dropped = folder_ + "\\Plugins\\Retired.dll";
    const std::string userData = folder_ + "\\Data Root\\Gallery Configurations\\Default.gcf";
    ASSERT_TRUE(install::OverwriteFile(userData, "the user's own configuration"));
    steps::MakeFolderChain(folder_ + "\\Plugins");
    ASSERT_TRUE(steps::WriteTextFile(dropped, "shipped by the older version"));
    std::string manifest;
    ASSERT_TRUE(install::ReadFileBytes(folder_ + "\\UnInstall\\Manifest.txt", &manifest));
    ASSERT_TRUE(install::OverwriteFile(folder_ + "\\UnInstall\\Manifest.txt", manifest + "Plugins\\Retired.dll\r\n"));
    SetProductKeyText("Version", "1.4.2.0");

    SilentRun upgrade = RunSilently(steps::ProgramPath(Program::Setup), "/S " + LogSwitch());

    EXPECT_EQ(0u, upgrade.exitCode);
    EXPECT_FALSE(uninstall_steps::Exists(folder_ + "\\Plugins"));
    std::string text;
    ASSERT_TRUE(install::ReadFileBytes(userData, &text));
    EXPECT_EQ("the user's own configuration", text);
    EXPECT_EQ("1.5.0.0", ProductKeyText("Version"));
    std::string log = ReadLog(log_);
    EXPECT_TRUE(Contains(log, "Installed version: 1.4.2.0 (older")) << log;
    EXPECT_TRUE(Contains(log, "Removed file " + dropped)) << log;

    // A newer version installed: refused, nothing written.
    SetProductKeyText("Version", "1.6.0.0");
    const std::string product = folder_ + "\\Lumivane Builder.exe";
    ASSERT_TRUE(install::OverwriteFile(product, "damaged"));
    DeleteFileA(log_.c_str());

    SilentRun downgrade = RunSilently(steps::ProgramPath(Program::Setup), "/S " + LogSwitch());

    EXPECT_EQ(1638u, downgrade.exitCode);
    EXPECT_EQ("", downgrade.windowSeen);
    ASSERT_TRUE(install::ReadFileBytes(product, &text));
    EXPECT_EQ("damaged", text);
    EXPECT_EQ("1.6.0.0", ProductKeyText("Version"));
    log = ReadLog(log_);
    EXPECT_TRUE(Contains(log, "Message: A newer version of Lumivane is already installed")) << log;
    EXPECT_FALSE(Contains(log, "Installed file")) << log;
    EXPECT_FALSE(Contains(log, "Registry value written")) << log;
    EXPECT_TRUE(Contains(log, "Exit code 1638\r\n")) << log;
}

// The add-on's files are listed beside the manifest, so a silent removal
// leaves nothing of an installation the add-on joined.
TEST_F(InUseTest, TheAddOnGoesWithTheProduct)
{
    ASSERT_NO_FATAL_FAILURE(Install());
    SilentRun addOn = RunSilently(steps::ProgramPath(Program::AddOn), "/S");
    ASSERT_EQ(0u, addOn.exitCode);
    ASSERT_TRUE(uninstall_steps::Exists(folder_ + "\\UnInstall\\AddOn Manifest.txt"));

    SilentRun removal = Uninstall();

    EXPECT_EQ(0u, removal.exitCode);
    EXPECT_FALSE(uninstall_steps::Exists(folder_)) << Lines(install::ListFiles(folder_));
    EXPECT_TRUE(uninstall_steps::ProductRegistryKeys().empty());
}
#endif

// ------------------------------------------------------------ exit codes

// A drive letter no drive has, as "X:\\".
std::string MissingDrive()
{
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'Y'; letter > 'D'; letter--)
        if (!(drives & (1u << (letter - 'A'))))
            return std::string(1, letter) + ":\\";
    return "";
}

TEST_F(SilentTest, EveryRefusalHasItsExitCodeAndLogLineAndWritesNothing)
{
    const std::string folder = "C:\\Silent Refused";
    extraFolders_.push_back(folder);
    const std::string missingDrive = MissingDrive();
    ASSERT_FALSE(missingDrive.empty());
    // Wine answers Windows 95 to the setup alone (its per-program version).
    const std::string appDefaults = "Software\\Wine\\AppDefaults\\LumivaneSetup.exe";
    enum class Before { Nothing, Windows95 };
    struct Case {
        const char* name;
        Before before;
        Program program;
        std::string path;  // empty: the program itself
        std::string arguments;
        RunExitCode exitCode;
        const char* logLine;
    } cases[] = {
        {"Windows 95", Before::Windows95, Program::Setup, "", "/S /D=" + folder, ExitUnsupportedSystem,
         "Message: Lumivane is not designed for Windows 95"},
        {"damaged payload", Before::Nothing, Program::Setup, install::DamagedSetupPath(), "/S /D=" + folder,
         ExitDamagedPayload, "Message: This program appears to be corrupted"},
        {"uninstaller, not installed", Before::Nothing, Program::Uninstall, "", "/S", ExitNotInstalled,
         "Message: Lumivane is not currently installed on your PC"},
        {"add-on, not installed", Before::Nothing, Program::AddOn, "", "/S", ExitNotInstalled,
         "Message: Lumivane is not installed on your PC, so this add-on cannot be installed."},
        {"unknown switch", Before::Nothing, Program::Setup, "", "/S /quiet /D=" + folder, ExitBadCommandLine,
         "The command line cannot be used: unknown switch (/quiet)"},
        {"empty folder", Before::Nothing, Program::Setup, "", "/S /D=", ExitBadCommandLine,
         "The command line cannot be used: /D= names no folder"},
        {"over-long folder", Before::Nothing, Program::Setup, "", "/S /D=C:\\" + std::string(300, 'f'),
         ExitBadCommandLine, "The command line cannot be used: the /D= folder is too long"},
        // Once these ended as a lack of space and a failed copy.
        {"missing drive", Before::Nothing, Program::Setup, "", "/S /D=" + missingDrive + "Lumivane",
         ExitBadCommandLine, "The command line cannot be used: the /D= folder's drive does not exist"},
        {"illegal characters", Before::Nothing, Program::Setup, "", "/S /D=" + folder + "\\Lumi?vane",
         ExitBadCommandLine, "The command line cannot be used: the /D= folder holds characters or names"},
        // Asked for help with nobody to show it to.
        {"switches asked for", Before::Nothing, Program::Setup, "", "/S /? /D=" + folder, ExitBadCommandLine,
         "Message: The switches of this program"},
        {"a drive root", Before::Nothing, Program::Setup, "", "/S /D=" + folder + "\\..", ExitBadCommandLine,
         "The command line cannot be used: the /D= folder is a whole drive or one of Windows' own folders"},
        // 256 characters: a folder, but no name of the product fits below it.
        {"folder too long for the payload", Before::Nothing, Program::Setup, "",
         "/S /D=C:\\" + std::string(253, 'f'), ExitBadCommandLine,
         "characters) refused: the payload's longest name, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uninstall_steps::RemoveProductTraces();
        steps::ClearProductKey();
        steps::DeleteTree(folder);
        DeleteFileA(log_.c_str());
        HKEY key = nullptr;
        if (c.before == Before::Windows95) {
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, appDefaults.c_str(), 0, nullptr, 0,
                                                     KEY_ALL_ACCESS, nullptr, &key, nullptr));
            RegSetValueExA(key, "Version", 0, REG_SZ, (const BYTE*)"win95", 6);
            RegCloseKey(key);
        }
        const std::string path = c.path.empty() ? steps::ProgramPath(c.program) : c.path;
        SilentRun run = RunSilently(path, LogSwitch() + " " + c.arguments);
        if (c.before == Before::Windows95)
            RegDeleteKeyA(HKEY_CURRENT_USER, appDefaults.c_str());

        EXPECT_EQ((DWORD)c.exitCode, run.exitCode);
        EXPECT_EQ("", run.windowSeen);
        const std::string log = ReadLog(log_);
        EXPECT_TRUE(Contains(log, c.logLine)) << log;
        EXPECT_TRUE(Contains(log, "Exit code " + std::to_string(c.exitCode) + "\r\n")) << log;
        // Nothing written: no file in the folder, no registry, no link.
        EXPECT_TRUE(install::ListFiles(folder).empty());
        EXPECT_TRUE(uninstall_steps::ProductRegistryKeys().empty());
        EXPECT_TRUE(uninstall_steps::ProductLinks().empty());
    }
}

// The log is written with administrator rights: a /LOG= name that leads
// elsewhere through a link (the file itself, or a folder on the way) is
// refused before anything is done, and the file behind it is left as it was.
TEST_F(SilentTest, ALogThatIsALinkIsRefusedAndItsTargetKept)
{
    const std::string scratch = steps::MakeScratchFolder("silent-log-link");
    extraFolders_.push_back(scratch);
    const std::string victim = scratch + "\\Victim";
    const std::string notes = victim + "\\notes.txt";
    steps::MakeFolderChain(victim + "\\");
    ASSERT_TRUE(steps::WriteTextFile(notes, "the victim's own words"));
    ASSERT_TRUE(MakeUnixLink(scratch + "\\setup.log", notes));
    ASSERT_TRUE(MakeUnixLink(scratch + "\\Logs", victim));
    const std::string folder = "C:\\Silent Log Link";
    extraFolders_.push_back(folder);
    struct Case {
        Program program;
        std::string log;
    } cases[] = {
        {Program::Setup, scratch + "\\setup.log"},
        {Program::Uninstall, scratch + "\\Logs\\removal.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        SilentRun run = RunSilently(steps::ProgramPath(c.program), "\"/LOG=" + c.log + "\" /S /D=" + folder);
        EXPECT_EQ((DWORD)ExitBadCommandLine, run.exitCode);
        EXPECT_EQ("", run.windowSeen);
        std::string text;
        EXPECT_TRUE(install::ReadFileBytes(notes, &text));
        EXPECT_EQ("the victim's own words", text);
        EXPECT_FALSE(steps::FileExists(victim + "\\removal.log")) << "a log was made through the link";
        EXPECT_TRUE(install::ListFiles(folder).empty());
        EXPECT_TRUE(uninstall_steps::ProductRegistryKeys().empty());
    }
    RemoveUnixLink(scratch + "\\setup.log");
    RemoveUnixLink(scratch + "\\Logs");
}

// The product installed in one folder, and a silent setup told to install
// into another: refused, with the installed folder in the log, and nothing
// written in either place.
TEST_F(SilentTest, AnotherFolderWhileInstalledIsRefusedAndWritesNothing)
{
    const std::string installed = "C:\\Silent Installed\\Lumivane";
    const std::string elsewhere = "C:\\Silent Elsewhere";
    extraFolders_.push_back("C:\\Silent Installed");
    extraFolders_.push_back(elsewhere);
    steps::DeleteTree("C:\\Silent Installed");
    steps::DeleteTree(elsewhere);
    ASSERT_EQ(0u, RunSilently(steps::ProgramPath(Program::Setup), "/S /D=" + installed).exitCode);
    const std::vector<std::string> before = install::ListFiles(installed);
    ASSERT_FALSE(before.empty());
    const std::string mine = installed + "\\Data Root\\Gallery Configurations\\Default.gcf";
    ASSERT_TRUE(install::OverwriteFile(mine, "the user's own configuration"));

    SilentRun run = RunSilently(steps::ProgramPath(Program::Setup), "/S /D=" + elsewhere + "\\Lumivane " + LogSwitch());
    EXPECT_EQ((DWORD)ExitInstalledElsewhere, run.exitCode);
    EXPECT_EQ("", run.windowSeen);
    const std::string log = ReadLog(log_);
    EXPECT_TRUE(Contains(log, "Installed folder: " + installed + "; /D= names " + elsewhere + "\\Lumivane")) << log;
    EXPECT_TRUE(Contains(log, "Message: Lumivane is already installed in " + installed + ", so")) << log;
    EXPECT_TRUE(Contains(log, "Exit code 87\r\n")) << log;
    EXPECT_FALSE(install::FolderExists(elsewhere));
    // The installation is as it was: the product key still names it, and
    // nothing in it was written again.
    EXPECT_EQ(before, install::ListFiles(installed));
    std::string text;
    ASSERT_TRUE(install::ReadFileBytes(mine, &text));
    EXPECT_EQ("the user's own configuration", text);
    for (const install::RegistryRow& row : install::ExpectedRegistryRows(installed + "\\"))
        EXPECT_EQ("", install::RegistryRowProblem(row));
    EXPECT_FALSE(Contains(log, "Installed file ")) << log;

    // The same folder in another spelling is the repair.
    DeleteFileA(log_.c_str());
    SilentRun repair = RunSilently(steps::ProgramPath(Program::Setup),
                                   "/S \"/D=c:\\silent installed\\LUMIVANE\\\" " + LogSwitch());
    EXPECT_EQ((DWORD)ExitSuccess, repair.exitCode) << ReadLog(log_);
    EXPECT_TRUE(Contains(ReadLog(log_), "Decision: repair")) << ReadLog(log_);
    EXPECT_TRUE(Contains(ReadLog(log_), "Install folder: " + installed + "\r\n")) << ReadLog(log_);
    for (const install::RegistryRow& row : install::ExpectedRegistryRows(installed + "\\"))
        EXPECT_EQ("", install::RegistryRowProblem(row));
}

// Two silent setups started together: one installs, the other ends at once
// with 1618 and touches nothing, so the installation is whole. (Should the
// system start the second only after the first has ended, that one repairs
// with 0, which is right too; the pair is started again until they meet.)
TEST_F(SilentTest, TwoSetupsStartedTogetherRunOneAtATime)
{
    const std::string folder = "C:\\Silent Together";
    extraFolders_.push_back(folder);
    const std::string logs[2] = {log_, steps::TempFolder() + "lumivane second.log"};
    std::multiset<DWORD> ended;
    std::string refusedLog;
    for (int attempt = 0; attempt < 5 && refusedLog.empty(); attempt++) {
        uninstall_steps::RemoveProductTraces();
        steps::ClearProductKey();
        steps::DeleteTree(folder);
        WindowSampler sampler;
        robot::Process runs[2];
        for (int i = 0; i < 2; i++) {
            DeleteFileA(logs[i].c_str());
            ASSERT_TRUE(robot::StartProgram(steps::ProgramPath(Program::Setup),
                                            "/S \"/LOG=" + logs[i] + "\" /D=" + folder, "", &runs[i]));
        }
        ended.clear();
        for (int i = 0; i < 2; i++) {
            DWORD code = 0xDEAD;
            EXPECT_TRUE(robot::WaitForExit(runs[i], 120000, &code));
            CloseHandle(runs[i].handle);
            ended.insert(code);
            if (code == (DWORD)ExitAlreadyRunning)
                refusedLog = ReadLog(logs[i]);
        }
        sampler.Stop();
        EXPECT_EQ("", sampler.Seen());
        // Never both refused, never anything else.
        EXPECT_GE(ended.count(ExitSuccess), 1u) << "attempt " << attempt;
        EXPECT_EQ(2u, ended.count(ExitSuccess) + ended.count(ExitAlreadyRunning)) << "attempt " << attempt;
    }
    DeleteFileA(logs[1].c_str());
    EXPECT_EQ((std::multiset<DWORD>{ExitSuccess, ExitAlreadyRunning}), ended) << "the two never met";
    EXPECT_TRUE(Contains(refusedLog, "Message: Another setup or un-install procedure for Lumivane is already running"))
        << refusedLog;
    EXPECT_TRUE(Contains(refusedLog, "Exit code 1618\r\n")) << refusedLog;
    EXPECT_FALSE(Contains(refusedLog, "Installed file ")) << refusedLog;

    for (const std::string& problem : install::CompareTree(install::ReferenceFolder("product"), folder))
        ADD_FAILURE() << problem;
    for (const install::RegistryRow& row : install::ExpectedRegistryRows(folder + "\\"))
        EXPECT_EQ("", install::RegistryRowProblem(row));
}

// Too little space on a real small drive: a 1 MB tmpfs given a drive letter
// of its own, so that the free-space check measures it. Needs root to mount.
TEST_F(SilentTest, ASmallDriveEndsWithTheNoSpaceCodeAndWritesNothing)
{
    const std::string mountPoint = steps::MakeScratchFolder("silent-small-drive");
    TmpfsMount tmpfs(mountPoint, "1m");
    if (!tmpfs.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (not root, or no mount): " << tmpfs.problem;
    {
        const uninstall_steps::ScratchDrive drive(mountPoint);
        ASSERT_FALSE(drive.Root().empty()) << "no drive letter for the small drive";
        const std::string folder = drive.Root() + "Lumivane";

        SilentRun run = RunSilently(steps::ProgramPath(Program::Setup), LogSwitch() + " /S /D=" + folder);
        EXPECT_EQ((DWORD)ExitNoSpace, run.exitCode);
        EXPECT_EQ("", run.windowSeen);
        const std::string log = ReadLog(log_);
        EXPECT_TRUE(Contains(log, "Message: Insufficient free space to install this program.")) << log;
        EXPECT_TRUE(Contains(log, "Exit code 112\r\n")) << log;
        // The figures a help desk compares.
        EXPECT_TRUE(Contains(log, "Free space on " + drive.Root() + ": ")) << log;
        EXPECT_TRUE(Contains(log, " KB; needed: ")) << log;
        EXPECT_FALSE(install::FolderExists(folder));
        EXPECT_TRUE(uninstall_steps::ProductRegistryKeys().empty());
        EXPECT_TRUE(uninstall_steps::ProductLinks().empty());
    }
}

// A failure's line carries the Windows error: a folder where the setup must
// write the uninstaller.
TEST_F(SilentTest, AFailureWhileCopyingIsLoggedWithItsWindowsError)
{
    const std::string folder = "C:\\Silent Blocked";
    extraFolders_.push_back(folder);
    steps::DeleteTree(folder);
    const std::string blocked = folder + "\\UnInstall\\Uninstall.exe";
    steps::MakeFolderChain(blocked);

    SilentRun run = RunSilently(steps::ProgramPath(Program::Setup), "/S " + LogSwitch() + " /D=" + folder);
    EXPECT_EQ((DWORD)ExitFailed, run.exitCode);
    EXPECT_EQ("", run.windowSeen);
    const std::string log = ReadLog(log_);
    EXPECT_TRUE(Contains(log, "(Windows error 5: ")) << log;
    EXPECT_TRUE(Contains(log, "Exit code 1603\r\n")) << log;
    EXPECT_TRUE(uninstall_steps::ProductRegistryKeys().empty());
}

}  // namespace
