#include "foundation/platform.h"

static const PlatformCalls RealPlatformCalls = {
    ::MessageBoxA, ::CreateFileA, ::Sleep, ::GetVersionExA, ::GetDiskFreeSpaceA, ::GlobalAlloc,
    ::QueryPerformanceCounter,
};

PlatformCalls Platform = RealPlatformCalls;

void ResetPlatformCalls()
{
    Platform = RealPlatformCalls;
}
