#include "support/unix_link.h"

#include <windows.h>
#include <winioctl.h>

#include <functional>
#include <vector>

std::string UnixPathOf(const std::string& windowsPath)
{
    typedef char*(CDECL * ToUnixName)(const WCHAR*);
    const ToUnixName toUnix = reinterpret_cast<ToUnixName>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    if (!toUnix)
        return std::string();
    wchar_t wide[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH))
        return std::string();
    char* unixName = toUnix(wide);
    if (!unixName)
        return std::string();
    const std::string result = unixName;
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
}

// Quotes text for the Unix command line Wine splits back into arguments.
static std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Runs a host program through unix_command (its exit code does not come
// back through Wine); waits for it unless told not to.
static bool RunUnixCommand(const std::string& unixCommand, bool wait = true)
{
    std::string helper = UNIX_COMMAND_PATH;
    for (char& c : helper)
        if (c == '/')
            c = '\\';
    std::string command = "\"" + helper + "\" " + unixCommand;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return false;
    if (wait)
        WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

// Wine hands out no handle to wait on for a Unix process: the caller waits
// for what the command does.
static bool WaitUntil(const std::function<bool()>& done)
{
    for (int tries = 0; tries < 200; tries++) {
        if (done())
            return true;
        Sleep(50);
    }
    return done();
}

bool MakeUnixLink(const std::string& link, const std::string& target)
{
    const std::string unixTarget = UnixPathOf(target);
    const std::string unixLink = UnixPathOf(link);
    if (unixTarget.empty() || unixLink.empty())
        return false;
    if (!RunUnixCommand("Z:\\bin\\ln -s " + Quoted(unixTarget) + " " + Quoted(unixLink)))
        return false;
    // Wine shows a link to a folder as a reparse point, a link to a file
    // as the file it leads to (only its final path tells).
    const bool toFolder = (GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return WaitUntil([&] {
        const DWORD attributes = GetFileAttributesA(link.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (!toFolder || (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
    });
}

bool RemoveUnixLink(const std::string& link)
{
    const std::string unixLink = UnixPathOf(link);
    if (unixLink.empty() || !RunUnixCommand("Z:\\bin\\rm -f " + Quoted(unixLink)))
        return false;
    return WaitUntil([&] { return GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

// The racer's status file, read whole; empty while there is none.
static std::string RaceStatus(const std::string& statusFile)
{
    HANDLE file = CreateFileA(statusFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    char text[256];
    DWORD read = 0;
    ReadFile(file, text, sizeof text - 1, &read, nullptr);
    CloseHandle(file);
    std::string status(text, read);
    while (!status.empty() && (status.back() == '\n' || status.back() == '\r'))
        status.pop_back();
    return status;
}

bool StartLinkRace(const LinkRace& race)
{
    const std::string watch = UnixPathOf(race.watch);
    const std::string subject = UnixPathOf(race.subject);
    const std::string stash = UnixPathOf(race.stash);
    const std::string target = UnixPathOf(race.target);
    const std::string status = UnixPathOf(race.statusFile);
    if (watch.empty() || subject.empty() || stash.empty() || target.empty() || status.empty())
        return false;
    DeleteFileA(race.statusFile.c_str());
    std::string racer = std::string("Z:") + LINK_RACER_PATH;
    for (char& c : racer)
        if (c == '/')
            c = '\\';
    const std::string command = Quoted(racer) + " " + Quoted(watch) + " " +
                                std::to_string(race.count) + " " + Quoted(subject) + " " + Quoted(stash) + " " +
                                Quoted(target) + " " + Quoted(status);
    if (!RunUnixCommand(command, false))
        return false;
    return WaitUntil([&] { return !RaceStatus(race.statusFile).empty(); }) &&
           RaceStatus(race.statusFile) == "ready";
}

std::string LinkRaceOutcome(const LinkRace& race, int waitMs)
{
    for (int waited = 0; waited < waitMs && RaceStatus(race.statusFile) == "ready"; waited += 50)
        Sleep(50);
    return RaceStatus(race.statusFile);
}

bool RenameFromUnix(const std::string& from, const std::string& to)
{
    const std::string unixFrom = UnixPathOf(from);
    const std::string unixTo = UnixPathOf(to);
    if (unixFrom.empty() || unixTo.empty()
        || !RunUnixCommand("Z:\\bin\\mv -T " + Quoted(unixFrom) + " " + Quoted(unixTo)))
        return false;
    return WaitUntil([&] {
        return GetFileAttributesA(from.c_str()) == INVALID_FILE_ATTRIBUTES
               && GetFileAttributesA(to.c_str()) != INVALID_FILE_ATTRIBUTES;
    });
}

bool SystemReadsLinkData(const std::string& link)
{
    HANDLE handle = CreateFileA(link.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    std::vector<BYTE> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD returned = 0;
    const BOOL read = DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                      (DWORD)data.size(), &returned, nullptr);
    CloseHandle(handle);
    return read && returned >= sizeof(DWORD);
}

// true when the folder's drive, as the system measures it (statfs under
// Wine), is no larger than limit bytes: the tmpfs is there.
static bool DriveAtMost(const std::string& folder, ULONGLONG limit)
{
    ULARGE_INTEGER freeToCaller, total, free;
    if (!GetDiskFreeSpaceExA((folder + "\\").c_str(), &freeToCaller, &total, &free))
        return false;
    return total.QuadPart <= limit;
}

TmpfsMount::TmpfsMount(const std::string& folder, const std::string& size)
{
    folder_ = folder;
    unixFolder = UnixPathOf(folder);
    if (unixFolder.empty()) {
        problem = "no Unix path for " + folder;
        return;
    }
    RunUnixCommand("Z:\\bin\\mount -t tmpfs -o size=" + size + " tmpfs " + Quoted(unixFolder));
    mounted = WaitUntil([&] { return DriveAtMost(folder, 64ull * 1024 * 1024); });
    if (!mounted)
        problem = "mount -t tmpfs on " + unixFolder + " did not take";
}

TmpfsMount::~TmpfsMount()
{
    if (!mounted)
        return;
    auto gone = [&] { return !DriveAtMost(folder_, 64ull * 1024 * 1024); };
    if (RunUnixCommand("Z:\\bin\\umount " + Quoted(unixFolder)) && WaitUntil(gone))
        return;
    // The wineserver may still hold the folder open a moment after the
    // program that used it ended ("target is busy"); a drive left mounted
    // would fail every later test that writes there, so it is detached
    // lazily and goes once the last handle closes.
    if (RunUnixCommand("Z:\\bin\\umount -l " + Quoted(unixFolder)))
        WaitUntil(gone);
}
