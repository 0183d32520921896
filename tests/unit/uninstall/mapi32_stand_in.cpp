// A recording stand-in for mapi32.dll. Its MAPISendMail writes what it was
// handed into the file named by the environment variable
// LUMIVANE_MAPI_RECORD (see mapi_record.h) and reports success; it starts
// no mail program. The feedback tests put it into the test prefix's system
// folder for the length of one test.
#include <windows.h>

#include "mapi_record.h"

extern "C" __declspec(dllexport) ULONG WINAPI MAPISendMail(LHANDLE session, ULONG_PTR owner,
                                                           lpMapiMessage message, FLAGS flags,
                                                           ULONG reserved)
{
    char recordPath[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("LUMIVANE_MAPI_RECORD", recordPath, sizeof recordPath);
    if (!length || length >= sizeof recordPath)
        return MAPI_E_FAILURE;
    char module[MAX_PATH] = "";
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&MAPISendMail, &self);
    GetModuleFileNameA(self, module, sizeof module);
    static char text[16384];
    FormatMapiCall(text, sizeof text, module, session, owner, message, flags, reserved);
    HANDLE file = CreateFileA(recordPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return MAPI_E_FAILURE;
    DWORD written = 0;
    WriteFile(file, text, (DWORD)strlen(text), &written, nullptr);
    CloseHandle(file);
    return SUCCESS_SUCCESS;
}
