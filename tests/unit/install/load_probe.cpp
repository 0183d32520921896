// A program that imports nothing but KERNEL32 and the C runtime, started by
// install_tests from the folder where the stand-in version.dll lies. Under
// Wine most system DLLs bring in version.dll by name as soon as a program
// imports them, and every later load by name then returns that module, so
// only a program like this one shows which copy a load picks.
//
// Exit code: 0 the system folder's copy was loaded; 1 a copy from somewhere
// else; 2 the stand-in's code; 3 nothing could be loaded; 4 version.dll was
// in the process before the probe could look.
#include <windows.h>

#include <stdio.h>

#include "install/system_library.h"

int main()
{
    if (GetModuleHandleA("version.dll"))
        return 4;
    HMODULE module = LoadSystemLibrary("version.dll");
    if (!module)
        return 3;
    if (GetProcAddress(module, "PlantedVersionMarker"))
        return 2;
    char loaded[MAX_PATH] = "";
    char expected[MAX_PATH] = "";
    GetModuleFileNameA(module, loaded, sizeof loaded);
    SystemFilePath("version.dll", expected);
    if (lstrcmpiA(loaded, expected) != 0) {
        fprintf(stderr, "loaded %s instead of %s\n", loaded, expected);
        return 1;
    }
    return 0;
}
