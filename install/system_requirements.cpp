#include "install/system_requirements.h"

#include <dxdiag.h>
#include <stdio.h>
#include <string.h>

#include "archive/payload.h"
#include "foundation/general.h"
#include "foundation/platform.h"
#include "foundation/run_log.h"
#include "install/system_library.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "shell/run_options.h"

// Defined here rather than taken from dxguid, which not every toolchain
// carries with these two in it.
static const CLSID DxDiagProviderClass = {
    0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};
static const IID DxDiagProviderInterface = {
    0x9C6B4CB0, 0x23F8, 0x49CC, {0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2}};

// The sentence DetectDirectX returns; the longest is the format with a full
// 9-character version text in it.
static char DirectXStatusBuffer[96];

static const DirectXSourceCalls DefaultDirectXSources = {QueryDxDiagVersion, ReadFileVersion};
DirectXSourceCalls DirectXSources = DefaultDirectXSources;

void ResetDirectXSources()
{
    DirectXSources = DefaultDirectXSources;
}

// ---------------------------------------------------------------------------
// Version number and text

static char LowerAsciiLetter(char letter)
{
    if (letter >= 'A' && letter <= 'Z')
        return (char)(letter - 'A' + 'a');
    return letter;
}

DWORD DirectXVersionNumber(DWORD major, DWORD minor, char letter)
{
    char lower = LowerAsciiLetter(letter);
    DWORD index = (lower >= 'a' && lower <= 'z') ? (DWORD)(lower - 'a' + 1) : 0;
    return major * 65536u + minor * 256u + index;
}

void FormatDirectXVersion(DWORD major, DWORD minor, char letter, char* text, int size)
{
    if (!text || size <= 0)
        return;
    char lower = LowerAsciiLetter(letter);
    if (lower == ' ' || lower == '\0')
        snprintf(text, (size_t)size, "%d.%d", (int)major, (int)minor);
    else
        snprintf(text, (size_t)size, "%d.%d%c", (int)major, (int)minor, lower);
    // Not every C runtime's snprintf ends a cut text.
    text[size - 1] = '\0';
}

const char* DetectDirectX()
{
    char versionText[gcDirectXTextSize];
    ReadDirectXVersion(&WizardState.DirectXVersion, versionText, sizeof versionText);
    if (WizardState.DirectXVersion > 0)
        snprintf(DirectXStatusBuffer, sizeof DirectXStatusBuffer, ProgramTexts.DirectXInstalledFormat,
                 versionText);
    else
        snprintf(DirectXStatusBuffer, sizeof DirectXStatusBuffer, "%s", ProgramTexts.DirectXMissing);
    DirectXStatusBuffer[sizeof DirectXStatusBuffer - 1] = '\0';
    WizardState.DirectXStatusText = DirectXStatusBuffer;
    return DirectXStatusBuffer;
}

void ReadDirectXVersion(DWORD* number, char* text, int textSize)
{
    if (text && textSize > 0)
        text[0] = '\0';
    if (number)
        *number = 0;

    DWORD major = 0;
    DWORD minor = 0;
    char letter = ' ';
    if (!DirectXSources.QueryProvider(&major, &minor, &letter))
        InferVersionFromFiles(&major, &minor, &letter);

    letter = LowerAsciiLetter(letter);
    if (number)
        *number = DirectXVersionNumber(major, minor, letter);
    FormatDirectXVersion(major, minor, letter, text, textSize);
}

static int LoadVersionLibrary();

// ---------------------------------------------------------------------------
// The DxDiag provider

int TakeDxDiagNumber(const VARIANT* value, DWORD* number)
{
    if (!value || value->vt != VT_UI4)
        return 0;
    *number = value->ulVal;
    return 1;
}

int TakeDxDiagLetter(const VARIANT* value, char* letter)
{
    if (!value || value->vt != VT_BSTR || !value->bstrVal)
        return 0;
    // Only the first character is the letter; converting just that one keeps
    // a long or odd text from ever mattering.
    char ansi[gcDirectXTextSize] = {};
    int length = value->bstrVal[0] ? 1 : 0;
    if (length)
        WideCharToMultiByte(CP_ACP, 0, value->bstrVal, length, ansi, sizeof ansi - 1, NULL, NULL);
    *letter = ansi[0];
    return 1;
}

static int GetDxDiagNumber(IDxDiagContainer* container, const wchar_t* name, DWORD* number)
{
    VARIANT value;
    VariantInit(&value);
    int taken = SUCCEEDED(container->GetProp(name, &value)) && TakeDxDiagNumber(&value, number);
    VariantClear(&value);
    return taken;
}

static int GetDxDiagLetter(IDxDiagContainer* container, const wchar_t* name, char* letter)
{
    VARIANT value;
    VariantInit(&value);
    int taken = SUCCEEDED(container->GetProp(name, &value)) && TakeDxDiagLetter(&value, letter);
    VariantClear(&value);
    return taken;
}

// Everything between creating the provider and releasing it; the containers
// it obtains are handed back so that the caller releases them on every path.
static int AskDxDiagProvider(IDxDiagProvider* provider, IDxDiagContainer** root,
                             IDxDiagContainer** systemInfo, DWORD* major, DWORD* minor, char* letter)
{
    DXDIAG_INIT_PARAMS params = {};
    params.dwSize = sizeof params;
    params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    params.bAllowWHQLChecks = FALSE;
    params.pReserved = NULL;
    if (FAILED(provider->Initialize(&params)))
        return 0;
    if (FAILED(provider->GetRootContainer(root)) || !*root)
        return 0;
    if (FAILED((*root)->GetChildContainer(L"DxDiag_SystemInfo", systemInfo)) || !*systemInfo)
        return 0;
    return GetDxDiagNumber(*systemInfo, L"dwDirectXVersionMajor", major)
        && GetDxDiagNumber(*systemInfo, L"dwDirectXVersionMinor", minor)
        && GetDxDiagLetter(*systemInfo, L"szDirectXVersionLetter", letter);
}

int QueryDxDiagVersion(DWORD* major, DWORD* minor, char* letter)
{
    // The provider's DLL needs version.dll, and the system looks for a
    // dependency beside the program before the system folder. With our copy
    // from the system folder already loaded, that copy is the one it gets.
    LoadVersionLibrary();

    // Start-up has usually initialised COM already; S_FALSE then still needs
    // its CoUninitialize.
    HRESULT comStarted = CoInitialize(NULL);

    IDxDiagProvider* provider = NULL;
    IDxDiagContainer* root = NULL;
    IDxDiagContainer* systemInfo = NULL;
    DWORD foundMajor = 0;
    DWORD foundMinor = 0;
    char foundLetter = ' ';
    int answered = 0;
    if (SUCCEEDED(CoCreateInstance(DxDiagProviderClass, NULL, CLSCTX_INPROC_SERVER,
                                   DxDiagProviderInterface, (void**)&provider))
        && provider)
        answered = AskDxDiagProvider(provider, &root, &systemInfo, &foundMajor, &foundMinor,
                                     &foundLetter);

    if (systemInfo)
        systemInfo->Release();
    if (root)
        root->Release();
    if (provider)
        provider->Release();
    if (SUCCEEDED(comStarted))
        CoUninitialize();

    if (!answered)
        return 0;
    *major = foundMajor;
    *minor = foundMinor;
    *letter = foundLetter;
    return 1;
}

// ---------------------------------------------------------------------------
// Inference from the system's files

static constexpr ULONGLONG FileVersion(DWORD a, DWORD b, DWORD c, DWORD d)
{
    return ((ULONGLONG)((a << 16) | b) << 32) | (ULONGLONG)((c << 16) | d);
}

enum ThresholdKind {
    AtLeast,              // Threshold
    AtLeastForMajorPart,  // Threshold when the file's major part is 4,
                          // ThresholdMajor5 when it is 5, no match otherwise
    AnyVersion            // any readable version
};

struct DirectXFileRow {
    const char* FileName;
    ThresholdKind Kind;
    ULONGLONG Threshold;
    ULONGLONG ThresholdMajor5;
    DWORD Major;
    DWORD Minor;
    char Letter;
};

// Releases in order: every row is tried and the last one that matches wins,
// so a later release is never hidden by an earlier file that is newer still.
static const DirectXFileRow DirectXFileRows[] = {
    {"ddraw.dll", AtLeast, FileVersion(4, 2, 0, 95), 0, 1, 0, ' '},
    {"ddraw.dll", AtLeast, FileVersion(4, 3, 0, 1096), 0, 2, 0, ' '},
    {"ddraw.dll", AtLeast, FileVersion(4, 4, 0, 68), 0, 3, 0, ' '},
    {"d3drg8x.dll", AtLeast, FileVersion(4, 4, 0, 70), 0, 3, 0, 'a'},
    {"ddraw.dll", AtLeast, FileVersion(4, 5, 0, 155), 0, 5, 0, ' '},
    {"ddraw.dll", AtLeast, FileVersion(4, 6, 0, 318), 0, 6, 0, ' '},
    {"ddraw.dll", AtLeast, FileVersion(4, 6, 0, 436), 0, 6, 1, ' '},
    {"dplayx.dll", AtLeast, FileVersion(4, 6, 3, 518), 0, 6, 1, 'a'},
    {"ddraw.dll", AtLeast, FileVersion(4, 7, 0, 700), 0, 7, 0, ' '},
    {"dinput.dll", AtLeast, FileVersion(4, 7, 0, 716), 0, 7, 0, 'a'},
    {"ddraw.dll", AtLeastForMajorPart, FileVersion(4, 8, 0, 400), FileVersion(5, 1, 2258, 400), 8, 0, ' '},
    {"d3d8.dll", AtLeastForMajorPart, FileVersion(4, 8, 1, 881), FileVersion(5, 1, 2600, 881), 8, 1, ' '},
    {"d3d8.dll", AtLeastForMajorPart, FileVersion(4, 8, 1, 901), FileVersion(5, 1, 2600, 901), 8, 1, 'a'},
    {"mpg2splt.ax", AtLeast, FileVersion(6, 3, 1, 885), 0, 8, 1, 'b'},
    {"dpnet.dll", AtLeastForMajorPart, FileVersion(4, 9, 0, 134), FileVersion(5, 2, 3677, 134), 8, 2, ' '},
    {"d3d9.dll", AnyVersion, 0, 0, 9, 0, ' '},
};

int CompareFileVersions(ULONGLONG a, ULONGLONG b)
{
    DWORD highA = (DWORD)(a >> 32);
    DWORD highB = (DWORD)(b >> 32);
    if (highA != highB)
        return highA < highB ? -1 : 1;
    DWORD lowA = (DWORD)a;
    DWORD lowB = (DWORD)b;
    if (lowA != lowB)
        return lowA < lowB ? -1 : 1;
    return 0;
}

static int RowMatches(const DirectXFileRow* row, ULONGLONG version)
{
    switch (row->Kind) {
    case AtLeast:
        return CompareFileVersions(version, row->Threshold) >= 0;
    case AtLeastForMajorPart: {
        // The 5.x numbering of these files came with a later Windows line;
        // a 4.x threshold says nothing about a 5.x file, nor either about 6.x.
        DWORD majorPart = (DWORD)(version >> 48);
        if (majorPart == 4)
            return CompareFileVersions(version, row->Threshold) >= 0;
        if (majorPart == 5)
            return CompareFileVersions(version, row->ThresholdMajor5) >= 0;
        return 0;
    }
    case AnyVersion:
        return 1;
    }
    return 0;
}

void InferVersionFromFiles(DWORD* major, DWORD* minor, char* letter)
{
    *major = 0;
    *minor = 0;
    *letter = ' ';

    for (const DirectXFileRow& row : DirectXFileRows) {
        char path[MAX_PATH];
        ULONGLONG version = 0;
        if (!SystemFilePath(row.FileName, path))
            continue;
        if (FAILED(DirectXSources.ReadFileVersion(path, &version)))
            continue;
        if (!RowMatches(&row, version))
            continue;
        *major = row.Major;
        *minor = row.Minor;
        *letter = row.Letter;
    }
}

// ---------------------------------------------------------------------------
// File versions through version.dll, loaded from the system folder only

typedef DWORD(WINAPI* GetFileVersionInfoSizeProc)(LPCSTR path, LPDWORD handle);
typedef BOOL(WINAPI* GetFileVersionInfoProc)(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
typedef BOOL(WINAPI* VerQueryValueProc)(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT size);

// Loaded on first use and kept for the run.
static struct {
    HMODULE Module;
    GetFileVersionInfoSizeProc GetSize;
    GetFileVersionInfoProc GetInfo;
    VerQueryValueProc QueryValue;
} VersionLibrary;

static int LoadVersionLibrary()
{
    if (VersionLibrary.Module)
        return 1;
    HMODULE module = LoadSystemLibrary("version.dll");
    if (!module)
        return 0;
    VersionLibrary.GetSize = (GetFileVersionInfoSizeProc)GetProcAddress(module, "GetFileVersionInfoSizeA");
    VersionLibrary.GetInfo = (GetFileVersionInfoProc)GetProcAddress(module, "GetFileVersionInfoA");
    VersionLibrary.QueryValue = (VerQueryValueProc)GetProcAddress(module, "VerQueryValueA");
    if (!VersionLibrary.GetSize || !VersionLibrary.GetInfo || !VersionLibrary.QueryValue) {
        FreeLibrary(module);
        return 0;
    }
    VersionLibrary.Module = module;
    return 1;
}

HRESULT ReadFileVersion(const char* path, ULONGLONG* version)
{
    if (!path || !version)
        return E_INVALIDARG;
    if (!LoadVersionLibrary())
        return E_FAIL;

    DWORD unused = 0;
    DWORD size = VersionLibrary.GetSize(path, &unused);
    if (size == 0 || size > 0x7FFFFFFF)
        return E_FAIL;
    void* block = AllocMemoryBlock((int)size, 0);
    if (!block)
        return E_OUTOFMEMORY;

    HRESULT result = E_FAIL;
    VS_FIXEDFILEINFO* info = NULL;
    UINT infoSize = 0;
    if (VersionLibrary.GetInfo(path, 0, size, block)
        && VersionLibrary.QueryValue(block, "\\", (LPVOID*)&info, &infoSize) && info
        && infoSize >= sizeof(VS_FIXEDFILEINFO)) {
        *version = ((ULONGLONG)info->dwFileVersionMS << 32) | info->dwFileVersionLS;
        result = S_OK;
    }
    FreeMemoryBlock(block);
    return result;
}

// ---------------------------------------------------------------------------
// Free space

unsigned long long RequiredFreeKilobytes(unsigned long long payloadBytes)
{
    unsigned long long kilobytes = payloadBytes / 1024 + (payloadBytes % 1024 ? 1 : 0);
    return kilobytes > gcRequiredFreeKilobytes ? kilobytes : (unsigned long long)gcRequiredFreeKilobytes;
}

BOOL DriveHasRoom(DWORD sectorsPerCluster, DWORD bytesPerSector, DWORD freeClusters,
                  unsigned long long needKilobytes)
{
    // In floating point: the product of the three counts overflows 32 bits
    // on any drive of 4 GB or more. The need is whole, so comparing before
    // truncation gives the same answer as after it.
    double freeKilobytes =
        (double)sectorsPerCluster * (double)bytesPerSector * (double)freeClusters / 1024.0;
    return freeKilobytes >= (double)needKilobytes;
}

BOOL CheckFreeSpace(HWND owner, const char* folder)
{
    // Anything else (a network path, an empty or relative path) would make a
    // root that is no drive, or worse the current drive.
    if (!folder || !((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'))
        || folder[1] != ':') {
        LogLine("Failure: the free space of %s cannot be determined: it is on no drive", folder ? folder : "");
        NoteRunFailure(ExitNoSpace);
        return FALSE;
    }
    char root[4] = {folder[0], ':', '\\', '\0'};

    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    if (!Platform.GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                    &totalClusters)) {
        LogFailure("the free space of the install folder's drive cannot be determined", GetLastError());
        NoteRunFailure(ExitNoSpace);
        return FALSE;
    }

    // A payload that cannot be measured (it would fail its digest check
    // later) needs the floor alone.
    unsigned long long payloadBytes = 0;
    if (!PayloadExpandedLength(sectorsPerCluster * bytesPerSector, &payloadBytes))
        payloadBytes = 0;
    unsigned long long needKilobytes = RequiredFreeKilobytes(payloadBytes);
    // Whole kilobytes, cut rather than rounded, so that a drive short of
    // the need never reads as having it.
    LogLine("Free space on %s: %llu KB; needed: %llu KB", root,
            (unsigned long long)((double)sectorsPerCluster * (double)bytesPerSector * (double)freeClusters / 1024.0),
            needKilobytes);
    if (DriveHasRoom(sectorsPerCluster, bytesPerSector, freeClusters, needKilobytes))
        return TRUE;

    NoteRunFailure(ExitNoSpace);
    ShowMessageBox(owner, ProgramTexts.InsufficientSpace, WizardState.ProgramCaption, MB_ICONERROR | MB_OK);
    return FALSE;
}
