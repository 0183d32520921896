// The few platform calls that tests must be able to steer. Everything else
// is called directly. The table starts out pointing at the real functions;
// a test replaces an entry, and puts it back with ResetPlatformCalls().
//
// Program code calls these through the table (Platform.MessageBoxA(...)),
// never the function directly, where a test needs the seam:
//   MessageBoxA      - record the text, caption, owner and style of a box
//   CreateFileA      - fail with ERROR_LOCK_VIOLATION a few times (while
//                      it is steered, every file is made through it: see
//                      FileCreationIsSteered)
//   Sleep            - count the waits of the lock retry
//   GetVersionExA    - claim an old Windows
//   GetDiskFreeSpaceA- claim a nearly full or a huge drive
//   GlobalAlloc      - refuse a request, or pretend to hand out huge blocks
//   QueryPerformanceCounter - a clock the test moves (the copy phase's frames)
//   CopyFileA        - fail as a copy over a file that cannot be replaced does
//   MoveFileExA      - refuse to schedule a deletion or replacement at restart
#pragma once

#include <windows.h>

struct PlatformCalls {
    int(WINAPI* MessageBoxA)(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
    HANDLE(WINAPI* CreateFileA)(LPCSTR path, DWORD access, DWORD share,
                                LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                DWORD flags, HANDLE templateFile);
    void(WINAPI* Sleep)(DWORD milliseconds);
    BOOL(WINAPI* GetVersionExA)(LPOSVERSIONINFOA info);
    BOOL(WINAPI* GetDiskFreeSpaceA)(LPCSTR root, LPDWORD sectorsPerCluster,
                                    LPDWORD bytesPerSector, LPDWORD freeClusters,
                                    LPDWORD totalClusters);
    HGLOBAL(WINAPI* GlobalAlloc)(UINT flags, SIZE_T bytes);
    BOOL(WINAPI* QueryPerformanceCounter)(LARGE_INTEGER* count);
    BOOL(WINAPI* CopyFileA)(LPCSTR from, LPCSTR to, BOOL failIfExists);
    BOOL(WINAPI* MoveFileExA)(LPCSTR from, LPCSTR to, DWORD flags);
};

extern PlatformCalls Platform;

void ResetPlatformCalls();

// 1 while a test has replaced Platform.CreateFileA: the file layer then
// makes every file through it, by path, and none relative to a held folder
// handle (which would pass the seam by).
int FileCreationIsSteered();
