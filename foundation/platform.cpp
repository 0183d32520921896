/*
 * Holds the table of steerable platform calls, starting as a copy of the real functions;
 * ResetPlatformCalls copies them back, and FileCreationIsSteered compares only the CreateFileA
 * entry against the real one.
 */
#include "foundation/platform.h"

static const PlatformCalls RealPlatformCalls = {
    ::MessageBoxA, ::CreateFileA, ::Sleep, ::GetVersionExA, ::GetDiskFreeSpaceA, ::GlobalAlloc,
    ::QueryPerformanceCounter, ::CopyFileA, ::MoveFileExA,
};

PlatformCalls Platform = RealPlatformCalls;

void ResetPlatformCalls()
{
    Platform = RealPlatformCalls;
}

int FileCreationIsSteered()
{
    return Platform.CreateFileA != RealPlatformCalls.CreateFileA;
}
