/*
 * Test steps for the Lumivane programs, built on the robot helpers. They map each Program to its
 * file, path and caption, and read and write the product key under registry names taken from the
 * scrambled names file. They also make and delete scratch folders, find and read wizard pages by
 * the controls they hold, recognise the uninstaller's copy folders and parse the restart rename
 * list. ProgramTest ties these together: SetUp ends leftover processes and saves the product key,
 * and TearDown ends the run, sweeps again and then restores the key.
 */
#include "robot/steps.h"

#include <fstream>

#include "resources/resource.h"

#ifndef LUMIVANE_PROGRAM_DIR
#error "the build passes the folder of the programs"
#endif
#ifndef LUMIVANE_SCRAMBLED_NAMES
#error "the build passes the path of install/scrambled_names.txt"
#endif

namespace steps {

const char kBackgroundClass[] = "LVSMainWindow";
const char kSetupCaption[] = "Lumivane Setup v1.5";
const char kAddOnCaption[] = "Lumivane Add-On Setup";

namespace {

// The build may pass folders with forward slashes: "C:/out/bin" becomes "C:\out\bin".
std::string WithBackslashes(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// One "Name=text" line of the names file.
std::string ScrambledName(const char* name)
{
    // The file is read again on every call; nothing is cached.
    std::ifstream names(LUMIVANE_SCRAMBLED_NAMES);
    std::string line;
    const std::string prefix = std::string(name) + "=";
    while (std::getline(names, line)) {
        // Trailing carriage returns and spaces are dropped, so a file with CRLF line ends or
        // trailing blanks still matches.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        // Comparing with the "=" included keeps a name from matching a longer name that starts
        // with it.
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    }
    // A missing name fails the current test without stopping it, and the caller receives an empty
    // string.
    ADD_FAILURE() << name << " is missing from " << LUMIVANE_SCRAMBLED_NAMES;
    return std::string();
}

}  // namespace

const char* ProgramFileName(Program program)
{
    switch (program) {
    case Program::Setup: return "LumivaneSetup.exe";
    case Program::Uninstall: return "Uninstall.exe";
    case Program::AddOn: return "LumivaneAddOnSetup.exe";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

std::string ProgramPath(Program program)
{
    return WithBackslashes(LUMIVANE_PROGRAM_DIR) + "\\" + ProgramFileName(program);
}

const char* ProgramCaption(Program program)
{
    // The setup and the uninstaller share one caption.
    return program == Program::AddOn ? kAddOnCaption : kSetupCaption;
}

// ------------------------------------------------------------ product key

std::string ProductKeyPath()
{
    return ScrambledName("ProductKeyPath");
}

std::string InstallFolderValueName()
{
    return ScrambledName("InstallFolderValue");
}

bool SetProductKey(const std::string& folder)
{
    HKEY key = nullptr;
    // Opens the key, or creates it and any missing keys above it, with full access.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, ProductKeyPath().c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool set =
        RegSetValueExA(key, InstallFolderValueName().c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

bool ClearProductKey()
{
    // The delete's result is ignored. Success is judged by reading again, so the function returns
    // true only when the key or the value can no longer be read.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, ProductKeyPath().c_str());
    std::string folder;
    return !ReadProductKey(&folder);
}

bool ReadProductKey(std::string* folder)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ProductKeyPath().c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    char value[1024] = "";
    // One byte less than the buffer, so a value stored without a terminating null still ends at
    // the zeroed last byte.
    DWORD size = sizeof(value) - 1;
    const bool read = RegQueryValueExA(key, InstallFolderValueName().c_str(), nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    // On failure, *folder is left as it was.
    if (read)
        *folder = value;
    return read;
}

// ------------------------------------------------------------ scratch

std::string TempFolder()
{
    char folder[MAX_PATH] = "";
    // The call's result is ignored; if it fails, the folder is an empty string.
    GetTempPathA(sizeof(folder), folder);
    return folder;
}

void MakeFolderChain(const std::string& folder)
{
    // The search starts at index 3 to skip the drive root. "C:\a\b\c" creates "C:\a", then
    // "C:\a\b", then the whole path, and errors for folders that already exist are ignored.
    for (size_t at = folder.find('\\', 3); at != std::string::npos;
         at = folder.find('\\', at + 1))
        CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
}

void DeleteTree(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DeleteTree(path);
            } else {
                // Clears attributes such as read-only, which would otherwise make DeleteFileA
                // fail. Errors are not reported.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    // Fails quietly if anything inside could not be removed, or if the folder is not there.
    RemoveDirectoryA(folder.c_str());
}

std::string MakeScratchFolder(const std::string& name)
{
    // TempFolder ends in a backslash, so the names are joined directly. Deleting first makes sure
    // the folder is empty.
    const std::string folder = TempFolder() + "lumivane-e2e\\" + name;
    DeleteTree(folder);
    MakeFolderChain(folder);
    return folder;
}

bool WriteTextFile(const std::string& path, const std::string& text)
{
    // Only backslashes count as separators. A path without one is written relative to the current
    // folder, and no folders are made.
    const size_t slash = path.rfind('\\');
    if (slash != std::string::npos)
        MakeFolderChain(path.substr(0, slash));
    // Binary mode keeps "\n" from being turned into "\r\n".
    std::ofstream out(path, std::ios::binary);
    out << text;
    // The stream's state after the write, so a file that could not be opened also gives false.
    return static_cast<bool>(out);
}

bool FileExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A folder at the path counts as not existing.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ------------------------------------------------------------ pages

bool ReadPage(HWND page, PageView* view)
{
    *view = PageView();
    // The view was reset before this check, so a failed read leaves a default view.
    if (!page || !IsWindow(page))
        return false;
    view->window = page;
    view->owner = robot::OwnerOf(page);
    view->caption = robot::WindowText(page);
    view->title = robot::ControlText(page, IDC_TITLE);
    view->body = robot::ControlText(page, IDC_BODY);
    // Ties each button id to its field in the view so one loop fills all three.
    const struct {
        int id;
        ButtonView* button;
    } buttons[] = {{IDC_BACK, &view->back}, {IDC_NEXT, &view->next}, {IDC_CANCEL, &view->cancel}};
    for (const auto& b : buttons) {
        b.button->label = robot::ControlText(page, b.id);
        b.button->enabled = robot::IsControlEnabled(page, b.id);
        b.button->defaultStyle = robot::HasDefaultStyle(page, b.id);
    }
    view->defaultId = robot::DefaultId(page);
    view->focusedId = robot::FocusedControlId(page);
    return true;
}

HWND FindMessagePage(DWORD processId)
{
    // The first list must all be present and none of the second may be. That separates this page
    // from the other dialogs, which share the common controls.
    return robot::FindPage(
        processId, {IDC_TITLE, IDC_BODY, IDC_BACK, IDC_NEXT, IDC_CANCEL, IDC_PICTURE},
        {IDC_FOLDER, IDC_LOCATION_LABEL, IDC_ICONS_LABEL, IDC_COMPANY_GROUP, IDC_PRODUCT_GROUP,
         IDC_DESKTOP_ICONS, IDC_LICENCE_TEXT, IDC_ACCEPT, IDC_REASON_INCOMPATIBLE,
         IDC_REASON_NOT_WANTED, IDC_REASON_PRICE});
}

HWND WaitForMessagePage(DWORD processId, DWORD timeoutMs)
{
    HWND page = nullptr;
    // WaitFor's result is ignored. The lambda stores each attempt, so page is null after a
    // timeout.
    robot::WaitFor([&] { return (page = FindMessagePage(processId)) != nullptr; }, timeoutMs);
    return page;
}

HWND FindWizardPage(DWORD processId)
{
    // Needs only the common controls, so it can also match the message or licence page.
    return robot::FindPage(processId, {IDC_TITLE, IDC_BACK, IDC_NEXT, IDC_CANCEL});
}

HWND FindLicencePage(DWORD processId)
{
    return robot::FindPage(processId, {IDC_LICENCE_TEXT, IDC_ACCEPT, IDC_DO_NOT_ACCEPT});
}

// ------------------------------------------------------------ runs

bool StartRun(Program program, const std::string& arguments, ProgramRun* run)
{
    run->program = program;
    // The program is recorded even when the start fails.
    return robot::StartProgram(ProgramPath(program), arguments, "", &run->process);
}

HWND WaitForBackground(DWORD processId, DWORD timeoutMs)
{
    return robot::WaitForTopWindow(kBackgroundClass, nullptr, processId, timeoutMs);
}

bool WaitForEnd(const ProgramRun& run, DWORD* exitCode, DWORD timeoutMs)
{
    return robot::WaitForExit(run.process, timeoutMs, exitCode);
}

HWND PressCancelForQuestion(HWND page)
{
    if (!robot::ClickButton(page, IDC_CANCEL))
        return nullptr;
    // The question is looked up by its text in the process that owns the page.
    return robot::WaitForMessageBox(robot::WindowProcessId(page),
                                    "Are you sure that you want to cancel and exit?");
}

bool CancelPage(HWND page)
{
    HWND question = PressCancelForQuestion(page);
    // No answer is attempted when no question appeared.
    return question && robot::AnswerMessageBox(question, IDYES);
}

// ------------------------------------------------------------ the uninstaller's copy

namespace {

const char kCopyFolderPrefix[] = "LumivaneUninstall-";

bool IsCopyFolderName(const std::string& name)
{
    // sizeof counts the terminating null, so prefix is 18 characters and a valid name is exactly
    // 50.
    const size_t prefix = sizeof(kCopyFolderPrefix) - 1;
    if (name.size() != prefix + 32 || name.compare(0, prefix, kCopyFolderPrefix) != 0)
        return false;
    // Only lowercase hexadecimal digits are accepted after the prefix; an uppercase digit rejects
    // the name.
    return name.find_first_not_of("0123456789abcdef", prefix) == std::string::npos;
}

}  // namespace

std::string CopyBaseFolder()
{
    char folder[MAX_PATH] = "";
    GetSystemWindowsDirectoryA(folder, sizeof(folder));
    // A Windows folder of "C:\windows" gives "C:\windows\Temp\".
    return std::string(folder) + "\\Temp\\";
}

std::string CopyFolderOf(const std::string& path)
{
    const std::string temp = CopyBaseFolder();
    const size_t name = path.rfind('\\');
    // The file name must be Uninstall.exe, in any letter case.
    if (name == std::string::npos || _stricmp(path.substr(name + 1).c_str(), "Uninstall.exe") != 0)
        return std::string();
    const std::string folder = path.substr(0, name);
    // The folder must begin with the base folder, ignoring case, and be longer than it. The rest
    // must be exactly one copy-folder name, so a deeper folder fails because of its backslash.
    if (folder.size() <= temp.size() || _strnicmp(folder.c_str(), temp.c_str(), temp.size()) != 0 ||
        !IsCopyFolderName(folder.substr(temp.size())))
        return std::string();
    return folder;
}

std::vector<std::string> CopyFolders()
{
    std::vector<std::string> folders;
    WIN32_FIND_DATAA found;
    // The wildcard only narrows the search. IsCopyFolderName then drops files and names of the
    // wrong length or with non-hexadecimal characters.
    HANDLE search = FindFirstFileA((CopyBaseFolder() + kCopyFolderPrefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return folders;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsCopyFolderName(found.cFileName))
            folders.push_back(CopyBaseFolder() + found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return folders;
}

// The pairs of PendingFileRenameOperations: the file, then its new name
// (empty: delete it), without their "\??\" prefixes.
static std::vector<std::pair<std::string, std::string>> PendingRenames()
{
    std::vector<std::pair<std::string, std::string>> pairs;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return pairs;
    DWORD size = 0;
    DWORD type = REG_NONE;
    std::vector<char> data;
    // The first query passes no buffer, to learn the size and type; any type other than
    // REG_MULTI_SZ is treated as an empty list.
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, nullptr, &size) ==
            ERROR_SUCCESS && type == REG_MULTI_SZ) {
        // Two extra zero bytes, so the string walk below always finds a terminator inside the
        // buffer.
        data.resize(size + 2, '\0');
        // The result is ignored; size is updated to the bytes actually read.
        RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(data.data()), &size);
    } else {
        size = 0;
    }
    RegCloseKey(key);
    std::vector<std::string> texts;
    // Splits the data at each zero byte and keeps empty strings, because an empty new name means
    // delete. For "a\0\0\0" (size 4), this yields "a", "", "".
    for (size_t at = 0; at < size;) {
        const std::string text = data.data() + at;
        texts.push_back(text);
        at += text.size() + 1;
    }
    auto bare = [](std::string path) {
        if (!path.empty() && path[0] == '!')
            path.erase(0, 1);
        if (path.compare(0, 4, "\\??\\") == 0)
            path.erase(0, 4);
        return path;
    };
    // Takes the strings two at a time; an odd trailing one, such as the list's final empty
    // terminator, is dropped.
    for (size_t i = 0; i + 1 < texts.size(); i += 2)
        pairs.emplace_back(bare(texts[i]), bare(texts[i + 1]));
    return pairs;
}

std::vector<std::string> ScheduledDeletions()
{
    std::vector<std::string> deletions;
    for (const auto& pair : PendingRenames())
        if (pair.second.empty() && !pair.first.empty())
            deletions.push_back(pair.first);
    return deletions;
}

std::vector<std::string> ScheduledReplacements()
{
    std::vector<std::string> replacements;
    for (const auto& pair : PendingRenames())
        if (!pair.second.empty())
            replacements.push_back(pair.first + ">" + pair.second);
    return replacements;
}

void EndLumivaneProcesses()
{
    // First ends the processes by file name, which also reaches a relaunched uninstaller running
    // from its copy folder.
    for (Program program : {Program::Setup, Program::Uninstall, Program::AddOn})
        for (DWORD id : robot::ProcessesNamed(ProgramFileName(program)))
            robot::EndProcessById(id);
    // Then ends the owner of any top window with the background or status class, or with one of
    // the programs' captions.
    for (HWND window : robot::TopWindows(0)) {
        const std::string className = robot::ClassName(window);
        char caption[256] = "";
        // Reads at most 255 characters of the caption; captions must match exactly.
        GetWindowTextA(window, caption, sizeof(caption));
        const std::string title = caption;
        if (className == kBackgroundClass || className == "StatusWindow" ||
            title == kSetupCaption || title == kAddOnCaption)
            robot::EndProcessById(robot::WindowProcessId(window));
    }
}

void ProgramTest::SetUpTestSuite()
{
    ASSERT_TRUE(robot::UseUnmanagedWindows());
}

void ProgramTest::SetUp()
{
    EndLumivaneProcesses();
    // Saved before the test can change it, and put back in TearDown.
    hadProductKey_ = ReadProductKey(&savedFolder_);
}

void ProgramTest::TearDown()
{
    // Ends the test's own run before sweeping for other processes.
    robot::EndProcess(&run_.process);
    EndLumivaneProcesses();
    // With no key before the test, any key the test created is removed.
    if (hadProductKey_)
        SetProductKey(savedFolder_);
    else
        ClearProductKey();
}

void ProgramTest::Start(Program program, const std::string& arguments)
{
    // Ends a previous run first, so run_ only ever holds the latest one.
    robot::EndProcess(&run_.process);
    ASSERT_TRUE(StartRun(program, arguments, &run_)) << ProgramPath(program);
}

}  // namespace steps
