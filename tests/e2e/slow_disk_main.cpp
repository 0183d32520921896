// The setup on a slow disk, for the tests that watch a long copy: every
// file the copy creates takes 15 ms to create (as under an on-access
// scanner), so that the copy of the slow-copy payload lasts well over 5 s
// however fast the machine is. Everything else is the real setup.
#include <windows.h>

#include "foundation/platform.h"
#include "shell/startup.h"

static HANDLE WINAPI SlowCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                     DWORD disposition, DWORD flags, HANDLE templateFile)
{
    // The product's files: not folders, not the reader's scratch copy of
    // the directory.
    if ((access & GENERIC_WRITE) && disposition != OPEN_EXISTING
        && !(flags & (FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_BACKUP_SEMANTICS)))
        Sleep(15);
    return CreateFileA(path, access, share, security, disposition, flags, templateFile);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand)
{
    Platform.CreateFileA = SlowCreateFileA;
    return RunProgram(instance, previousInstance, commandLine, showCommand);
}
