/* Stands in for a program someone put where the uninstaller's copy belongs.
 * Started, it leaves a trace: it creates the file that the environment
 * variable LUMIVANE_PLANTED_TRACE names. With "--stay" on its command line
 * it then keeps running (for a minute at most), so that a test has a program
 * whose file is in use. */
#include <windows.h>

#include <string.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    char trace[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("LUMIVANE_PLANTED_TRACE", trace, sizeof trace);
    (void)instance;
    (void)previous;
    (void)show;
    if (length && length < sizeof trace) {
        HANDLE file = CreateFileA(trace, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    if (commandLine && strstr(commandLine, "--stay"))
        Sleep(60000);
    return 0;
}
