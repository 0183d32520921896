/*
 * Helpers for the end-to-end installation tests: they find the test data and shell folders, drive
 * the setup's wizard pages through the robot, compare file trees, check the registry values and
 * shell links a finished installation should have, and remove what an installation left. ListFiles
 * is the common walk under TreeBytes, CompareTree and CopyTree. ExpectedRegistryRows builds rows
 * that RegistryRowProblem checks one by one. LinkProblems and ExistingLinks both read kLinkSet.
 * RemoveInstallation combines DeleteTree, RemoveLinks and DeleteRegistration so that a test can
 * start from, or return to, a machine without the product.
 */
#include "e2e/install_steps.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "resources/resource.h"
#include "robot/steps.h"
#include "shell/program_texts.h"

#ifndef E2E_INSTALL_DATA
#error "the build passes the folder of the installation tests' data"
#endif

namespace install {

namespace {

std::string WithBackslashes(std::string path)
{
    // Turns each forward slash into a backslash so that later joins use a single separator:
    // "C:/data/e2e" becomes "C:\data\e2e".
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string Join(const std::string& folder, const std::string& name)
{
    // No check is made for a trailing backslash, so folder must come without one: "C:\A" and "b"
    // give "C:\A\b", but "C:\A\" would give a doubled separator.
    return folder + "\\" + name;
}

// Serves two purposes: the Start-menu group when the company form is chosen, and the default
// install folder's path below Program Files.
const char kCompanyGroup[] = "Corvexa\\Lumivane";
// The Start-menu group of the product form: one level, directly below a programs folder.
const char kProductGroup[] = "Lumivane";

}  // namespace

// ------------------------------------------------------------ places

std::string DataFolder()
{
    // E2E_INSTALL_DATA must be defined at compile time (the #error above stops the build
    // otherwise) and is a path literal.
    return WithBackslashes(E2E_INSTALL_DATA);
}

std::string ReferenceFolder(const char* kind)
{
    return Join(DataFolder(), kind);
}

std::string SlowCopySetupPath()
{
    return Join(DataFolder(), "SlowCopySetup.exe");
}

std::string SlowDiskSetupPath()
{
    return Join(DataFolder(), "SlowDiskSetup.exe");
}

std::string DamagedSetupPath()
{
    return Join(DataFolder(), "DamagedSetup.exe");
}

std::string BrokenBlockSetupPath()
{
    return Join(DataFolder(), "BrokenBlockSetup.exe");
}

std::string SlowCopyTree()
{
    return Join(DataFolder(), "slow-tree");
}

std::string SpecialFolder(int csidl)
{
    // An empty result means the shell has no such folder or gave no path for it; callers such as
    // LinkProblems treat empty as absent.
    char path[MAX_PATH] = "";
    LPITEMIDLIST folder = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &folder)) || !folder)
        return std::string();
    if (!SHGetPathFromIDListA(folder, path))
        path[0] = 0;
    // The item list from SHGetSpecialFolderLocation belongs to the caller and is freed here on
    // every path past the first check.
    CoTaskMemFree(folder);
    return path;
}

std::string DefaultInstallFolder()
{
    std::string programFiles = SpecialFolder(CSIDL_PROGRAM_FILES);
    // This fallback keeps the default folder usable when the shell reports no Program Files
    // folder.
    if (programFiles.empty())
        programFiles = "C:\\Program Files";
    return Join(programFiles, kCompanyGroup);
}

// ------------------------------------------------------------ pages

HWND WaitForLicencePage(DWORD processId, DWORD timeoutMs)
{
    // A page is recognised by the control ids it holds, so a layout change that drops one of these
    // ids makes the wait time out.
    return robot::WaitForPage(processId, {IDC_LICENCE_TEXT, IDC_ACCEPT, IDC_DO_NOT_ACCEPT}, {},
                              timeoutMs);
}

HWND WaitForFolderPage(DWORD processId, DWORD timeoutMs)
{
    return robot::WaitForPage(processId, {IDC_FOLDER, IDC_LOCATION_LABEL}, {}, timeoutMs);
}

HWND WaitForStartMenuPage(DWORD processId, DWORD timeoutMs)
{
    return robot::WaitForPage(processId, {IDC_COMPANY_GROUP, IDC_PRODUCT_GROUP, IDC_DESKTOP_ICONS},
                              {}, timeoutMs);
}

HWND WaitForCompletionPage(DWORD processId, DWORD timeoutMs)
{
    // The completion page is a message page whose Next button reads "Finish"; earlier message
    // pages share the same window class and controls.
    HWND page = nullptr;
    robot::WaitFor(
        [&] {
            page = steps::FindMessagePage(processId);
            return page && robot::ControlText(page, IDC_NEXT) == "Finish";
        },
        timeoutMs);
    // The test is repeated after the wait because WaitFor may time out while page still holds the
    // last message page found, which is then not the completion page.
    return page && robot::ControlText(page, IDC_NEXT) == "Finish" ? page : nullptr;
}

bool PressAndWaitGone(HWND page, int id, DWORD timeoutMs)
{
    return robot::ClickButton(page, id) && robot::WaitForWindowGone(page, timeoutMs);
}

bool AcceptLicence(HWND page)
{
    // Next is enabled only after the accept box is checked, so the wait must come before the
    // click; with && the chain stops at the first step that fails.
    return robot::SetCheck(page, IDC_ACCEPT, true) &&
           robot::WaitFor([&] { return robot::IsControlEnabled(page, IDC_NEXT); }) &&
           PressAndWaitGone(page, IDC_NEXT);
}

bool AnswerFolderQuestion(DWORD processId, int answer)
{
    // answer is a message-box button id, for example IDYES or IDNO, passed through unchanged to
    // the robot.
    HWND box = robot::WaitForMessageBox(processId, ProgramTexts.CreateFolderQuestion);
    return box && robot::AnswerMessageBox(box, answer);
}

bool ChooseStartMenu(HWND page, bool companyGroup, bool desktopIcons)
{
    // The two group boxes behave as a pair; the last check confirms that setting one cleared the
    // other, and returns false if it did not.
    return robot::SetCheck(page, companyGroup ? IDC_COMPANY_GROUP : IDC_PRODUCT_GROUP, true) &&
           robot::SetCheck(page, IDC_DESKTOP_ICONS, desktopIcons) &&
           robot::CheckState(page, companyGroup ? IDC_PRODUCT_GROUP : IDC_COMPANY_GROUP) ==
               BST_UNCHECKED;
}

// ------------------------------------------------------------ files

namespace {

// Recurses into each folder and records only files, as paths relative to the starting folder
// ("Sub\deep.txt"), so empty folders never appear; a folder that cannot be searched adds nothing.
void CollectFiles(const std::string& folder, const std::string& relative,
                  std::vector<std::string>* files)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(Join(folder, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        const std::string path = relative.empty() ? name : Join(relative, name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CollectFiles(Join(folder, name), path, files);
        else
            files->push_back(path);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::string TimeText(const FILETIME& time)
{
    SYSTEMTIME s = {};
    // FileTimeToSystemTime does no time-zone conversion, so the text shows the stored UTC time; if
    // the conversion fails the zero-filled fields print as zeros.
    FileTimeToSystemTime(&time, &s);
    char text[64];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", s.wYear, s.wMonth, s.wDay,
             s.wHour, s.wMinute, s.wSecond, s.wMilliseconds);
    return text;
}

}  // namespace

std::vector<std::string> ListFiles(const std::string& folder)
{
    std::vector<std::string> files;
    CollectFiles(folder, "", &files);
    // Sorting makes two lists comparable whatever order the search returned the files in.
    std::sort(files.begin(), files.end());
    return files;
}

unsigned long long TreeBytes(const std::string& folder)
{
    unsigned long long total = 0;
    for (const std::string& file : ListFiles(folder)) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        // A file whose attributes cannot be read adds 0; the two 32-bit halves are joined so that
        // files above 4 GB are counted in full.
        if (GetFileAttributesExA((folder + "\\" + file).c_str(), GetFileExInfoStandard, &data))
            total += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return total;
}

bool ReadFileBytes(const std::string& path, std::string* bytes)
{
    // Returns false only when the file cannot be opened; on success the previous contents of bytes
    // are replaced.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool SameBytes(const std::string& a, const std::string& b)
{
    std::string first, second;
    // A file that cannot be read counts as different, so two missing files never compare equal.
    return ReadFileBytes(a, &first) && ReadFileBytes(b, &second) && first == second;
}

FILETIME WriteTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    // On failure the zero-initialised data gives a zero FILETIME.
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

bool FolderExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> CompareTree(const std::string& reference, const std::string& installed)
{
    std::vector<std::string> problems;
    // Only the reference's files are checked, so extra files in installed are never reported.
    const std::vector<std::string> files = ListFiles(reference);
    // An empty reference is itself a problem, so a wrong reference path cannot make the comparison
    // pass with nothing checked.
    if (files.empty())
        problems.push_back("the reference " + reference + " holds no file");
    for (const std::string& file : files) {
        const std::string expected = Join(reference, file), actual = Join(installed, file);
        if (!steps::FileExists(actual)) {
            problems.push_back(file + ": missing");
            // A missing file gets one message, and its bytes and time are not checked.
            continue;
        }
        if (!SameBytes(expected, actual))
            problems.push_back(file + ": other bytes");
        const FILETIME want = WriteTime(expected), got = WriteTime(actual);
        // Last-write times must match exactly, so the installed copy has to keep the stored time
        // and not the time it was written.
        if (CompareFileTime(&want, &got) != 0)
            problems.push_back(file + ": written " + TimeText(got) + ", stored " + TimeText(want));
    }
    return problems;
}

bool OverwriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The file is truncated first; the result is the stream state after the write, so a failed
    // open also gives false.
    return static_cast<bool>(out);
}

bool CopyTree(const std::string& from, const std::string& to)
{
    for (const std::string& file : ListFiles(from)) {
        const std::string target = Join(to, file);
        // Creates the target's parent chain first: for "Sub\deep.txt" it creates to + "\Sub".
        steps::MakeFolderChain(target.substr(0, target.rfind('\\')));
        // FALSE overwrites existing files; CopyFileA keeps the last-write time, so a copy made
        // here passes CompareTree's time check. The first failed copy stops the loop and leaves
        // earlier copies in place.
        if (!CopyFileA(Join(from, file).c_str(), target.c_str(), FALSE))
            return false;
    }
    return true;
}

// ------------------------------------------------------------ registry

namespace {

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane";

RegistryRow NumberRow(const char* valueName, DWORD number)
{
    // The DWORD's own bytes, in machine order, become the row's data, so RegistryRowProblem can
    // compare them byte for byte with what RegQueryValueExA returns.
    return {HKEY_LOCAL_MACHINE, "HKLM", kUninstallKey, valueName,
            std::string(reinterpret_cast<const char*>(&number), sizeof number), REG_DWORD};
}

}  // namespace

// installFolder is expected to end with a backslash, since file names are appended to it directly;
// InstallLocation and the product key's folder value use it without one, for example "C:\X\"
// becomes "C:\X".
std::vector<RegistryRow> ExpectedRegistryRows(const std::string& installFolder)
{
    const HKEY classes = HKEY_CLASSES_ROOT, machine = HKEY_LOCAL_MACHINE;
    std::string folder = installFolder;
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    const unsigned long long payloadBytes = TreeBytes(ReferenceFolder("product"));
    // Rounds up to whole kilobytes: 1025 bytes give 2, 1024 give 1, and an empty payload gives 0.
    const DWORD kilobytes = static_cast<DWORD>((payloadBytes + 1023) / 1024);
    SYSTEMTIME now;
    // InstallDate is compared with the local date at the time of this call, in YYYYMMDD form, so
    // the check expects the setup to have run on the same local day.
    GetLocalTime(&now);
    char today[16];
    snprintf(today, sizeof today, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return {
        {classes, "HKCR", ".Gallery", "", "Lumivane.Gallery"},
        {classes, "HKCR", "Lumivane.Gallery", "", "Lumivane Gallery"},
        {classes, "HKCR", "Lumivane.Gallery\\DefaultIcon", "",
         installFolder + "Data Root\\System\\Overlays\\Icon.ico"},
        {classes, "HKCR", "Lumivane.Gallery\\Shell\\Open\\Command", "",
         "\"" + installFolder + "Lumivane Viewer.exe\" \"%1\""},
        {classes, "HKCR", "Lumivane.Gallery\\Shell\\Edit\\Command", "",
         "\"" + installFolder + "Lumivane Builder.exe\" \"%1\""},
        {machine, "HKLM", kUninstallKey, "DisplayName", "Lumivane"},
        {machine, "HKLM", kUninstallKey, "UninstallString",
         "\"" + installFolder + "Uninstall\\Uninstall.exe\""},
        {machine, "HKLM", kUninstallKey, "DisplayIcon", installFolder + "Lumivane Viewer.exe"},
        {machine, "HKLM", kUninstallKey, "DisplayVersion", "1.5.0.0"},
        {machine, "HKLM", kUninstallKey, "Publisher", "Corvexa"},
        {machine, "HKLM", kUninstallKey, "InstallLocation", folder},
        NumberRow("EstimatedSize", kilobytes),
        NumberRow("NoModify", 1),
        NumberRow("NoRepair", 1),
        {machine, "HKLM", kUninstallKey, "QuietUninstallString",
         "\"" + installFolder + "Uninstall\\Uninstall.exe\" /S"},
        {machine, "HKLM", kUninstallKey, "URLInfoAbout", "http://www.corvexa.com"},
        {machine, "HKLM", kUninstallKey, "InstallDate", today},
        {machine, "HKLM", steps::ProductKeyPath(), steps::InstallFolderValueName(), folder},
        {machine, "HKLM", steps::ProductKeyPath(), "Version", "1.5.0.0"},
    };
}

std::string RegistryRowProblem(const RegistryRow& row)
{
    // Names the value in its messages as root\key [value], using the short root name the row
    // carries.
    const std::string where = row.rootName + "\\" + row.key + " [" + row.valueName + "]";
    HKEY key = nullptr;
    if (RegOpenKeyExA(row.root, row.key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return where + ": no such key";
    char data[2048];
    DWORD type = REG_NONE, size = sizeof data;
    const LONG read = RegQueryValueExA(key, row.valueName.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS)
        return where + ": no such value";
    // A type mismatch is reported before the data is compared, with both types shown as numbers.
    if (type != row.type)
        return where + ": type " + std::to_string(type) + ", not " + std::to_string(row.type);
    const std::string actual(data, size);
    // DWORDs are compared by all stored bytes; the number shown in the message is decoded only
    // when exactly four bytes came back, and is shown as 0 otherwise.
    if (row.type == REG_DWORD) {
        DWORD stored = 0, expected = 0;
        memcpy(&expected, row.data.data(), sizeof expected);
        if (size == sizeof stored)
            memcpy(&stored, data, sizeof stored);
        if (actual == row.data)
            return std::string();
        return where + ": " + std::to_string(stored) + " (" + std::to_string(size) + " bytes), not " +
               std::to_string(expected);
    }
    const std::string expected = row.data + '\0';
    if (actual != expected)
        return where + ": \"" + std::string(data, strnlen(data, size)) + "\" (" +
               std::to_string(size) + " bytes), not \"" + row.data + "\" (" +
               std::to_string(expected.size()) + " bytes)";
    return std::string();
}

bool RegistryValueExists(const RegistryRow& row)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(row.root, row.key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // Only existence is tested: a value of any type or data counts.
    const bool exists =
        RegQueryValueExA(key, row.valueName.c_str(), nullptr, nullptr, nullptr, nullptr) ==
        ERROR_SUCCESS;
    RegCloseKey(key);
    return exists;
}

void DeleteRegistration()
{
    // SHDeleteKeyA removes a key with all its subkeys; results are ignored, so keys that are
    // already gone cause no failure.
    SHDeleteKeyA(HKEY_CLASSES_ROOT, ".Gallery");
    SHDeleteKeyA(HKEY_CLASSES_ROOT, "Lumivane.Gallery");
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, steps::ProductKeyPath().c_str());
}

// ------------------------------------------------------------ links

namespace {

// In every row of kLinkSet exactly one of installTarget and address is set. desktopCandidate rows
// go on the desktop when desktop icons are chosen. perUser rows always go in the user's programs
// folder.
struct LinkRow {
    const char* file;
    const char* installTarget;  // relative to the install folder, or null
    // Points at the ProgramTexts member and is read only when LinkProblems checks the row.
    const char* const* address; // the web and mail targets, the programs' own texts
    const char* description;
    bool desktopCandidate;
    bool perUser;
};

// Only the two program rows are desktop candidates, and both have install targets, so desktop
// links are always compared as exact paths.
const LinkRow kLinkSet[] = {
    {"Lumivane Builder.lnk", "Lumivane Builder.exe", nullptr, "Lumivane Builder", true, false},
    {"Lumivane Viewer.lnk", "Lumivane Viewer.exe", nullptr, "Lumivane Viewer", true, false},
    {"Lumivane Web Site.lnk", nullptr, &ProgramTexts.WebSiteAddress, "Lumivane Web Site", false,
     false},
    {"Help & Support.lnk", "Help\\Lumivane.chm", nullptr, "Lumivane Help & Support", false, false},
    {"Email Technical Support.lnk", nullptr, &ProgramTexts.SupportMailTarget,
     "Email Technical Support", false, false},
    {"Latest Information.lnk", nullptr, &ProgramTexts.LatestInfoAddress, "Latest Information",
     false, false},
    {"Uninstall Lumivane.lnk", "Uninstall\\Uninstall.exe", nullptr, "Uninstall Lumivane", false,
     true},
};

// Whether a target read back names address. Windows gives an address back
// as it was set; Wine's shell link takes every target for a file path and
// gives it back below the current folder of the program that made it, with
// its slashes read as folder separators.
bool NamesAddress(const std::string& stored, const std::string& address)
{
    if (stored == address)
        return true;
    std::string asPath;
    for (char c : address) {
        // Changes each slash to a backslash and collapses runs of separators to one, so "a/b//c"
        // becomes "a\b\c" and then "\a\b\c" below.
        const char next = c == '/' ? '\\' : c;
        if (!(next == '\\' && !asPath.empty() && asPath.back() == '\\'))
            asPath += next;
    }
    asPath = "\\" + asPath;
    // The stored target must be strictly longer and end with that text, as "C:\work\a\b\c" does;
    // the bare "\a\b\c" on its own does not match.
    return stored.size() > asPath.size() &&
           stored.compare(stored.size() - asPath.size(), asPath.size(), asPath) == 0;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> ProgramsFolders()
{
    // User folder first, then common; either entry may be empty when the shell has no such folder.
    return {SpecialFolder(CSIDL_PROGRAMS), SpecialFolder(CSIDL_COMMON_PROGRAMS)};
}

std::vector<std::string> Desktops()
{
    return {SpecialFolder(CSIDL_DESKTOPDIRECTORY), SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY)};
}

}  // namespace

std::vector<std::string> LinkProblems(const LinkPlan& plan)
{
    std::vector<std::string> problems;
    const std::string userPrograms = SpecialFolder(CSIDL_PROGRAMS);
    const std::string commonPrograms = SpecialFolder(CSIDL_COMMON_PROGRAMS);
    // Shared links are expected in the common folders when the shell has a common programs folder,
    // and in the user's folders otherwise.
    const bool common = !commonPrograms.empty();
    const std::string sharedPrograms = common ? commonPrograms : userPrograms;
    const std::string desktop =
        SpecialFolder(common ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY);
    const std::string otherDesktop =
        SpecialFolder(common ? CSIDL_DESKTOPDIRECTORY : CSIDL_COMMON_DESKTOPDIRECTORY);
    const std::string group = plan.companyGroup ? kCompanyGroup : kProductGroup;
    const std::string otherGroup = plan.companyGroup ? kProductGroup : kCompanyGroup;

    for (const LinkRow& row : kLinkSet) {
        const std::string programs = row.perUser ? userPrograms : sharedPrograms;
        const std::string path = Join(Join(programs, group), row.file);
        const robot::LinkContents link = robot::ReadShellLink(path);
        const std::string target = row.installTarget ? plan.installFolder + row.installTarget
                                                     : std::string(*row.address);
        // The expected working folder is the target's folder: "C:\X\Help\file.chm" gives
        // "C:\X\Help". A target without a backslash, such as an address, is its own working
        // folder.
        const size_t cut = target.rfind('\\');
        const std::string workingFolder = cut == std::string::npos ? target : target.substr(0, cut);
        if (!link.loaded) {
            problems.push_back(path + ": missing");
        } else {
            const bool targetRight =
                row.installTarget ? link.target == target : NamesAddress(link.target, target);
            if (!targetRight)
                problems.push_back(path + ": target " + link.target + ", not " + target);
            if (link.workingFolder != workingFolder)
                problems.push_back(path + ": working folder " + link.workingFolder + ", not " +
                                   workingFolder);
            if (link.description != row.description)
                problems.push_back(path + ": description " + link.description + ", not " +
                                   row.description);
        }
        // Only when a common folder exists is there a second programs folder the row must not
        // appear in.
        if (common) {
            const std::string wrongPlace =
                Join(Join(row.perUser ? commonPrograms : userPrograms, group), row.file);
            if (Exists(wrongPlace))
                problems.push_back(wrongPlace + ": should not be there");
        }
        for (const std::string& folder : ProgramsFolders()) {
            const std::string stale = Join(Join(folder, otherGroup), row.file);
            // Empty folders are skipped, since joining onto an empty string would give a path from
            // the drive root.
            if (!folder.empty() && Exists(stale))
                problems.push_back(stale + ": left in the group form not chosen");
        }

        const std::string onDesktop = Join(desktop, row.file);
        const bool wanted = row.desktopCandidate && plan.desktopIcons;
        if (wanted) {
            const robot::LinkContents desk = robot::ReadShellLink(onDesktop);
            if (!desk.loaded)
                problems.push_back(onDesktop + ": missing");
            else if (desk.target != target || desk.workingFolder != workingFolder ||
                     desk.description != row.description)
                problems.push_back(onDesktop + ": " + desk.target + " | " + desk.workingFolder +
                                   " | " + desk.description);
        } else if (Exists(onDesktop)) {
            problems.push_back(onDesktop + ": should not be there");
        }
        // When both desktops resolve to the same path the check is skipped, so the desktop that
        // should hold the link is not reported against itself.
        if (!otherDesktop.empty() && otherDesktop != desktop && Exists(Join(otherDesktop, row.file)))
            problems.push_back(Join(otherDesktop, row.file) + ": should not be there");
    }
    return problems;
}

std::vector<std::string> ExistingLinks()
{
    std::vector<std::string> found;
    for (const LinkRow& row : kLinkSet) {
        // Looks in every place either group form could have used, so links left behind by any
        // earlier plan are found.
        for (const std::string& programs : ProgramsFolders()) {
            if (programs.empty())
                continue;
            for (const char* group : {kCompanyGroup, kProductGroup}) {
                const std::string path = Join(Join(programs, group), row.file);
                if (Exists(path))
                    found.push_back(path);
            }
        }
        for (const std::string& desktop : Desktops()) {
            const std::string path = Join(desktop, row.file);
            if (!desktop.empty() && Exists(path))
                found.push_back(path);
        }
    }
    return found;
}

void RemoveLinks()
{
    // Files are deleted first because RemoveDirectoryA only removes empty folders.
    for (const std::string& path : ExistingLinks())
        DeleteFileA(path.c_str());
    for (const std::string& programs : ProgramsFolders()) {
        if (programs.empty())
            continue;
        // Deepest first: the company group must go before its parent; a folder that still holds
        // other files stays.
        RemoveDirectoryA(Join(programs, kCompanyGroup).c_str());
        RemoveDirectoryA(Join(programs, "Corvexa").c_str());
        RemoveDirectoryA(Join(programs, kProductGroup).c_str());
    }
}

void RemoveInstallation(const std::string& installFolder)
{
    steps::DeleteTree(installFolder);
    const size_t cut = installFolder.rfind('\\');
    // The parent is tried only when the folder's last component matches kProductGroup, and
    // RemoveDirectoryA removes it only if it is now empty.
    if (cut != std::string::npos && installFolder.compare(cut, std::string::npos, "\\Lumivane") == 0)
        RemoveDirectoryA(installFolder.substr(0, cut).c_str());  // "Corvexa" when empty
    RemoveLinks();
    DeleteRegistration();
}

}  // namespace install
