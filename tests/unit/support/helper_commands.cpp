/*
 * Lets a test program serve as its own helper. StartHelper reruns this executable with a command
 * and two quoted arguments, the child's main hands them to RunHelperCommand, and FinishHelper
 * waits for that child, closes its handle and returns its exit code.
 */
#include "support/helper_commands.h"

#include <stdio.h>
#include <string.h>

// The id Windows and Wine give the text control of a message box.
static const int MessageBoxTextId = 0xFFFF;

static int PressOkOnBox(const char* caption, const char* expectedText)
{
    HWND box = nullptr;
    // Polls by dialog class and caption: 400 tries 50 ms apart give the 20 s limit.
    for (int tries = 0; tries < 400 && !box; tries++) {
        box = FindWindowA("#32770", caption);
        if (!box)
            Sleep(50);
    }
    if (!box)
        return 1;
    char text[1024] = "";
    // Read before the click, since the box and its text control go away once OK is handled.
    GetDlgItemTextA(box, MessageBoxTextId, text, sizeof text);
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(box, IDOK));
    return strcmp(text, expectedText) == 0 ? 0 : 2;
}

bool RunHelperCommand(int argc, char** argv, int* exitCode)
{
    if (argc == 4 && strcmp(argv[1], "--press-ok") == 0) {
        *exitCode = PressOkOnBox(argv[2], argv[3]);
        return true;
    }
    return false;
}

HANDLE StartHelper(const char* command, const char* first, const char* second)
{
    char program[MAX_PATH];
    if (!GetModuleFileNameA(nullptr, program, sizeof program))
        return nullptr;
    char line[2048];
    // A result of 2048 or more characters was cut, so no process is started.
    int length = snprintf(line, sizeof line, "\"%s\" %s \"%s\" \"%s\"", program, command, first, second);
    if (length < 0 || length >= (int)sizeof line)
        return nullptr;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return nullptr;
    // Only the process handle is needed.
    CloseHandle(process.hThread);
    return process.hProcess;
}

int FinishHelper(HANDLE process)
{
    if (!process)
        return -1;
    int result = -1;
    if (WaitForSingleObject(process, 30000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        result = (int)code;
    } else {
        TerminateProcess(process, 1);
    }
    CloseHandle(process);
    return result;
}
