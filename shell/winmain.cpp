// The entry point of the three programs; everything else is start-up's.
#include <windows.h>

#include "shell/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand)
{
    return RunProgram(instance, previousInstance, commandLine, showCommand);
}
