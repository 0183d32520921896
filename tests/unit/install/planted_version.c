/* A stand-in for version.dll that the build puts beside install_tests, the
   way a file of that name could sit beside a setup program in a downloads
   folder. It exports nothing a real version.dll has; its marker export shows
   when it is the module that was loaded. */
#include <windows.h>

__declspec(dllexport) int PlantedVersionMarker(void)
{
    return 1;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
