/*
 * Provides the test steps for uninstalling: checks on the machine's folders, manifest, links and
 * registry keys, a full installation through the setup's pages, and ways to start the uninstaller
 * and follow the copy it relaunches. A test fills an UninstallRun through StartThrough,
 * StartFromStartMenu or StartUninstaller, then waits on the pages of run.copy, because the process
 * it started has already ended by then. ConfirmRemoval answers the first page, WaitForNextScreen
 * says what came after it, and the Expect and Finish steps check that page. SystemMapi swaps the
 * system mapi32.dll and sets Wine overrides for its own lifetime, and ScratchDrive maps a folder
 * to a drive letter for its own lifetime. The build must define LUMIVANE_MAPI_STAND_IN, or
 * compilation stops.
 */
#include "e2e/uninstall_steps.h"

#include <shlobj.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "resources/resource.h"
#include "shell/program_texts.h"
#include "support/unix_link.h"

#ifndef LUMIVANE_MAPI_STAND_IN
#error "the build passes the path of the recording stand-in mapi32.dll"
#endif

namespace uninstall_steps {

namespace {

// How long the setup may take to copy the product's files.
const DWORD kCopyTimeoutMs = 60000;

// Both ProductRegistryKeys and RemoveProductTraces use the uninstall entry, the document type and
// the ProgID, so what is checked and what is cleaned stay the same.
const char kUninstallEntry[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane";
const char kDocumentType[] = ".Gallery";
const char kProgId[] = "Lumivane.Gallery";

// The texts a user reads, written out here rather than taken from the
// program, so that a changed entry of the text table shows up.
const char kInstallQuestion[] = "Do you wish to install Lumivane onto your PC?";
// Compared whole with the completion page's body in InstallToDefaultFolder.
const char kInstallCompleted[] = "The installation has completed successfully.";
// Must match the uninstaller's first page character for character, including the blank line made
// by the two newlines.
const char kUninstallQuestion[] =
    "This is the un-install procedure for Lumivane.\n\nAre you sure that you want to remove "
    "this software from your PC? If you wish to repair this installation then please use the "
    "original Setup program.";
// Compared whole with the body of the uninstall completion page in FinishCompletionPage.
const char kUninstallCompleted[] = "Lumivane has been successfully un-installed.";
// The whole body text of the reasons page, checked by ExpectReasonsPage.
const char kReasonsBody[] =
    "As you're uninstalling Lumivane, we assume that it's no longer of any use to you. We would "
    "appreciate it if you could take a moment to indicate why that is so, from which an email "
    "will be automatically generated and sent to Corvexa.";

// Pairs each reason check box's control id with its expected label. ExpectReasonsPage walks every
// entry and also expects each box to start unchecked.
const struct {
    int id;
    const char* label;
} kReasonBoxes[] = {
    {IDC_REASON_INCOMPATIBLE, "Not compatible with my system"},
    {IDC_REASON_NOT_WANTED, "Not what I'm looking for"},
    {IDC_REASON_FEATURES, "Not as many features as I'm looking for"},
    {IDC_REASON_QUALITY, "Not high enough quality"},
    {IDC_REASON_PRICE, "Too expensive to buy"},
};

// File names looked for on both the per-user and the all-users desktop. Both ProductLinks and
// RemoveProductTraces use this list.
const char* const kDesktopLinks[] = {"Lumivane Builder.lnk", "Lumivane Viewer.lnk"};

// Joins with one backslash and does not check whether folder already ends in one.
std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder + "\\" + name;
}

// Only opens the key to test that it is present. Any failure to open, such as a refused access,
// counts as absent.
bool KeyExists(HKEY root, const char* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Adds every entry under root, keyed by its path relative to root. Folders get a trailing
// backslash and the value 0, and files get the low 32 bits of their size, so a folder Bin holding
// a.dll gives "Bin\" and "Bin\a.dll". It recurses depth first, and a folder that cannot be listed
// adds nothing.
void CollectTree(const std::string& root, const std::string& relative,
                 std::map<std::string, unsigned long>* entries)
{
    WIN32_FIND_DATAA found;
    const std::string folder = relative.empty() ? root : JoinPath(root, relative);
    HANDLE search = FindFirstFileA(JoinPath(folder, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        const std::string path = relative.empty() ? name : relative + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            (*entries)[path + "\\"] = 0;
            CollectTree(root, path, entries);
        } else {
            (*entries)[path] = found.nFileSizeLow;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// Passes IDC_COMPANY_GROUP as the second set of ids, apart from the page's own title, body and
// remove-orphans controls.
HWND FindOrphanedFilesPage(DWORD processId)
{
    return robot::FindPage(processId, {IDC_TITLE, IDC_BODY, IDC_REMOVE_ORPHANS},
                           {IDC_COMPANY_GROUP});
}

// Recognises the reasons page by its title and body and by three of its five reason boxes.
HWND FindReasonsPage(DWORD processId)
{
    return robot::FindPage(processId, {IDC_TITLE, IDC_BODY, IDC_REASON_INCOMPATIBLE,
                                       IDC_REASON_NOT_WANTED, IDC_REASON_PRICE});
}

// Starts path in folder and expects the uninstaller's relaunch: the started
// process ends with 0 at once and its copy runs from a new folder of its own
// in the temporary folder.
void StartAndFindCopy(const std::string& path, const std::string& arguments, const std::string& folder,
                      UninstallRun* run)
{
    // The copy must be this run's own.
    std::vector<DWORD> earlier;
    // Notes the uninstallers that are already running, so a leftover from an earlier test is never
    // taken for this run's copy.
    for (DWORD id : robot::ProcessesNamed(steps::ProgramFileName(steps::Program::Uninstall)))
        earlier.push_back(id);
    // ASSERT failures here return from this void function only. The public callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so the test stops too.
    ASSERT_TRUE(robot::StartProgram(path, arguments, folder, &run->started)) << path;
    // Keeps the exit code as the initial value if the wait fails; the ASSERT has stopped the
    // function before the code is compared.
    DWORD code = 0xDEAD;
    ASSERT_TRUE(robot::WaitForExit(run->started, robot::kDefaultTimeoutMs, &code))
        << "the uninstaller started from " << path << " did not end";
    EXPECT_EQ(code, 0u) << "exit code of the started uninstaller";

    DWORD copyId = 0;
    // Polls until some new uninstaller process runs from an image inside a copy folder. If several
    // match in one poll, the last one seen is kept.
    ASSERT_TRUE(robot::WaitFor([&] {
        for (DWORD id : robot::ProcessesNamed(steps::ProgramFileName(steps::Program::Uninstall))) {
            if (std::find(earlier.begin(), earlier.end(), id) != earlier.end())
                continue;
            const std::string image = robot::ProcessImagePath(id);
            if (!steps::CopyFolderOf(image).empty()) {
                copyId = id;
                run->copyPath = image;
            }
        }
        return copyId != 0;
    })) << "no uninstaller runs from a folder of its own in " << steps::CopyBaseFolder();
    // Opens a handle to the copy so later steps can wait for it and end it.
    ASSERT_TRUE(robot::OpenProcessById(copyId, &run->copy));
}

}  // namespace

// ------------------------------------------------------------ the machine

std::string SpecialFolder(int csidl)
{
    // Starts empty so that a failed lookup returns "". Callers then build their paths from an
    // empty prefix.
    char folder[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)))
        folder[0] = '\0';
    return folder;
}

// The folder the setup is expected to offer on its folder page; InstallToDefaultFolder asserts the
// page shows exactly this.
std::string DefaultInstallFolder()
{
    return SpecialFolder(CSIDL_PROGRAM_FILES) + "\\Corvexa\\Lumivane";
}

std::string MakerDataFolder()
{
    return SpecialFolder(CSIDL_APPDATA) + "\\Corvexa";
}

// The user's data folder sits inside the maker's folder under the roaming application data.
std::string UserDataFolder()
{
    return MakerDataFolder() + "\\Lumivane";
}

bool IsFolder(const std::string& path)
{
    // A missing path gives INVALID_FILE_ATTRIBUTES, which must be ruled out first because its
    // directory bit is set.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string& path)
{
    // True for files and folders alike.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Returns an empty map when root does not exist, so comparing two snapshots also covers a folder
// that has disappeared.
std::map<std::string, unsigned long> TreeEntries(const std::string& root)
{
    std::map<std::string, unsigned long> entries;
    CollectTree(root, "", &entries);
    return entries;
}

// Reads the manifest as raw bytes. A missing file gives no lines.
std::vector<std::string> ManifestLines(const std::string& installFolder)
{
    std::ifstream file(JoinPath(installFolder, "UnInstall\\Manifest.txt"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        // Every byte below 0x20 ends a line, and empty lines are dropped, so "a\r\n\r\nb" gives
        // "a" and "b". A tab also splits a line.
        if (static_cast<unsigned char>(c) >= 0x20) {
            line += c;
        } else if (!line.empty()) {
            lines.push_back(line);
            line.clear();
        }
    }
    // Keeps a last line that has no line end after it.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Collects every folder above each listed path. For "Bin\Sub\x.dll", rfind finds offset 7 and
// inserts "Bin\Sub", then offset 3 and inserts "Bin", then stops. The at > 0 test keeps a leading
// backslash from adding an empty name, and the set drops duplicates.
std::set<std::string> ManifestFolders(const std::vector<std::string>& lines)
{
    std::set<std::string> folders;
    for (const std::string& line : lines)
        for (size_t at = line.rfind('\\'); at != std::string::npos && at > 0;
             at = line.rfind('\\', at - 1))
            folders.insert(line.substr(0, at));
    return folders;
}

// Returns the full paths of the product's Start-menu group folders and desktop links that exist,
// for both the current user and all users. An empty result means none were found.
std::vector<std::string> ProductLinks()
{
    std::vector<std::string> found;
    for (int programs : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS}) {
        const std::string folder = SpecialFolder(programs);
        for (const char* group : {"Corvexa", "Lumivane"})
            if (Exists(JoinPath(folder, group)))
                found.push_back(JoinPath(folder, group));
    }
    for (int desktop : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY})
        for (const char* link : kDesktopLinks)
            if (Exists(JoinPath(SpecialFolder(desktop), link)))
                found.push_back(JoinPath(SpecialFolder(desktop), link));
    return found;
}

// Returns each existing key with a root prefix such as "HKCR\", so a failure message names the
// key. The product key comes from steps::ProductKeyPath at run time.
std::vector<std::string> ProductRegistryKeys()
{
    const struct {
        HKEY root;
        const char* rootName;
        std::string path;
    } keys[] = {
        {HKEY_CLASSES_ROOT, "HKCR\\", kDocumentType},
        {HKEY_CLASSES_ROOT, "HKCR\\", kProgId},
        {HKEY_LOCAL_MACHINE, "HKLM\\", kUninstallEntry},
        {HKEY_LOCAL_MACHINE, "HKLM\\", steps::ProductKeyPath()},
    };
    std::vector<std::string> found;
    for (const auto& key : keys)
        if (KeyExists(key.root, key.path.c_str()))
            found.push_back(key.rootName + key.path);
    return found;
}

// Cleans up as far as it can and ignores every failure. It removes the maker's whole folders under
// Program Files and application data, all Start-menu groups, desktop links and registry keys, and
// the uninstaller's temporary copy, so the next installation starts from a clean machine.
void RemoveProductTraces()
{
    steps::DeleteTree(SpecialFolder(CSIDL_PROGRAM_FILES) + "\\Corvexa");
    for (int programs : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS})
        for (const char* group : {"Corvexa", "Lumivane"})
            steps::DeleteTree(JoinPath(SpecialFolder(programs), group));
    for (int desktop : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY})
        for (const char* link : kDesktopLinks)
            DeleteFileA(JoinPath(SpecialFolder(desktop), link).c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kDocumentType);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kProgId);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kUninstallEntry);
    steps::DeleteTree(MakerDataFolder());
    DeleteFileA(TemporaryCopyPath().c_str());
}

// ------------------------------------------------------------ installing

void InstallToDefaultFolder()
{
    // Every ASSERT below returns early, and the EndAtExit guard declared next ends the setup on
    // each of those paths.
    steps::ProgramRun run;
    ASSERT_TRUE(steps::StartRun(steps::Program::Setup, "", &run));
    // Whatever stops the install, the setup must not stay on the screen.
    struct EndAtExit {
        robot::Process* process;
        ~EndAtExit() { robot::EndProcess(process); }
    } end{&run.process};
    // Every page and message box is searched for by this process id.
    const DWORD id = run.process.id;

    HWND page = steps::WaitForMessagePage(id);
    ASSERT_NE(page, nullptr) << "the setup showed no first page";
    ASSERT_EQ(robot::ControlText(page, IDC_BODY), kInstallQuestion)
        << "the setup does not offer a fresh installation";
    ASSERT_TRUE(robot::ClickButton(page, IDC_NEXT));
    ASSERT_TRUE(robot::WaitForWindowGone(page));

    HWND licence = nullptr;
    // The assignment inside the predicate keeps the licence page that was found.
    ASSERT_TRUE(robot::WaitFor([&] { return (licence = steps::FindLicencePage(id)) != nullptr; }))
        << "no licence page";
    ASSERT_TRUE(robot::SetCheck(licence, IDC_ACCEPT, true));
    // Next is only clicked once it is enabled after accepting, since a click on a disabled button
    // would be lost.
    ASSERT_TRUE(robot::WaitFor([&] { return robot::IsControlEnabled(licence, IDC_NEXT); }));
    ASSERT_TRUE(robot::ClickButton(licence, IDC_NEXT));
    ASSERT_TRUE(robot::WaitForWindowGone(licence));

    // Recognises the folder page by its folder field and location label.
    HWND folderPage = robot::WaitForPage(id, {IDC_FOLDER, IDC_LOCATION_LABEL});
    ASSERT_NE(folderPage, nullptr) << "no install-folder page";
    ASSERT_EQ(robot::ControlText(folderPage, IDC_FOLDER), DefaultInstallFolder());
    ASSERT_TRUE(robot::ClickButton(folderPage, IDC_NEXT));
    // A folder that does not exist yet is created after a question.
    HWND question = nullptr;
    // Two outcomes end the wait: the page goes away because the folder already existed, or a
    // message box asks to create it.
    ASSERT_TRUE(robot::WaitFor([&] {
        return !IsWindowVisible(folderPage) ||
               (question = robot::FindMessageBox(id, nullptr)) != nullptr;
    }));
    if (question) {
        ASSERT_EQ(robot::ControlText(question, 0xFFFF),
                  "This folder does not currently exist, do you want to create one?");
        ASSERT_TRUE(robot::AnswerMessageBox(question, IDYES));
    }
    ASSERT_TRUE(robot::WaitForWindowGone(folderPage));

    HWND startMenu = nullptr;
    HWND box = nullptr;
    // The copy may take up to kCopyTimeoutMs. The wait ends on an error box, on the Start-menu
    // page, or if the setup exits early. The asserts that follow tell these cases apart.
    ASSERT_TRUE(robot::WaitFor(
        [&] {
            box = robot::FindMessageBox(id, nullptr);
            startMenu = robot::FindPage(id, {IDC_COMPANY_GROUP, IDC_PRODUCT_GROUP,
                                             IDC_DESKTOP_ICONS});
            return box || startMenu || !robot::IsRunning(run.process);
        },
        kCopyTimeoutMs))
        << "the copy phase did not end";
    ASSERT_EQ(box, nullptr) << "the copy stopped with: " << robot::ControlText(box, 0xFFFF);
    ASSERT_NE(startMenu, nullptr) << "no Start-menu page after the copy";
    // Both the company group and the desktop icons are expected checked by default; the product
    // group's state is not checked.
    ASSERT_EQ(robot::CheckState(startMenu, IDC_COMPANY_GROUP), BST_CHECKED);
    ASSERT_EQ(robot::CheckState(startMenu, IDC_DESKTOP_ICONS), BST_CHECKED);
    ASSERT_TRUE(robot::ClickButton(startMenu, IDC_NEXT));
    ASSERT_TRUE(robot::WaitForWindowGone(startMenu));

    HWND done = steps::WaitForMessagePage(id);
    ASSERT_NE(done, nullptr) << "no completion page";
    ASSERT_EQ(robot::ControlText(done, IDC_BODY), kInstallCompleted);
    ASSERT_TRUE(robot::ClickButton(done, IDC_NEXT));
    DWORD code = 0xDEAD;
    // Only an exit code of 0 after Finish counts as a finished installation.
    ASSERT_TRUE(steps::WaitForEnd(run, &code)) << "the setup did not end after Finish";
    ASSERT_EQ(code, 0u);
}

// ------------------------------------------------------------ uninstalling

UninstallRun::~UninstallRun()
{
    // Ends the copy first and then the process that was started. Both are ended even if a test
    // stopped halfway.
    robot::EndProcess(&copy);
    robot::EndProcess(&started);
}

std::string TemporaryCopyPath()
{
    // The uninstaller's file name directly inside the temporary folder; RemoveProductTraces
    // deletes this file.
    return steps::TempFolder() + steps::ProgramFileName(steps::Program::Uninstall);
}

// Searches the pending deletions case-insensitively. With before set, it starts at before's first
// entry, so the answer is true only if path comes at or after it. If before is not scheduled at
// all, the answer is false; with A, B, C pending, path A and before B give false, and path C gives
// true.
bool IsScheduledForDeletion(const std::string& path, const std::string& before)
{
    const std::vector<std::string> scheduled = steps::ScheduledDeletions();
    size_t after = 0;
    if (!before.empty()) {
        while (after < scheduled.size() && _stricmp(scheduled[after].c_str(), before.c_str()) != 0)
            after++;
        if (after == scheduled.size())
            return false;
    }
    for (size_t i = after; i < scheduled.size(); i++)
        if (_stricmp(scheduled[i].c_str(), path.c_str()) == 0)
            return true;
    return false;
}

void StartThrough(const std::string& program, const std::string& arguments, UninstallRun* run)
{
    ASSERT_NO_FATAL_FAILURE(StartAndFindCopy(program, arguments, "", run));
}

bool RunForOutput(const std::string& program, const std::string& arguments, std::string* output)
{
    // Inheritable handles let the child write into the pipe.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr;
    if (!CreatePipe(&reader, &writer, &inherited, 0))
        return false;
    // Only the write end may reach the child. Otherwise the child would hold the read end open and
    // the read loop would never see the end.
    SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writer;
    startup.hStdError = writer;
    PROCESS_INFORMATION process = {};
    // The program path is quoted so that spaces in it survive. The arguments are appended as
    // given.
    std::string commandLine = "\"" + program + "\" " + arguments;
    const bool started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process) != FALSE;
    // The parent closes its copy of the write end, so ReadFile fails or reads 0 bytes once the
    // child and its handles are gone.
    CloseHandle(writer);
    output->clear();
    char buffer[512];
    DWORD read = 0;
    // Reads all of stdout and stderr together before waiting. A child that fills the pipe
    // therefore cannot block while the parent waits for it to exit.
    while (started && ReadFile(reader, buffer, sizeof buffer, &read, nullptr) && read)
        output->append(buffer, read);
    CloseHandle(reader);
    if (!started)
        return false;
    // Returns true only if the process ended within the default timeout; its exit code is not
    // checked.
    const bool ended = WaitForSingleObject(process.hProcess, robot::kDefaultTimeoutMs) == WAIT_OBJECT_0;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return ended;
}

// Builds the path of a program in the system folder, for tests that start the uninstaller through
// a system program.
std::string SystemProgram(const char* name)
{
    char folder[MAX_PATH] = "";
    GetSystemDirectoryA(folder, sizeof folder);
    return JoinPath(folder, name);
}

void StartFromStartMenu(UninstallRun* run)
{
    // Reads the per-user Start-menu link named by the program's own text table and starts its
    // target from its working folder, as the shell would.
    const std::string link = SpecialFolder(CSIDL_PROGRAMS) + "\\Corvexa\\Lumivane\\" +
                             ProgramTexts.UninstallLink;
    const robot::LinkContents contents = robot::ReadShellLink(link);
    ASSERT_TRUE(contents.loaded) << "cannot read " << link;
    ASSERT_NO_FATAL_FAILURE(StartAndFindCopy(contents.target, "", contents.workingFolder, run));
}

void StartUninstaller(const std::string& path, UninstallRun* run)
{
    // Uses the uninstaller's own folder as the working folder.
    ASSERT_NO_FATAL_FAILURE(StartAndFindCopy(path, "", path.substr(0, path.rfind('\\')), run));
}

void ConfirmRemoval(const UninstallRun& run)
{
    // Waits on the relaunched copy, because the process that was started has already exited.
    HWND page = steps::WaitForMessagePage(run.copy.id);
    ASSERT_NE(page, nullptr) << "the uninstaller showed no first page";
    ASSERT_EQ(robot::ControlText(page, IDC_BODY), kUninstallQuestion);
    ASSERT_TRUE(robot::ClickButton(page, IDC_NEXT));
    ASSERT_TRUE(robot::WaitForWindowGone(page));
}

// Returns a readable name for each Shown value; a value outside the enum gives "?".
const char* ShownName(Shown shown)
{
    switch (shown) {
    case Shown::OrphanedFiles: return "the orphaned-files page";
    case Shown::Reasons: return "the reasons page";
    case Shown::Completion: return "the completion page";
    case Shown::MessageBox: return "a message box";
    case Shown::Ended: return "the end of the run";
    case Shown::Nothing: return "nothing";
    }
    return "?";
}

// Lets gtest print a Shown value by name in failure messages.
void PrintTo(Shown shown, std::ostream* out)
{
    *out << ShownName(shown);
}

// Polls until a screen appears or the process exits. The candidates are checked in the listed
// order, so a message box wins over any page found in the same poll. If the timeout passes first,
// next keeps the values a NextScreen starts with.
NextScreen WaitForNextScreen(const robot::Process& process, DWORD timeoutMs)
{
    NextScreen next;
    robot::WaitFor(
        [&] {
            const DWORD id = process.id;
            const struct {
                Shown shown;
                HWND window;
            } candidates[] = {
                {Shown::MessageBox, robot::FindMessageBox(id, nullptr)},
                {Shown::OrphanedFiles, FindOrphanedFilesPage(id)},
                {Shown::Reasons, FindReasonsPage(id)},
                {Shown::Completion, steps::FindMessagePage(id)},
            };
            for (const auto& candidate : candidates) {
                if (candidate.window) {
                    next.shown = candidate.shown;
                    next.window = candidate.window;
                    return true;
                }
            }
            // Reports the end only when no window was found and the process is no longer running,
            // so a last page shown just before exit is still seen.
            if (robot::IsRunning(process))
                return false;
            next.shown = Shown::Ended;
            return true;
        },
        timeoutMs);
    return next;
}

void ExpectReasonsPage(HWND page)
{
    // Checks the caption, title, body, button labels, which buttons are enabled and the default
    // button, and then every reason box.
    steps::PageView view;
    ASSERT_TRUE(steps::ReadPage(page, &view));
    EXPECT_EQ(view.caption, steps::kSetupCaption);
    EXPECT_EQ(view.title, "Uninstall Reason");
    EXPECT_EQ(view.body, kReasonsBody);
    EXPECT_EQ(view.back.label, "< Back");
    EXPECT_FALSE(view.back.enabled);
    EXPECT_EQ(view.next.label, "Next >");
    EXPECT_TRUE(view.next.enabled);
    EXPECT_EQ(view.cancel.label, "Skip");
    EXPECT_TRUE(view.cancel.enabled);
    EXPECT_EQ(view.defaultId, IDC_NEXT);
    for (const auto& box : kReasonBoxes) {
        EXPECT_EQ(robot::ControlText(page, box.id), box.label) << box.id;
        EXPECT_EQ(robot::CheckState(page, box.id), BST_UNCHECKED) << box.id;
    }
}

void FinishCompletionPage(HWND page, const UninstallRun& run)
{
    steps::PageView view;
    ASSERT_TRUE(steps::ReadPage(page, &view));
    EXPECT_EQ(view.title, "Lumivane");
    EXPECT_EQ(view.body, kUninstallCompleted);
    EXPECT_EQ(view.back.label, "< Back");
    EXPECT_FALSE(view.back.enabled) << "Back leads nowhere after a removal";
    EXPECT_EQ(view.next.label, "Finish");
    EXPECT_TRUE(view.next.enabled);
    EXPECT_EQ(view.cancel.label, "Skip");
    EXPECT_FALSE(view.cancel.enabled);
    ASSERT_TRUE(robot::ClickButton(page, IDC_NEXT));
    DWORD code = 0xDEAD;
    ASSERT_TRUE(robot::WaitForExit(run.copy, robot::kDefaultTimeoutMs, &code))
        << "the run did not end after Finish";
    EXPECT_EQ(code, 0u);
}

// Two captures must agree before the screen counts as settled. previous starts empty, so the first
// capture can never pass on its own.
void SaveSettledScreenshot(const std::string& name)
{
    // Two captures a poll apart that agree: every window has painted.
    robot::Screenshot shot, previous;
    const bool settled = robot::WaitFor([&] {
        if (!robot::CaptureScreen(&shot))
            return false;
        const bool same = !previous.bgr.empty() && shot.bgr == previous.bgr;
        previous = shot;
        return same;
    });
    // If the screen never settled, the failure is recorded and the last capture is saved anyway.
    EXPECT_TRUE(settled) << "the screen did not settle for " << name;
    EXPECT_TRUE(robot::SaveBitmapFile(shot, robot::ScreenshotFolder() + "\\" + name + ".bmp"));
}

// ------------------------------------------------------------ Simple MAPI

namespace {

// Wine reads per-program settings from this key for a program with this file name.
const char kOverridesKey[] = "Software\\Wine\\AppDefaults\\Uninstall.exe";

}  // namespace

SystemMapi::SystemMapi(Kind kind)
{
    char folder[MAX_PATH] = "";
    GetSystemDirectoryA(folder, sizeof(folder));
    path_ = JoinPath(folder, "mapi32.dll");
    backup_ = path_ + ".e2e-uninstall";
    record_ = steps::TempFolder() + "lumivane-mapi-record.txt";
    Restore();  // after an interrupted run
    DeleteFileA(record_.c_str());
    MoveFileExA(path_.c_str(), backup_.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (kind == StandIn) {
        EXPECT_TRUE(CopyFileA(LUMIVANE_MAPI_STAND_IN, path_.c_str(), FALSE))
            << "cannot copy " << LUMIVANE_MAPI_STAND_IN;
    }
    EXPECT_EQ(Exists(path_), kind == StandIn);

    // Read by Wine when a program starts; the relaunched copy carries the
    // same file name as the installed uninstaller.
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(kOverridesKey) + "\\DllOverrides").c_str(),
                              0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (key) {
        // Tells Wine to load mapi32 from its native DLL. The length 7 covers "native" and its
        // terminating NUL.
        RegSetValueExA(key, "mapi32", 0, REG_SZ, reinterpret_cast<const BYTE*>("native"), 7);
        RegCloseKey(key);
    }
    // Inherited by the uninstaller and by the copy it starts.
    SetEnvironmentVariableA("LUMIVANE_MAPI_RECORD", record_.c_str());
}

// Undoes the constructor's changes in reverse order: it clears the environment variable and the
// overrides, puts the DLL back and deletes the record.
SystemMapi::~SystemMapi()
{
    SetEnvironmentVariableA("LUMIVANE_MAPI_RECORD", nullptr);
    RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(kOverridesKey) + "\\DllOverrides").c_str());
    // Only when nothing else was set for the program.
    RegDeleteKeyA(HKEY_CURRENT_USER, kOverridesKey);
    Restore();
    DeleteFileA(record_.c_str());
}

void SystemMapi::Restore()
{
    if (!Exists(backup_))
        return;
    DeleteFileA(path_.c_str());
    MoveFileA(backup_.c_str(), path_.c_str());
}

bool SystemMapi::Called() const
{
    return Exists(record_);
}

// Parses the record as key=value lines and splits each at its first '='. Lines without '=' are
// skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> SystemMapi::Record() const
{
    std::map<std::string, std::string> fields;
    std::ifstream file(record_, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

// ------------------------------------------------------------ a drive root

namespace {

// Wine's mount manager request that defines (with a mount point) or removes
// (without one) the drive letter of a Unix folder.
struct UnixDriveRequest {
    // The request's bytes are sent as they are, so the fields must keep this order and these
    // types.
    ULONG size;
    ULONG type;
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDevice;
    WCHAR letter;
    // Offsets count from the start of the request, and 0 means no mount point, which makes it a
    // removal.
    USHORT mountPointOffset;
    USHORT deviceOffset;
    USHORT labelOffset;
};

const DWORD kDefineUnixDrive =
    CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

// The buffer holds the request followed by the Unix folder and a terminating NUL. An empty folder
// sends a removal request for the letter.
bool SendUnixDriveRequest(char letter, const std::string& unixFolder)
{
    HANDLE manager = CreateFileA("\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    if (manager == INVALID_HANDLE_VALUE)
        return false;
    std::vector<char> buffer(sizeof(UnixDriveRequest) + unixFolder.size() + 1, '\0');
    UnixDriveRequest* request = reinterpret_cast<UnixDriveRequest*>(buffer.data());
    request->size = static_cast<ULONG>(buffer.size());
    request->type = DRIVE_FIXED;
    request->letter = static_cast<WCHAR>(letter);
    if (!unixFolder.empty()) {
        request->mountPointOffset = sizeof(UnixDriveRequest);
        memcpy(buffer.data() + sizeof(UnixDriveRequest), unixFolder.c_str(), unixFolder.size());
    }
    DWORD returned = 0;
    const bool done = DeviceIoControl(manager, kDefineUnixDrive, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned,
                                      nullptr) != FALSE;
    CloseHandle(manager);
    return done;
}

}  // namespace

// Picks the first free letter from R to Y that can be defined. If the folder has no Unix path, or
// every letter fails, root_ stays empty and the destructor does nothing.
ScratchDrive::ScratchDrive(const std::string& folder)
{
    const std::string unixFolder = UnixPathOf(folder);
    if (unixFolder.empty())
        return;
    for (char letter = 'R'; letter <= 'Y'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\";
        // Skips any letter that already has a root, so no existing drive is replaced.
        if (GetDriveTypeA(root.c_str()) != DRIVE_NO_ROOT_DIR)
            continue;
        if (Define(letter, unixFolder)) {
            root_ = root;
            return;
        }
    }
}

// Accepts a definition only if the new root is then a folder. Otherwise it removes the letter
// again so that no broken drive is left behind.
bool ScratchDrive::Define(char letter, const std::string& unixFolder)
{
    if (!SendUnixDriveRequest(letter, unixFolder))
        return false;
    if (IsFolder(std::string(1, letter) + ":\\"))
        return true;
    SendUnixDriveRequest(letter, std::string());
    return false;
}

// Removes only the letter this object defined.
ScratchDrive::~ScratchDrive()
{
    if (!root_.empty())
        SendUnixDriveRequest(root_[0], std::string());
}

}  // namespace uninstall_steps
