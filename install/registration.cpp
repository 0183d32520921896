#include "install/registration.h"

#include <windows.h>
#include <shlwapi.h>
#include <stdio.h>
#include <string.h>

#include "archive/payload.h"
#include "foundation/general.h"
#include "foundation/path_form.h"
#include "foundation/run_log.h"
#include "install/product_files.h"
#include "scrambled_names.h"
#include "shell/product_version.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"

#define DOCUMENT_EXTENSION ".Gallery"
#define DOCUMENT_PROGID "Lumivane.Gallery"
#define UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane"

// Quoted so that a document path with spaces reaches the program whole.
#define DOCUMENT_ARGUMENT " \"%1\""

// The uninstaller's switch for a run without a person.
#define QUIET_ARGUMENT " /S"

static char InstallPathBuffer[MAX_PATH];

const char* InstallPath(const char* relative)
{
    size_t folderLength = strnlen(WizardState.InstallFolder, sizeof WizardState.InstallFolder);
    size_t relativeLength = relative ? strlen(relative) : 0;
    if (folderLength + relativeLength + 1 > sizeof InstallPathBuffer) {
        InstallPathBuffer[0] = '\0';
        return InstallPathBuffer;
    }
    memcpy(InstallPathBuffer, WizardState.InstallFolder, folderLength);
    if (relativeLength)
        memcpy(InstallPathBuffer + folderLength, relative, relativeLength);
    InstallPathBuffer[folderLength + relativeLength] = '\0';
    return InstallPathBuffer;
}

static const char* RootName(HKEY root)
{
    return root == HKEY_CLASSES_ROOT ? "HKCR" : root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU";
}

// Creates (or opens) root\key, sets one value of type from data and closes
// the key again. The registry's answer: ERROR_SUCCESS or the failure.
static LONG SetRegistryValue(HKEY root, const char* key, const char* valueName, DWORD type, const BYTE* data,
                             DWORD size)
{
    HKEY handle = NULL;
    LONG result = RegCreateKeyExA(root, key, 0, (LPSTR) "", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                                  &handle, NULL);
    if (result == ERROR_SUCCESS) {
        result = RegSetValueExA(handle, valueName, 0, type, data, size);
        RegCloseKey(handle);
    }
    return result;
}

static void LogRegistryFailure(HKEY root, const char* key, const char* valueName, LONG result)
{
    char where[2 * MAX_PATH];
    snprintf(where, sizeof where, "registry value %s\\%s\\%s", RootName(root), key, valueName);
    LogFailure(where, (DWORD)result);
}

// Sets one REG_SZ value with its terminator counted. Failures are passed
// over (and logged).
static void WriteRegistryText(HKEY root, const char* key, const char* valueName, const char* text)
{
    LONG result = SetRegistryValue(root, key, valueName, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
    if (result == ERROR_SUCCESS)
        LogLine("Registry value written: %s\\%s\\%s = %s", RootName(root), key, valueName, text);
    else
        LogRegistryFailure(root, key, valueName, result);
}

// Logs every value below root\key, subkeys included, before the key goes.
static void LogValuesRemoved(HKEY root, const char* key)
{
    HKEY handle = NULL;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return;
    char name[MAX_PATH];
    for (DWORD index = 0;; index++) {
        DWORD length = sizeof name;
        if (RegEnumValueA(handle, index, name, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        LogLine("Registry value removed: %s\\%s\\%s", RootName(root), key, name);
    }
    for (DWORD index = 0;; index++) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(handle, index, name, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        char subkey[2 * MAX_PATH];
        if (snprintf(subkey, sizeof subkey, "%s\\%s", key, name) < (int)sizeof subkey)
            LogValuesRemoved(root, subkey);
    }
    RegCloseKey(handle);
}

// Sets one REG_DWORD value, as WriteRegistryText does.
static void WriteRegistryNumber(HKEY root, const char* key, const char* valueName, DWORD number)
{
    LONG result = SetRegistryValue(root, key, valueName, REG_DWORD, (const BYTE*)&number, sizeof number);
    if (result == ERROR_SUCCESS)
        LogLine("Registry value written: %s\\%s\\%s = %lu", RootName(root), key, valueName, number);
    else
        LogRegistryFailure(root, key, valueName, result);
}

int QuoteCommand(char* command, size_t size, const char* program, const char* arguments)
{
    size_t programLength = strlen(program);
    size_t argumentsLength = arguments ? strlen(arguments) : 0;
    // Two quotes, the arguments and the terminator.
    if (programLength + argumentsLength + 3 > size)
        return 0;
    command[0] = '"';
    memcpy(command + 1, program, programLength);
    command[programLength + 1] = '"';
    if (argumentsLength)
        memcpy(command + programLength + 2, arguments, argumentsLength);
    command[programLength + argumentsLength + 2] = '\0';
    return 1;
}

DWORD EstimatedSizeKilobytes(unsigned long long bytes)
{
    unsigned long long kilobytes = bytes / 1024 + (bytes % 1024 != 0);
    return kilobytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)kilobytes;
}

static void DeleteRegistryKey(HKEY root, const char* key)
{
    if (RunLogIsOpen())
        LogValuesRemoved(root, key);
    SHDeleteKeyA(root, key);
}

// A path in the install folder, or nothing when it does not fit: an entry
// naming a cut path would be worse than no entry.
static void WriteInstallPath(HKEY root, const char* key, const char* valueName, const char* relative)
{
    const char* path = InstallPath(relative);
    if (path[0])
        WriteRegistryText(root, key, valueName, path);
}

int QuoteInstallPath(const char* relative, char* quoted)
{
    quoted[0] = '\0';
    const char* path = InstallPath(relative);
    return path[0] && QuoteCommand(quoted, MAX_PATH, path, nullptr);
}

// A command's program path stands in quotes: unquoted, the system would try
// "C:\Program.exe", "C:\Program Files\Corvexa\Lumivane\Lumivane.exe" and so on
// before the program, and run whatever someone put there.
static void WriteQuotedInstallPath(HKEY root, const char* key, const char* valueName, const char* relative)
{
    char quoted[MAX_PATH];
    if (QuoteInstallPath(relative, quoted))
        WriteRegistryText(root, key, valueName, quoted);
}

static void WriteDocumentCommand(const char* key, const char* program)
{
    char command[MAX_PATH + sizeof DOCUMENT_ARGUMENT];
    if (!QuoteInstallPath(program, command))
        return;
    strcat(command, DOCUMENT_ARGUMENT);
    WriteRegistryText(HKEY_CLASSES_ROOT, key, "", command);
}

// The install folder without its trailing backslash, as the product key and
// InstallLocation keep it.
static void CopyFolderWithoutBackslash(char* folder)
{
    size_t length = strnlen(WizardState.InstallFolder, MAX_PATH - 1);
    memcpy(folder, WizardState.InstallFolder, length);
    if (length && folder[length - 1] == '\\')
        length--;
    folder[length] = '\0';
}

// What the list of installed programs shows and runs besides the name and
// the uninstall command: icon, version, maker, place, size, the quiet
// removal, and that the entry offers no change or repair of its own (a
// repair is the setup's).
static void WriteUninstallDetails(const char* folder)
{
    WriteInstallPath(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "DisplayIcon", PRODUCT_VIEWER_PROGRAM);
    WriteRegistryText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "DisplayVersion", LUMIVANE_FILE_VERSION_TEXT);
    WriteRegistryText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "Publisher", LUMIVANE_COMPANY_NAME);
    WriteRegistryText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "InstallLocation", folder);
    unsigned long long payloadBytes = 0;
    if (MeasurePayload(gcPayloadResource, &payloadBytes))
        WriteRegistryNumber(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "EstimatedSize",
                            EstimatedSizeKilobytes(payloadBytes));
    WriteRegistryNumber(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "NoModify", 1);
    WriteRegistryNumber(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "NoRepair", 1);
    // The quiet command is the uninstall command with its switch: present
    // exactly when UninstallString is, so a tool never finds only one of them.
    char quiet[MAX_PATH + sizeof QUIET_ARGUMENT];
    if (QuoteInstallPath(PRODUCT_UNINSTALLER, quiet)) {
        strcat(quiet, QUIET_ARGUMENT);
        WriteRegistryText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "QuietUninstallString", quiet);
    }
    WriteRegistryText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "URLInfoAbout", ProgramTexts.WebSiteAddress);
    SYSTEMTIME today;
    GetLocalTime(&today);
    char date[gcInstallDateSize];
    FormatInstallDate(&today, date);
    WriteRegistryText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "InstallDate", date);
}

void FormatInstallDate(const SYSTEMTIME* date, char* text)
{
    snprintf(text, gcInstallDateSize, "%04u%02u%02u", date->wYear % 10000u, date->wMonth % 100u, date->wDay % 100u);
}

void RegisterProduct()
{
    if (ProgramMode != SetupMode)
        return;

    WriteRegistryText(HKEY_CLASSES_ROOT, DOCUMENT_EXTENSION, "", DOCUMENT_PROGID);
    WriteRegistryText(HKEY_CLASSES_ROOT, DOCUMENT_PROGID, "", "Lumivane Gallery");
    WriteInstallPath(HKEY_CLASSES_ROOT, DOCUMENT_PROGID "\\DefaultIcon", "", PRODUCT_DOCUMENT_ICON);
    WriteDocumentCommand(DOCUMENT_PROGID "\\Shell\\Open\\Command", PRODUCT_VIEWER_PROGRAM);
    WriteDocumentCommand(DOCUMENT_PROGID "\\Shell\\Edit\\Command", PRODUCT_BUILDER_PROGRAM);
    WriteRegistryText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "DisplayName", "Lumivane");
    WriteQuotedInstallPath(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "UninstallString", PRODUCT_UNINSTALLER);

    // The product key keeps the folder without its trailing backslash;
    // ReadInstallFolder puts it back.
    char folder[MAX_PATH];
    CopyFolderWithoutBackslash(folder);
    WriteUninstallDetails(folder);
    WriteRegistryText(HKEY_LOCAL_MACHINE, Unscramble(ProductKeyPath), Unscramble(InstallFolderValue),
                      folder);
    // What the next setup compares its own version with.
    WriteRegistryText(HKEY_LOCAL_MACHINE, Unscramble(ProductKeyPath), "Version", LUMIVANE_FILE_VERSION_TEXT);
}

// The maker's key, the product key's parent, goes once the product's was
// all it held; another product or value of the maker's keeps it.
static void RemoveEmptyMakerKey()
{
    char maker[MAX_PATH];
    lstrcpynA(maker, Unscramble(ProductKeyPath), MAX_PATH);
    char* last = strrchr(maker, '\\');
    if (!last)
        return;
    *last = '\0';
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, maker, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD subkeys = 1;
    DWORD values = 1;
    LONG asked = RegQueryInfoKeyA(key, NULL, NULL, NULL, &subkeys, NULL, NULL, &values, NULL, NULL, NULL, NULL);
    RegCloseKey(key);
    if (asked == ERROR_SUCCESS && subkeys == 0 && values == 0
        && RegDeleteKeyA(HKEY_LOCAL_MACHINE, maker) == ERROR_SUCCESS)
        LogLine("Registry key removed: %s\\%s", RootName(HKEY_LOCAL_MACHINE), maker);
}

void UnregisterProduct()
{
    DeleteRegistryKey(HKEY_CLASSES_ROOT, DOCUMENT_EXTENSION);
    DeleteRegistryKey(HKEY_CLASSES_ROOT, DOCUMENT_PROGID);
    DeleteRegistryKey(HKEY_LOCAL_MACHINE, UNINSTALL_KEY);
    DeleteRegistryKey(HKEY_LOCAL_MACHINE, Unscramble(ProductKeyPath));
    RemoveEmptyMakerKey();
}

// The stored value into folder (MAX_PATH bytes) as a terminated text that
// leaves room for the backslash; 0 for anything else. The registry does not
// promise a terminator when a value was stored without one.
static int QueryInstallFolderValue(HKEY key, char* folder)
{
    char data[MAX_PATH];
    DWORD type = REG_NONE;
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, Unscramble(InstallFolderValue), NULL, &type, (BYTE*)data, &size)
        != ERROR_SUCCESS)
        return 0;
    if (type != REG_SZ || size > sizeof data)
        return 0;
    size_t length = strnlen(data, size);
    // Text, a backslash and the terminator.
    if (length + 2 > MAX_PATH)
        return 0;
    memcpy(folder, data, length);
    folder[length] = '\0';
    return 1;
}

int ReadInstallFolder()
{
    char* folder = WizardState.InstallFolder;
    folder[0] = '\0';

    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Unscramble(ProductKeyPath), 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return 0;
    int found = QueryInstallFolderValue(key, folder);
    RegCloseKey(key);
    if (!found)
        return 0;

    // The stored text may be from an older setup, or edited: the run works
    // with its comparable form, which a later uninstall compares its own
    // path with. A text that names no folder stays as it is, for the
    // removal's own checks to refuse.
    char form[MAX_PATH];
    if (folder[0] && MakeComparableFolder(folder, form) && strlen(form) + 2 <= MAX_PATH)
        memcpy(folder, form, strlen(form) + 1);
    size_t length = strlen(folder);
    if (length) {
        folder[length] = '\\';
        folder[length + 1] = '\0';
    }
    return 1;
}

int ParseProductVersion(const char* text, WORD parts[4])
{
    WORD read[4] = {0, 0, 0, 0};
    int count = 0;
    const char* at = text;
    for (;;) {
        if (count == 4 || *at < '0' || *at > '9')
            return 0;
        unsigned long number = 0;
        while (*at >= '0' && *at <= '9') {
            number = number * 10 + (unsigned long)(*at++ - '0');
            if (number > 65535)
                return 0;
        }
        read[count++] = (WORD)number;
        if (!*at)
            break;
        if (*at++ != '.')
            return 0;
    }
    memcpy(parts, read, sizeof read);
    return 1;
}

InstalledVersionKind CompareInstalledVersion(const char* installed, const WORD ours[4])
{
    WORD parts[4];
    if (!installed || !ParseProductVersion(installed, parts))
        return InstalledVersionUnknown;
    for (int at = 0; at < 4; at++) {
        if (parts[at] != ours[at])
            return parts[at] < ours[at] ? InstalledVersionOlder : InstalledVersionNewer;
    }
    return InstalledVersionSame;
}

InstalledVersionKind ReadInstalledVersion(char* text, int size)
{
    static const WORD ours[4] = {LUMIVANE_VERSION_MAJOR, LUMIVANE_VERSION_MINOR, LUMIVANE_VERSION_PATCH,
                                 LUMIVANE_VERSION_BUILD};
    text[0] = '\0';
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Unscramble(ProductKeyPath), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return InstalledVersionUnknown;
    char data[64];
    DWORD type = REG_NONE;
    DWORD dataSize = sizeof data - 1;
    LONG result = RegQueryValueExA(key, "Version", NULL, &type, (BYTE*)data, &dataSize);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return InstalledVersionUnknown;
    // The registry does not promise a terminator.
    data[dataSize < sizeof data ? dataSize : sizeof data - 1] = '\0';
    lstrcpynA(text, data, size);
    return CompareInstalledVersion(data, ours);
}
