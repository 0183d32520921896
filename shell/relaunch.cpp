#include "shell/relaunch.h"

#include <stdio.h>
#include <string.h>

#include <shellapi.h>

#include "foundation/file_access.h"
#include "foundation/held_objects.h"
#include "shell/program_state.h"

#ifndef ERROR_ELEVATION_REQUIRED
#define ERROR_ELEVATION_REQUIRED 740
#endif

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
    return FillWithRandomBytes(random, gcRelaunchRandomBytes);
}

// folder in its long form, when the system gives one that fits.
static void MakeLongForm(char* folder)
{
    char longForm[MAX_PATH];
    DWORD length = GetLongPathNameA(folder, longForm, MAX_PATH);
    if (length && length < MAX_PATH)
        memcpy(folder, longForm, length + 1);
}

int GetRelaunchBase(int elevated, char* base)
{
    base[0] = '\0';
    DWORD length = elevated ? GetSystemWindowsDirectoryA(base, MAX_PATH) : GetTempPathA(MAX_PATH, base);
    // A result of MAX_PATH or more means the text was cut (or did not fit).
    if (!length || length >= MAX_PATH || (elevated && (!AppendToPath(base, "Temp") || !AppendToPath(base, ""))))
        return 0;
    MakeLongForm(base);
    // Named without its separator, as the existence test and the system's
    // final paths name a folder.
    char folder[MAX_PATH];
    lstrcpyA(folder, base);
    size_t folderLength = strlen(folder);
    while (folderLength > 3 && folder[folderLength - 1] == '\\')
        folder[--folderLength] = '\0';
    if (!FolderExists(folder))
        return 0;
    // The system's temporary folder counts as where it resolves to (a
    // profile may keep it behind a link): what is made below it is checked
    // against that form.
    if (ResolveSystemFolder(folder, folder)) {
        lstrcpyA(base, folder);
        if (!AppendToPath(base, ""))
            return 0;
    }
    return 1;
}

int HoldRelaunchFolder(const char* folder, RelaunchHold* hold)
{
    memset(hold, 0, sizeof *hold);
    // Listing access without delete sharing: a rename of the folder, or of
    // a folder above it, needs delete access and now fails. No delete
    // access of its own: the copy's process opens the folder as its current
    // folder without delete sharing.
    HANDLE handle = HoldCheckedFolder(folder, 0);
    if (!handle)
        return 0;
    if (!GetHandleIdentity(handle, &hold->FolderIdentity)) {
        CloseHandle(handle);
        return 0;
    }
    hold->Folder = handle;
    return 1;
}

int RelaunchFolderStillHeld(const char* folder, const RelaunchHold* hold)
{
    FileIdentity now;
    return hold->Folder && GetPathIdentity(folder, &now) && SameIdentity(&now, &hold->FolderIdentity);
}

int HoldRelaunchCopy(const char* copyPath, const char* folder, RelaunchHold* hold)
{
    // Read sharing only: the copy can be neither written, replaced nor
    // renamed while held, and can still be started. Opened as a file, a
    // folder fails.
    HANDLE handle = OpenCheckedObject(copyPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, nullptr);
    if (!handle)
        return 0;
    if (!RelaunchFolderStillHeld(folder, hold)) {
        CloseHandle(handle);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return 0;
    }
    hold->Copy = handle;
    return 1;
}

void ReleaseRelaunchHold(RelaunchHold* hold)
{
    if (hold->Copy)
        CloseHandle(hold->Copy);
    if (hold->Folder)
        CloseHandle(hold->Folder);
    memset(hold, 0, sizeof *hold);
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

int BuildInstallFolderSecurity(RelaunchFolderSecurity* security)
{
    BYTE users[SECURITY_MAX_SID_SIZE];
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    InitializeSid(users, &nt, 2);
    *GetSidSubAuthority(users, 0) = SECURITY_BUILTIN_DOMAIN_RID;
    *GetSidSubAuthority(users, 1) = DOMAIN_ALIAS_RID_USERS;
    return BuildRelaunchFolderSecurity(users, security);
}

int NewInstallFolderNeedsProtection(int elevated, const char* folder, const char* const* programFiles, int count)
{
    if (!elevated)
        return 0;
    for (int i = 0; i < count; i++)
        if (programFiles[i][0] && IsAtOrBelowFolder(folder, programFiles[i]))
            return 0;
    return 1;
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
        return MakeCheckedFolder(folder, nullptr);
    BYTE user[SECURITY_MAX_SID_SIZE];
    RelaunchFolderSecurity security;
    if (!GetProcessUser(user) || !BuildRelaunchFolderSecurity(user, &security))
        return 0;
    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &security.descriptor;
    attributes.bInheritHandle = FALSE;
    return MakeCheckedFolder(folder, &attributes);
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

int CopyIntoRelaunchFolder(const char* ownPath, const char* folder, const RelaunchHold* hold, char* copyPath)
{
    if (!MakeRelaunchPath(ownPath, folder, copyPath))
        return 0;
    // The folder is new: a file already there was put there by someone else.
    return CopyToNewFile(ownPath, hold->Folder, copyPath);
}

// 1 while the names still lead to what hold holds: the folder and the copy.
static int RelaunchNamesStillHeld(const char* copyPath, const char* folder, const RelaunchHold* hold)
{
    FileIdentity held, named;
    return RelaunchFolderStillHeld(folder, hold) && hold->Copy && GetHandleIdentity(hold->Copy, &held)
           && GetPathIdentity(copyPath, &named) && SameIdentity(&held, &named);
}

// The start a run without administrator rights needs: the system asks for
// consent and starts the program itself, so it cannot be held back first.
static int StartThroughShell(const char* copyPath, const char* folder, const char* parameters, HANDLE* process)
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

int StartRelaunchCopy(const char* copyPath, const char* folder, const char* parameters, const RelaunchHold* hold,
                      HANDLE* process)
{
    char commandLine[2 * MAX_PATH + 64];
    if (snprintf(commandLine, sizeof commandLine, "\"%s\" %s", copyPath, parameters) >= (int)sizeof commandLine)
        return 0;
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    // Made suspended: the program its name led to runs only once the names
    // are seen to lead still to what is held.
    if (CreateProcessA(copyPath, commandLine, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, folder, &startup,
                       &started)) {
        if (!RelaunchNamesStillHeld(copyPath, folder, hold)) {
            TerminateProcess(started.hProcess, 1);
            CloseHandle(started.hThread);
            CloseHandle(started.hProcess);
            SetLastError(ERROR_CANT_ACCESS_FILE);
            return 0;
        }
        ResumeThread(started.hThread);
        CloseHandle(started.hThread);
        if (process)
            *process = started.hProcess;
        else
            CloseHandle(started.hProcess);
        return 1;
    }
    if (GetLastError() != ERROR_ELEVATION_REQUIRED)
        return 0;
    if (!RelaunchNamesStillHeld(copyPath, folder, hold)) {
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return 0;
    }
    return StartThroughShell(copyPath, folder, parameters, process);
}

// One folder of ours left by an earlier run. The folder is held open for
// listing without delete sharing while its files go, so that it cannot be
// swapped for a link to somewhere else in between, and goes itself through
// that handle once empty. A folder whose program still runs (its current
// folder there) cannot be held so, and stays.
static void RemoveOldRelaunchFolder(const char* folder, const char* programName)
{
    HANDLE held = HoldCheckedFolder(folder, 1);
    if (!held)
        return;
    char program[MAX_PATH];
    char aside[MAX_PATH];
    // A program that still runs cannot be deleted, and keeps its folder.
    if (JoinRelaunchPath(folder, programName, program)) {
        DeleteCheckedObject(program, HeldFile);
        if (snprintf(aside, sizeof aside, "%s%s", program, RelaunchAsideSuffix) < (int)sizeof aside)
            DeleteCheckedObject(aside, HeldFile);
    }
    // A folder that still holds anything stays.
    DeleteHeldObject(held);
    CloseHandle(held);
}

// A walk's visit of one entry of the temporary folder: a plain folder with
// a name of ours goes as an old relaunch folder.
static int VisitOldRelaunchFolder(const HeldFolderEntry* entry, void* programName)
{
    const DWORD folderOnly = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if ((entry->Attributes & folderOnly) == FILE_ATTRIBUTE_DIRECTORY && IsRelaunchFolderName(entry->Name))
        RemoveOldRelaunchFolder(entry->Path, (const char*)programName);
    return 1;
}

void RemoveOldRelaunchFolders(const char* tempFolder, const char* programName)
{
    WalkHeldFolder(tempFolder, 0, VisitOldRelaunchFolder, (void*)programName);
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
    // A result of MAX_PATH or more means the text was cut (or did not fit).
    if (!ownLength || ownLength >= MAX_PATH || !GetRelaunchBase(IsProcessElevated(), tempFolder))
        return 0;
    MakeLongForm(ownPath);
    return 1;
}

void DiscardRelaunchFolder(const char* folder, const char* copyPath, RelaunchHold* hold)
{
    // Whatever lies in the folder now was not started; it goes with it, but
    // only from the folder this run made: a folder swapped in under its name
    // may lead anywhere.
    int ours = RelaunchFolderStillHeld(folder, hold);
    if (hold->Copy) {
        CloseHandle(hold->Copy);
        hold->Copy = nullptr;
    }
    if (ours && copyPath[0])
        DeleteCheckedObject(copyPath, HeldFileEvenReadOnly);
    ReleaseRelaunchHold(hold);
    if (ours)
        DeleteCheckedObject(folder, HeldFolder);
}

void ScheduleRelaunchRemoval()
{
    char ownPath[MAX_PATH];
    char tempFolder[MAX_PATH];
    char folder[MAX_PATH];
    // Only the system's temporary folder keeps a folder of ours as it was
    // until the restart; the user's may by then hold a link of that name.
    if (!IsProcessElevated() || !GetRelaunchPlaces(ownPath, tempFolder)
        || !RelaunchFolderOf(ownPath, tempFolder, folder))
        return;
    // The file first: a folder is only removed once it is empty. These act
    // on names at boot, which no handle can cover; the folder is one of
    // ours in the system's temporary folder, where no ordinary user can
    // rename it or put a link in its place.
    ScheduleDeleteAtRestart(ownPath);
    ScheduleDeleteAtRestart(folder);
}
