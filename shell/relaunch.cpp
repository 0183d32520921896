#include "shell/relaunch.h"

#include <stdio.h>
#include <string.h>

#include <shellapi.h>
#include <wincrypt.h>

#include "foundation/file_access.h"
#include "foundation/platform.h"
#include "shell/program_state.h"

const char RelaunchFolderPrefix[] = "LumivaneUninstall-";
const char RelaunchAsideSuffix[] = ".first";

void FormatRelaunchFolderName(const BYTE* random, char* name)
{
    static const char digits[] = "0123456789abcdef";
    size_t length = strlen(RelaunchFolderPrefix);
    memcpy(name, RelaunchFolderPrefix, length);
    for (int i = 0; i < gcRelaunchRandomBytes; i++) {
        name[length++] = digits[random[i] >> 4];
        name[length++] = digits[random[i] & 15];
    }
    name[length] = '\0';
}

int IsRelaunchFolderName(const char* name)
{
    size_t prefixLength = strlen(RelaunchFolderPrefix);
    if (strncmp(name, RelaunchFolderPrefix, prefixLength) != 0)
        return 0;
    const char* digits = name + prefixLength;
    if (strlen(digits) != 2 * gcRelaunchRandomBytes)
        return 0;
    for (const char* at = digits; *at; at++)
        if (!((*at >= '0' && *at <= '9') || (*at >= 'a' && *at <= 'f')))
            return 0;
    return 1;
}

int GetRelaunchRandom(BYTE* random)
{
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return 0;
    BOOL filled = CryptGenRandom(provider, gcRelaunchRandomBytes, random);
    CryptReleaseContext(provider, 0);
    return filled ? 1 : 0;
}

static void MakeAdministratorsSid(BYTE* sid)
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    InitializeSid(sid, &nt, 2);
    *GetSidSubAuthority(sid, 0) = SECURITY_BUILTIN_DOMAIN_RID;
    *GetSidSubAuthority(sid, 1) = DOMAIN_ALIAS_RID_ADMINS;
}

static void MakeSystemSid(BYTE* sid)
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    InitializeSid(sid, &nt, 1);
    *GetSidSubAuthority(sid, 0) = SECURITY_LOCAL_SYSTEM_RID;
}

int IsProcessElevated()
{
    // Looked up rather than imported, so that a system without it (and
    // without any file security) still starts the program.
    typedef BOOL(WINAPI * CheckTokenMembershipCall)(HANDLE token, PSID sid, PBOOL member);
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    CheckTokenMembershipCall check =
        advapi ? (CheckTokenMembershipCall)GetProcAddress(advapi, "CheckTokenMembership") : nullptr;
    if (!check)
        return 0;
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    MakeAdministratorsSid(administrators);
    // A filtered token holds the group for denials only: not a member here.
    BOOL member = FALSE;
    return check(nullptr, administrators, &member) && member;
}

int BuildRelaunchFolderSecurity(PSID user, RelaunchFolderSecurity* security)
{
    memset(security, 0, sizeof *security);
    if (!IsValidSid(user) || !CopySid(sizeof security->user, security->user, user))
        return 0;
    MakeAdministratorsSid(security->administrators);
    MakeSystemSid(security->system);

    const DWORD passedOn = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    PACL list = (PACL)security->list;
    if (!InitializeAcl(list, sizeof security->list, ACL_REVISION)
        || !AddAccessAllowedAceEx(list, ACL_REVISION, passedOn, FILE_ALL_ACCESS, security->administrators)
        || !AddAccessAllowedAceEx(list, ACL_REVISION, passedOn, FILE_ALL_ACCESS, security->system)
        || !AddAccessAllowedAceEx(list, ACL_REVISION, passedOn, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE,
                                  security->user))
        return 0;

    SECURITY_DESCRIPTOR* descriptor = &security->descriptor;
    // The owner may always change the list; the user must not be the owner.
    return InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION)
           && SetSecurityDescriptorOwner(descriptor, security->administrators, FALSE)
           && SetSecurityDescriptorDacl(descriptor, TRUE, list, FALSE)
           && SetSecurityDescriptorControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

// The account of the process, into sid (SECURITY_MAX_SID_SIZE bytes).
static int GetProcessUser(BYTE* sid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 0;
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } answer;
    DWORD size = 0;
    BOOL read = GetTokenInformation(token, TokenUser, &answer, sizeof answer, &size);
    CloseHandle(token);
    return read && CopySid(SECURITY_MAX_SID_SIZE, sid, answer.user.User.Sid);
}

int GetProcessAccountName(char* name, int size)
{
    name[0] = '\0';
    BYTE sid[SECURITY_MAX_SID_SIZE];
    char user[MAX_PATH];
    char domain[MAX_PATH];
    DWORD userSize = sizeof user;
    DWORD domainSize = sizeof domain;
    SID_NAME_USE use;
    if (!GetProcessUser(sid) || !LookupAccountSidA(nullptr, sid, user, &userSize, domain, &domainSize, &use))
        return 0;
    int length = snprintf(name, size, domain[0] ? "%s\\%s" : "%s%s", domain, user);
    if (length < 0 || length >= size) {
        name[0] = '\0';
        return 0;
    }
    return 1;
}

int CreateRelaunchFolder(const char* folder, int protect)
{
    if (!protect)
        return CreateDirectoryA(folder, nullptr) ? 1 : 0;
    BYTE user[SECURITY_MAX_SID_SIZE];
    RelaunchFolderSecurity security;
    if (!GetProcessUser(user) || !BuildRelaunchFolderSecurity(user, &security))
        return 0;
    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &security.descriptor;
    attributes.bInheritHandle = FALSE;
    return CreateDirectoryA(folder, &attributes) ? 1 : 0;
}

// folder followed by one backslash and name, in path (MAX_PATH bytes); 1,
// or 0 with path empty when it would not fit.
static int JoinRelaunchPath(const char* folder, const char* name, char* path)
{
    lstrcpynA(path, folder, MAX_PATH);
    if (AppendToPath(path, name))
        return 1;
    path[0] = '\0';
    return 0;
}

int MakeRelaunchFolder(const char* tempFolder, int protect, char* folder)
{
    folder[0] = '\0';
    BYTE random[gcRelaunchRandomBytes];
    char name[MAX_PATH];
    if (!GetRelaunchRandom(random))
        return 0;
    FormatRelaunchFolderName(random, name);
    if (!JoinRelaunchPath(tempFolder, name, folder))
        return 0;
    // Never another attempt under a new name: a folder of this name can only
    // be there because someone made it on purpose.
    if (!CreateRelaunchFolder(folder, protect)) {
        folder[0] = '\0';
        return 0;
    }
    return 1;
}

int MakeRelaunchPath(const char* ownPath, const char* folder, char* copyPath)
{
    copyPath[0] = '\0';
    const char* name = strrchr(ownPath, '\\');
    if (!name)
        return 0;
    return JoinRelaunchPath(folder, name + 1, copyPath);
}

int CopyIntoRelaunchFolder(const char* ownPath, const char* folder, char* copyPath)
{
    if (!MakeRelaunchPath(ownPath, folder, copyPath))
        return 0;
    // The folder is new: a file already there was put there by someone else.
    return Platform.CopyFileA(ownPath, copyPath, TRUE) ? 1 : 0;
}

int StartRelaunchCopy(const char* copyPath, const char* folder, const char* parameters, HANDLE* process)
{
    SHELLEXECUTEINFOA start;
    memset(&start, 0, sizeof start);
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    start.lpVerb = "open";
    start.lpFile = copyPath;
    start.lpParameters = parameters;
    start.lpDirectory = folder;
    start.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&start) || (INT_PTR)start.hInstApp <= 32)
        return 0;
    if (process)
        *process = start.hProcess;
    else if (start.hProcess)
        CloseHandle(start.hProcess);
    return 1;
}

// One folder of ours left by an earlier run. The folder is held open
// without delete sharing while its file goes, so that it cannot be swapped
// for a link to somewhere else in between.
static void RemoveOldRelaunchFolder(const char* folder, const char* programName)
{
    HANDLE handle = CreateFileA(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION information;
    int plainFolder = GetFileInformationByHandle(handle, &information)
                      && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                      && !(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    char program[MAX_PATH];
    char aside[MAX_PATH];
    // A program that still runs cannot be deleted, and keeps its folder.
    if (plainFolder && JoinRelaunchPath(folder, programName, program)) {
        DeleteFileA(program);
        if (snprintf(aside, sizeof aside, "%s%s", program, RelaunchAsideSuffix) < (int)sizeof aside)
            DeleteFileA(aside);
    }
    CloseHandle(handle);
    if (plainFolder)
        RemoveDirectoryA(folder);
}

void RemoveOldRelaunchFolders(const char* tempFolder, const char* programName)
{
    char pattern[MAX_PATH];
    char prefixPattern[MAX_PATH];
    snprintf(prefixPattern, sizeof prefixPattern, "%s*", RelaunchFolderPrefix);
    if (!JoinRelaunchPath(tempFolder, prefixPattern, pattern))
        return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsRelaunchFolderName(found.cFileName))
            continue;
        char folder[MAX_PATH];
        if (JoinRelaunchPath(tempFolder, found.cFileName, folder))
            RemoveOldRelaunchFolder(folder, programName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

int RelaunchFolderOf(const char* ownPath, const char* tempFolder, char* folder)
{
    folder[0] = '\0';
    const char* nameStart = strrchr(ownPath, '\\');
    if (!nameStart || nameStart == ownPath)
        return 0;
    size_t folderLength = nameStart - ownPath;
    if (folderLength >= MAX_PATH)
        return 0;
    char ownFolder[MAX_PATH];
    memcpy(ownFolder, ownPath, folderLength);
    ownFolder[folderLength] = '\0';

    char* folderName = strrchr(ownFolder, '\\');
    if (!folderName || !IsRelaunchFolderName(folderName + 1))
        return 0;
    size_t parentLength = folderName - ownFolder;
    size_t tempLength = strlen(tempFolder);
    if (tempLength && tempFolder[tempLength - 1] == '\\')
        tempLength--;
    if (!tempLength || parentLength != tempLength || _strnicmp(ownFolder, tempFolder, tempLength) != 0)
        return 0;
    memcpy(folder, ownFolder, folderLength + 1);
    return 1;
}

int GetRelaunchPlaces(char* ownPath, char* tempFolder)
{
    DWORD ownLength = GetModuleFileNameA(WizardState.ProgramInstance, ownPath, MAX_PATH);
    DWORD tempLength = GetTempPathA(MAX_PATH, tempFolder);
    // A result of MAX_PATH or more means the text was cut (or did not fit).
    if (!ownLength || ownLength >= MAX_PATH || !tempLength || tempLength >= MAX_PATH)
        return 0;
    char longForm[MAX_PATH];
    DWORD longLength = GetLongPathNameA(tempFolder, longForm, MAX_PATH);
    if (longLength && longLength < MAX_PATH)
        memcpy(tempFolder, longForm, longLength + 1);
    longLength = GetLongPathNameA(ownPath, longForm, MAX_PATH);
    if (longLength && longLength < MAX_PATH)
        memcpy(ownPath, longForm, longLength + 1);
    return 1;
}

void DiscardRelaunchFolder(const char* folder, const char* copyPath)
{
    // Whatever lies in the folder now was not started; it goes with it.
    if (copyPath[0]) {
        SetFileAttributesA(copyPath, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(copyPath);
    }
    RemoveDirectoryA(folder);
}

void ScheduleRelaunchRemoval()
{
    char ownPath[MAX_PATH];
    char tempFolder[MAX_PATH];
    char folder[MAX_PATH];
    if (!GetRelaunchPlaces(ownPath, tempFolder) || !RelaunchFolderOf(ownPath, tempFolder, folder))
        return;
    // The file first: a folder is only removed once it is empty.
    MoveFileExA(ownPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExA(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
