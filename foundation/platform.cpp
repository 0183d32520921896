#include "foundation/platform.h"

static const PlatformCalls RealPlatformCalls = {
    ::MessageBoxA, ::CreateFileA, ::Sleep, ::GetVersionExA, ::GetDiskFreeSpaceA, ::GlobalAlloc,
    ::QueryPerformanceCounter, ::CopyFileA,
};

PlatformCalls Platform = RealPlatformCalls;

void ResetPlatformCalls()
{
    Platform = RealPlatformCalls;
}
