// unix_command PROGRAM ARGUMENTS...: runs a host program (Wine starts an
// ELF program as a Unix process) and waits for it to end. Tests start the
// host's ln, rm, mount and umount through this program rather than
// directly: Wine starts a Unix process by forking the process that asks,
// and a test process forked that way no longer gets its own windows
// painted.
#include <windows.h>

#include <string.h>

int main()
{
    // The command line after this program's own name.
    char* line = GetCommandLineA();
    if (*line == '"') {
        line = strchr(line + 1, '"');
        line = line ? line + 1 : GetCommandLineA() + lstrlenA(GetCommandLineA());
    } else {
        while (*line && *line != ' ')
            line++;
    }
    while (*line == ' ')
        line++;
    if (!*line)
        return 2;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 1;
    // Under Wine there is no handle for a Unix process: the callers wait
    // for what the command does.
    if (process.hProcess) {
        WaitForSingleObject(process.hProcess, 30000);
        CloseHandle(process.hProcess);
    }
    if (process.hThread)
        CloseHandle(process.hThread);
    return 0;
}
