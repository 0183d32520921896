// Loading DLLs that the program does not import statically. Such a DLL is
// always loaded by its full path in the system folder: loaded by name, the
// system would look beside the program first, and a file of that name left
// there (the program often runs from a downloads or temporary folder) would
// run inside the setup.
//
// This unit calls only KERNEL32, so that a test can link it into a program
// that imports nothing else.
#pragma once

#include <windows.h>

// path (MAX_PATH bytes) = the system folder, a backslash and fileName.
// 1 when it fits; 0 (path empty) when the system folder is unknown or the
// whole would not fit.
int SystemFilePath(const char* fileName, char* path);

// The DLL fileName from the system folder, loaded by its full path; null when
// it cannot be loaded.
HMODULE LoadSystemLibrary(const char* fileName);
