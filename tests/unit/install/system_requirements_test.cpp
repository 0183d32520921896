// DirectX detection and the free-space test. Detection runs against a
// played machine (the provider's answer and the versions of the files in the
// system folder) through DirectXSources; the real provider, version.dll and
// the prefix's system files are read once each to show the real paths hold
// together. The free-space figures come from the GetDiskFreeSpaceA seam.
#include "install/system_requirements.h"
#include "install/system_library.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "foundation/platform.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"

namespace {

// Packs a four-part file version into 64 bits: a.b in the high half and c.d in the low, 16 bits
// each. For example, V(4, 7, 0, 700) gives 0x0004000700000000 | 0x2BC. The played files, the file
// table and CompareFileVersions all use this layout. A part above 0xFFFF would spill into its
// neighbour.
constexpr ULONGLONG V(DWORD a, DWORD b, DWORD c, DWORD d)
{
    return ((ULONGLONG)((a << 16) | b) << 32) | (ULONGLONG)((c << 16) | d);
}

// Builds the string from the length GetSystemDirectoryA reports, so the folder has no trailing
// backslash. Callers add the separator themselves.
std::string SystemFolder()
{
    char folder[MAX_PATH];
    UINT length = GetSystemDirectoryA(folder, sizeof folder);
    return std::string(folder, length);
}

// ---------------------------------------------------------------------------
// The played machine

struct PlayedFile {
    // Matched exactly, including case, against the part of the requested path that follows the
    // system folder and its backslash.
    const char* name;
    ULONGLONG version;
};

// Starts with no provider answer and no files. SetUp rebuilds it for each test, so nothing carries
// over between tests.
struct PlayedMachine {
    bool providerAnswers = false;
    DWORD major = 0;
    DWORD minor = 0;
    char letter = ' ';
    std::vector<PlayedFile> files;
    // Collects every path the code under test asks to read outside the system folder; TearDown
    // expects this list to be empty.
    std::vector<std::string> pathsOutsideSystemFolder;
};

// Global, because the DirectXSources seams take free functions with no context argument, so the
// played answers can only be reached this way.
PlayedMachine Machine;

// With no answer it returns 0 and leaves all three outputs untouched; otherwise it writes major,
// minor and letter and returns 1.
int PlayedProvider(DWORD* major, DWORD* minor, char* letter)
{
    if (!Machine.providerAnswers)
        return 0;
    *major = Machine.major;
    *minor = Machine.minor;
    *letter = Machine.letter;
    return 1;
}

// The prefix check is case-sensitive, so a system path spelled in a different case is also
// recorded as outside. A file not listed for the machine fails with E_FAIL, just as a missing file
// would.
HRESULT PlayedFileVersion(const char* path, ULONGLONG* version)
{
    std::string folder = SystemFolder() + "\\";
    std::string full = path;
    if (full.compare(0, folder.size(), folder) != 0) {
        Machine.pathsOutsideSystemFolder.push_back(full);
        return E_FAIL;
    }
    std::string name = full.substr(folder.size());
    for (const PlayedFile& file : Machine.files) {
        if (name == file.name) {
            *version = file.version;
            return S_OK;
        }
    }
    return E_FAIL;
}

// Both DirectX sources are pointed at the played machine, and the program state is reset first, so
// WizardState starts clean for every test.
class DirectXDetection : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        Machine = PlayedMachine();
        DirectXSources.QueryProvider = PlayedProvider;
        DirectXSources.ReadFileVersion = PlayedFileVersion;
    }
    void TearDown() override
    {
        // The streamed front() is evaluated only when the expectation fails, which is exactly when
        // the list is non-empty. ResetDirectXSources then puts the real sources back for the tests
        // that follow.
        EXPECT_TRUE(Machine.pathsOutsideSystemFolder.empty())
            << "first: " << Machine.pathsOutsideSystemFolder.front();
        ResetDirectXSources();
    }
};

// ---------------------------------------------------------------------------
// Number and text

TEST(DirectXVersionForms, NumberAndTextFromTheThreeParts)
{
    // The number is major << 16 | minor << 8 | letter index, with 'a' as 1. For example, 8.1b
    // gives 0x80000 | 0x100 | 2 = 0x80102 and 'z' gives 0x1A. Upper case folds to lower case. A
    // space or '\0' gives index 0 and no letter in the text.
    struct Case {
        DWORD major, minor;
        char letter;
        DWORD number;
        const char* text;
    };
    const Case cases[] = {
        {9, 0, 'c', 0x90003, "9.0c"},
        {9, 0, 'C', 0x90003, "9.0c"},
        {8, 1, 'b', 0x80102, "8.1b"},
        {9, 0, ' ', 0x90000, "9.0"},
        {9, 0, '\0', 0x90000, "9.0"},   // an empty letter from the provider
        {7, 0, 'z', 0x7001A, "7.0z"},
        {0, 0, ' ', 0, "0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.number, DirectXVersionNumber(c.major, c.minor, c.letter));
        char text[gcDirectXTextSize];
        FormatDirectXVersion(c.major, c.minor, c.letter, text, sizeof text);
        EXPECT_STREQ(c.text, text);
    }
}

// The output is cut to fit the given size with its terminator, and no byte past that size is
// touched. A size of 0 must leave even the first byte alone.
TEST(DirectXVersionForms, TextStaysInsideItsBuffer)
{
    char text[16];
    memset(text, 'X', sizeof text);
    FormatDirectXVersion(123456, 7890, 'z', text, gcDirectXTextSize);
    EXPECT_STREQ("123456.78", text);
    for (size_t i = gcDirectXTextSize; i < sizeof text; i++)
        EXPECT_EQ('X', text[i]) << "byte " << i;

    memset(text, 'X', sizeof text);
    FormatDirectXVersion(9, 0, 'c', text, 0);
    EXPECT_EQ('X', text[0]);
}

// ---------------------------------------------------------------------------
// Detection as start-up sees it

TEST_F(DirectXDetection, SentenceAndNumberForPlayedMachines)
{
    // When the provider answers, its answer is used even if files are present. Otherwise the
    // release is inferred from the files, and with nothing found the sentence says DirectX is not
    // installed.
    struct Case {
        const char* name;
        bool providerAnswers;
        DWORD major, minor;
        char letter;
        std::vector<PlayedFile> files;
        DWORD number;
        const char* sentence;
    };
    const Case cases[] = {
        {"provider 9.0c", true, 9, 0, 'c', {}, 0x90003, "DirectX version 9.0c is currently installed"},
        {"provider upper-case letter", true, 9, 0, 'C', {}, 0x90003,
         "DirectX version 9.0c is currently installed"},
        {"provider wins over the files", true, 8, 1, 'b', {{"d3d9.dll", V(5, 3, 0, 0)}}, 0x80102,
         "DirectX version 8.1b is currently installed"},
        {"no provider, d3d9 present", false, 0, 0, ' ',
         {{"ddraw.dll", V(5, 3, 2600, 5512)}, {"d3d8.dll", V(5, 1, 2600, 901)}, {"d3d9.dll", V(5, 3, 0, 1)}},
         0x90000, "DirectX version 9.0 is currently installed"},
        {"no provider, only ddraw 4.7.0.700", false, 0, 0, ' ', {{"ddraw.dll", V(4, 7, 0, 700)}}, 0x70000,
         "DirectX version 7.0 is currently installed"},
        {"nothing at all", false, 0, 0, ' ', {}, 0, "DirectX is not installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine.providerAnswers = c.providerAnswers;
        Machine.major = c.major;
        Machine.minor = c.minor;
        Machine.letter = c.letter;
        Machine.files = c.files;
        // Seeded with a value no case expects, so a path that forgot to store the number,
        // including the zero case, fails.
        WizardState.DirectXVersion = 0xDEAD;

        const char* sentence = DetectDirectX();

        EXPECT_EQ(c.number, WizardState.DirectXVersion);
        EXPECT_STREQ(c.sentence, sentence);
        // Compares pointers: the returned sentence must be the very buffer stored in
        // WizardState.DirectXStatusText.
        EXPECT_EQ(sentence, WizardState.DirectXStatusText);
    }
}

// A slow provider on a thread of its own: start-up goes on while it is
// asked, and the answer lands in WizardState once it is waited for.
DWORD SlowProviderThread;

// Records which thread asked and holds the answer back for 200 ms. A detection that ran on the
// calling thread, or blocked in StartDirectXDetection, would therefore be seen.
int SlowPlayedProvider(DWORD* major, DWORD* minor, char* letter)
{
    SlowProviderThread = GetCurrentThreadId();
    Sleep(200);
    return PlayedProvider(major, minor, letter);
}

// The version must still be 0 right after the start and set only after FinishDirectXDetection,
// from a thread other than the test's. A second finish with nothing pending must not write again,
// which the reset to 0 shows.
TEST_F(DirectXDetection, DetectionAsideLandsWhenWaitedFor)
{
    Machine.providerAnswers = true;
    Machine.major = 9;
    Machine.letter = 'c';
    DirectXSources.QueryProvider = SlowPlayedProvider;
    SlowProviderThread = 0;
    StartDirectXDetection();
    EXPECT_EQ(0u, WizardState.DirectXVersion);
    FinishDirectXDetection();
    EXPECT_NE(0u, SlowProviderThread);
    EXPECT_NE(GetCurrentThreadId(), SlowProviderThread);
    EXPECT_EQ(0x90003u, WizardState.DirectXVersion);
    EXPECT_STREQ("DirectX version 9.0c is currently installed", WizardState.DirectXStatusText);
    // Nothing left to wait for.
    WizardState.DirectXVersion = 0;
    FinishDirectXDetection();
    EXPECT_EQ(0u, WizardState.DirectXVersion);
}

TEST_F(DirectXDetection, ReadingWithoutATextBufferGivesTheNumberOnly)
{
    Machine.providerAnswers = true;
    Machine.major = 9;
    Machine.minor = 0;
    Machine.letter = 'c';
    DWORD number = 0;
    // A null buffer with size 0 still fills the number: 9.0c gives 0x90003.
    ReadDirectXVersion(&number, nullptr, 0);
    EXPECT_EQ(0x90003u, number);

    char text[4] = "abc";
    // A real buffer with size 0 must stay untouched; the size governs writing, not the pointer.
    ReadDirectXVersion(&number, text, 0);
    EXPECT_STREQ("abc", text);
}

// Each case lists the files present; the expected release is the last row of
// the table that they pass.
TEST_F(DirectXDetection, FileTableRows)
{
    // The outputs start at 99, 99 and '?' so that every case proves all three are written,
    // including 0, 0, ' ' when no row passes.
    struct Case {
        const char* name;
        std::vector<PlayedFile> files;
        DWORD major, minor;
        char letter;
    };
    const Case cases[] = {
        {"nothing", {}, 0, 0, ' '},
        {"ddraw just below row 1", {{"ddraw.dll", V(4, 2, 0, 94)}}, 0, 0, ' '},
        {"ddraw at row 1", {{"ddraw.dll", V(4, 2, 0, 95)}}, 1, 0, ' '},
        {"ddraw 4.7.0.700", {{"ddraw.dll", V(4, 7, 0, 700)}}, 7, 0, ' '},
        {"d3drg8x", {{"d3drg8x.dll", V(4, 4, 0, 70)}}, 3, 0, 'a'},
        {"dplayx", {{"dplayx.dll", V(4, 6, 3, 518)}}, 6, 1, 'a'},
        {"dinput after ddraw 6.1", {{"ddraw.dll", V(4, 6, 0, 436)}, {"dinput.dll", V(4, 7, 0, 716)}}, 7, 0, 'a'},
        // Row 11 and its neighbours read the major part.
        {"ddraw major part 6 passes rows 1-9 only", {{"ddraw.dll", V(6, 0, 0, 0)}}, 7, 0, ' '},
        {"ddraw 4.8.0.400", {{"ddraw.dll", V(4, 8, 0, 400)}}, 8, 0, ' '},
        {"ddraw 4.8.0.399", {{"ddraw.dll", V(4, 8, 0, 399)}}, 7, 0, ' '},
        {"ddraw 5.1.2258.400", {{"ddraw.dll", V(5, 1, 2258, 400)}}, 8, 0, ' '},
        {"ddraw 5.1.2258.399", {{"ddraw.dll", V(5, 1, 2258, 399)}}, 7, 0, ' '},
        {"d3d8 4.8.1.881", {{"d3d8.dll", V(4, 8, 1, 881)}}, 8, 1, ' '},
        {"d3d8 4.8.1.901", {{"d3d8.dll", V(4, 8, 1, 901)}}, 8, 1, 'a'},
        {"d3d8 5.1.2600.881", {{"d3d8.dll", V(5, 1, 2600, 881)}}, 8, 1, ' '},
        {"d3d8 5.1.2600.901", {{"d3d8.dll", V(5, 1, 2600, 901)}}, 8, 1, 'a'},
        {"d3d8 major part 6", {{"d3d8.dll", V(6, 0, 0, 0)}}, 0, 0, ' '},
        {"mpg2splt", {{"mpg2splt.ax", V(6, 3, 1, 885)}}, 8, 1, 'b'},
        {"mpg2splt just below", {{"mpg2splt.ax", V(6, 3, 1, 884)}}, 0, 0, ' '},
        {"dpnet 4.9.0.134", {{"dpnet.dll", V(4, 9, 0, 134)}}, 8, 2, ' '},
        {"dpnet 5.2.3677.134", {{"dpnet.dll", V(5, 2, 3677, 134)}}, 8, 2, ' '},
        {"dpnet 5.2.3677.133", {{"dpnet.dll", V(5, 2, 3677, 133)}}, 0, 0, ' '},
        {"d3d9 of any version", {{"d3d9.dll", 0}}, 9, 0, ' '},
        {"every file", {{"ddraw.dll", V(5, 3, 2600, 5512)}, {"d3d8.dll", V(5, 3, 0, 0)},
                        {"dpnet.dll", V(5, 3, 0, 0)}, {"mpg2splt.ax", V(6, 5, 0, 0)},
                        {"d3d9.dll", V(5, 3, 0, 0)}}, 9, 0, ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine.files = c.files;
        DWORD major = 99;
        DWORD minor = 99;
        char letter = '?';
        InferVersionFromFiles(&major, &minor, &letter);
        EXPECT_EQ(c.major, major);
        EXPECT_EQ(c.minor, minor);
        EXPECT_EQ(c.letter, letter);
    }
}

// ---------------------------------------------------------------------------
// The provider's answers

TEST(DxDiagAnswers, NumbersMustBeUnsigned32Bit)
{
    // Only VT_UI4 is taken; VT_I4 and VT_UINT carrying the same bits are refused. On refusal the
    // output keeps its earlier 77.
    struct Case {
        VARTYPE type;
        bool accepted;
    };
    const Case cases[] = {{VT_UI4, true}, {VT_I4, false}, {VT_UINT, false}, {VT_EMPTY, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        VARIANT value;
        VariantInit(&value);
        value.vt = c.type;
        value.ulVal = 9;
        DWORD number = 77;
        EXPECT_EQ(c.accepted ? 1 : 0, TakeDxDiagNumber(&value, &number));
        EXPECT_EQ(c.accepted ? 9u : 77u, number);
    }
}

TEST(DxDiagAnswers, LetterIsTheFirstCharacterOfANonNullText)
{
    // The first character of the BSTR becomes the letter, so an empty string yields '\0' and is
    // accepted. A null BSTR or a non-string type is refused and leaves '?'.
    struct Case {
        const wchar_t* text;   // null: a VT_BSTR holding a null pointer
        VARTYPE type;
        int accepted;
        char letter;
    };
    const Case cases[] = {
        {L"c", VT_BSTR, 1, 'c'},
        {L"C", VT_BSTR, 1, 'C'},
        {L" ", VT_BSTR, 1, ' '},
        {L"", VT_BSTR, 1, '\0'},
        {L"bcdefghijklmnopqrstuvwxyz", VT_BSTR, 1, 'b'},
        {nullptr, VT_BSTR, 0, '?'},
        {L"c", VT_UI4, 0, '?'},
    };
    for (const Case& c : cases) {
        VARIANT value;
        VariantInit(&value);
        if (c.type == VT_BSTR) {
            value.vt = VT_BSTR;
            value.bstrVal = c.text ? SysAllocString(c.text) : nullptr;
        } else {
            value.vt = c.type;
            value.ulVal = 'c';
        }
        char letter = '?';
        EXPECT_EQ(c.accepted, TakeDxDiagLetter(&value, &letter));
        EXPECT_EQ(c.letter, letter);
        // Frees the string allocated for the VT_BSTR cases before the next pass.
        VariantClear(&value);
    }
}

// The real provider runs on a thread of its own, so that whether it left COM
// initialised can be seen: a balanced CoUninitialize lets the thread join the
// multi-threaded apartment afterwards.
struct ProviderRun {
    // answered starts at -1 in the test, so a thread that never stored a result is caught by the
    // 0-or-1 check.
    int answered;
    DWORD major, minor;
    char letter;
    HRESULT comAfterwards;
};

DWORD WINAPI RunProvider(void* parameter)
{
    ProviderRun* run = (ProviderRun*)parameter;
    run->answered = QueryDxDiagVersion(&run->major, &run->minor, &run->letter);
    // Under standard COM rules a thread still inside a single-threaded apartment gets
    // RPC_E_CHANGED_MODE here, and one still in the multi-threaded apartment gets S_FALSE. Only
    // S_OK shows the provider balanced its own initialisation. Any success, S_FALSE included, is
    // undone so the thread ends balanced.
    run->comAfterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(run->comAfterwards))
        CoUninitialize();
    return 0;
}

// The provider is given up to 60 s. Afterwards the real sources are restored, and the plain read
// and the start-up detection must agree on the number. When the provider answered, that number
// must also equal its three parts.
TEST(RealSystem, ProviderAndFilesGiveAConsistentAnswer)
{
    ProviderRun run = {-1, 0, 0, '?', E_FAIL};
    HANDLE thread = CreateThread(nullptr, 0, RunProvider, &run, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 60000));
    CloseHandle(thread);
    EXPECT_TRUE(run.answered == 0 || run.answered == 1);
    EXPECT_EQ(S_OK, run.comAfterwards) << "COM left initialised by the provider query";

    ResetDirectXSources();
    ResetProgramState();
    DWORD number = 0;
    char text[gcDirectXTextSize];
    ReadDirectXVersion(&number, text, sizeof text);
    const char* sentence = DetectDirectX();
    EXPECT_EQ(number, WizardState.DirectXVersion);

    if (run.answered == 1) {
        EXPECT_EQ(DirectXVersionNumber(run.major, run.minor, run.letter), number);
    }

    // The text spells out the number.
    DWORD index = number & 0xFF;
    char expected[gcDirectXTextSize];
    FormatDirectXVersion(number >> 16, (number >> 8) & 0xFF, index ? (char)('a' + index - 1) : ' ',
                         expected, sizeof expected);
    EXPECT_STREQ(expected, text);
    if (number == 0) {
        EXPECT_STREQ("DirectX is not installed", sentence);
    } else {
        EXPECT_EQ("DirectX version " + std::string(text) + " is currently installed", sentence);
    }
}

// kernel32.dll must carry a version resource whose high half, the a.b parts, is non-zero. A file
// without a resource and a missing file both give E_FAIL, and a null path or null output gives
// E_INVALIDARG.
TEST(RealSystem, ReadFileVersionResults)
{
    ULONGLONG version = 0;
    EXPECT_EQ(S_OK, ReadFileVersion((SystemFolder() + "\\kernel32.dll").c_str(), &version));
    EXPECT_NE(0u, version >> 32);

    ScratchFolder scratch("sysreq");
    scratch.MakeFile("plain.txt", "no version resource here");
    EXPECT_EQ(E_FAIL, ReadFileVersion(scratch.Path("plain.txt").c_str(), &version));
    EXPECT_EQ(E_FAIL, ReadFileVersion(scratch.Path("missing.dll").c_str(), &version));

    EXPECT_EQ(E_INVALIDARG, ReadFileVersion(nullptr, &version));
    EXPECT_EQ(E_INVALIDARG, ReadFileVersion("C:\\windows\\system32\\kernel32.dll", nullptr));
}

// The result is -1, 0 or 1, compared as unsigned over all 64 bits, high half first. Each case is
// also checked with its arguments swapped, so the result must flip sign.
TEST(FileVersions, CompareUnsignedHighHalfFirst)
{
    struct Case {
        ULONGLONG a, b;
        int result;
    };
    const Case cases[] = {
        {V(4, 7, 0, 700), V(4, 7, 0, 700), 0},
        {V(4, 7, 0, 700), V(4, 7, 0, 701), -1},
        {V(4, 8, 0, 0), V(4, 7, 0xFFFF, 0xFFFF), 1},
        {V(0x8000, 0, 0, 0), V(0x7FFF, 0xFFFF, 0, 0), 1},   // top bit set: unsigned
        {V(1, 0, 0x8000, 0), V(1, 0, 0x7FFF, 0), 1},
        {0, 0xFFFFFFFFFFFFFFFFull, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, CompareFileVersions(c.a, c.b)) << std::hex << c.a << " vs " << c.b;
        EXPECT_EQ(-c.result, CompareFileVersions(c.b, c.a)) << std::hex << c.b << " vs " << c.a;
    }
}

// ---------------------------------------------------------------------------
// DLLs from the system folder only. The build puts a stand-in version.dll
// beside this test program, as a file planted in a downloads folder would
// sit beside a setup program, and beside it the probe, which loads
// version.dll the program's way in a process where nothing else has.

std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, length);
    // Keeps everything before the last backslash of the running program's path, giving a folder
    // with no trailing separator.
    return folder.substr(0, folder.rfind('\\'));
}

// The path is quoted so that spaces in it do not split the command line. The result is -1 if the
// process could not start, and -2 if it ran past 60 s, in which case it is terminated and its exit
// code never read. Otherwise it is the exit code.
int RunProgram(const std::string& program)
{
    std::string line = "\"" + program + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    DWORD code = (DWORD)-2;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    return (int)code;
}

TEST(SystemLibraries, PlantedVersionDllIsNeverLoaded)
{
    // The test aborts unless the planted file really exists, so it cannot pass without the planted
    // copy next to the program.
    std::string planted = ProgramFolder() + "\\version.dll";
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(planted.c_str()))
        << "the build should have put the stand-in at " << planted;
    // 0: the system copy; see load_probe.cpp for the other codes.
    EXPECT_EQ(0, RunProgram(ProgramFolder() + "\\install_load_probe.exe"));
}

// A name SystemFilePath accepts must come out as the system folder, one backslash and the name.
TEST(SystemLibraries, SystemFilePaths)
{
    char path[MAX_PATH];
    EXPECT_EQ(1, SystemFilePath("version.dll", path));
    EXPECT_EQ(SystemFolder() + "\\version.dll", path);

    // The folder, the backslash and this name add up to MAX_PATH - 1 characters, which fits with
    // its terminator. One more character must fail with 0 and leave the path empty.
    std::string longest(MAX_PATH - 2 - SystemFolder().size(), 'n');
    EXPECT_EQ(1, SystemFilePath(longest.c_str(), path));
    EXPECT_EQ(SystemFolder() + "\\" + longest, path);
    EXPECT_EQ(0, SystemFilePath((longest + "n").c_str(), path));
    EXPECT_STREQ("", path);

    EXPECT_EQ(nullptr, LoadSystemLibrary("no_such_library.dll"));
}

// ---------------------------------------------------------------------------
// Free space

struct PlayedDrive {
    // Counts the queries and keeps the last root asked for, so each case can check both how often
    // the drive was queried and for which root.
    BOOL answers;
    DWORD sectorsPerCluster, bytesPerSector, freeClusters;
    int calls;
    std::string root;
};
PlayedDrive Drive;

// Shares GetDiskFreeSpaceA's signature so it can sit in the Platform seam. When the drive does not
// answer, the outputs are left untouched.
BOOL WINAPI PlayedDiskFreeSpace(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                LPDWORD freeClusters, LPDWORD totalClusters)
{
    Drive.calls++;
    Drive.root = root;
    if (!Drive.answers)
        return FALSE;
    *sectorsPerCluster = Drive.sectorsPerCluster;
    *bytesPerSector = Drive.bytesPerSector;
    *freeClusters = Drive.freeClusters;
    *totalClusters = 0xFFFFFFFF;
    return TRUE;
}

TEST(FreeSpace, ThresholdAndRefusals)
{
    struct Case {
        const char* name;
        const char* folder;
        BOOL answers;
        DWORD sectorsPerCluster, bytesPerSector, freeClusters;
        const char* root;   // null: the drive must not be queried
        BOOL result;
        bool message;
    };
    // With no payload the need in these cases is the 30720 KB floor. For example, 2 × 512 bytes
    // makes 1 KB per cluster, and 1 × 512 × 61439 is 30719.5 KB, which counts as 30719. 8 × 512 ×
    // 0x100000 is 4 GiB, too much for 32 bits of bytes. The root is the drive letter as written,
    // keeping its case, plus ":\\". Network, relative and empty paths are refused without any
    // query.
    const Case cases[] = {
        {"exactly 30720 KB", "C:\\Apps\\Lumivane\\", TRUE, 2, 512, 30720, "C:\\", TRUE, false},
        {"30719 KB", "C:\\Apps\\Lumivane\\", TRUE, 2, 512, 30719, "C:\\", FALSE, true},
        {"30719.5 KB counts as 30719", "d:\\Games", TRUE, 1, 512, 61439, "d:\\", FALSE, true},
        {"4 GB, which overflows 32 bits", "E:\\Lumivane", TRUE, 8, 512, 0x100000, "E:\\", TRUE, false},
        {"more than 4 TB", "C:\\Lumivane", TRUE, 64, 512, 0x8000001, "C:\\", TRUE, false},
        {"drive cannot be queried", "Q:\\Lumivane", FALSE, 0, 0, 0, "Q:\\", FALSE, false},
        {"network path", "\\\\server\\share\\Lumivane", TRUE, 64, 512, 0x100000, nullptr, FALSE, false},
        {"relative path", "Apps\\Lumivane", TRUE, 64, 512, 0x100000, nullptr, FALSE, false},
        {"empty path", "", TRUE, 64, 512, 0x100000, nullptr, FALSE, false},
    };
    ResetProgramState();
    // Selects the program caption, which the single error box is expected to carry.
    SelectProgramCaption();
    // An arbitrary value, only compared with the owner recorded on the box; no window is needed.
    HWND owner = (HWND)(LONG_PTR)0x1234;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder recorder;
        Platform.GetDiskFreeSpaceA = PlayedDiskFreeSpace;
        // Reset on every pass so the call count and the root belong to this case alone.
        Drive = {c.answers, c.sectorsPerCluster, c.bytesPerSector, c.freeClusters, 0, ""};

        EXPECT_EQ(c.result, CheckFreeSpace(owner, c.folder));

        if (c.root) {
            EXPECT_EQ(1, Drive.calls);
            EXPECT_EQ(c.root, Drive.root);
        } else {
            EXPECT_EQ(0, Drive.calls);
        }
        // A refusal because the drive cannot be queried, or because of the path, shows no box.
        // Only too little space shows one.
        ASSERT_EQ(c.message ? 1u : 0u, recorder.Boxes().size());
        if (c.message) {
            const RecordedBox& box = recorder.Boxes()[0];
            EXPECT_EQ(owner, box.owner);
            EXPECT_EQ("Insufficient free space to install this program.\n\nMake available some space and "
                      "try again.",
                      box.text);
            EXPECT_EQ("Lumivane Setup v1.5", box.caption);
            EXPECT_EQ((UINT)(MB_ICONERROR | MB_OK), box.style);
        }
    }
    // Puts the real call back into Platform for the tests that follow.
    ResetPlatformCalls();
}

}  // namespace

namespace {

// The payload is rounded up to whole kilobytes, with 30720 as the floor. For example, 30720 KB
// plus one byte needs 30721, and 40960 KB minus one byte needs 40960. The last case, 6 GiB plus
// one byte, needs 6291457 and shows that the sum is done in 64 bits.
TEST(FreeSpace, NeedIsThePayloadInWholeKilobytesWithAFloor)
{
    const unsigned long long kilobyte = 1024;
    struct Case {
        unsigned long long payloadBytes;
        unsigned long long need;
    } cases[] = {
        {0, 30720},
        {30720 * kilobyte, 30720},
        {30720 * kilobyte + 1, 30721},
        {40960 * kilobyte - 1, 40960},
        {40960 * kilobyte, 40960},
        {6ull * 1024 * 1024 * kilobyte + 1, 6ull * 1024 * 1024 + 1},  // beyond 32 bits of bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.need, RequiredFreeKilobytes(c.payloadBytes)) << c.payloadBytes;
}

// Free space is sectors × bytes × clusters. For example, 8 × 512 × 10241 is exactly 40964 KB, and
// 1 × 512 × 81927 is 40963.5 KB, which fails because a half kilobyte is not rounded up. 64 × 512 ×
// 0x8000001 is 4294967328 KB, just over the 4 TB need.
TEST(FreeSpace, DriveHasRoomAtTheNeedAndNotAKilobyteBelow)
{
    // 4096-byte clusters: 4 KB each; 512-byte clusters: half a kilobyte each.
    struct Case {
        DWORD sectorsPerCluster, bytesPerSector, freeClusters;
        unsigned long long need;
        BOOL room;
    } cases[] = {
        {8, 512, 10241, 40964, TRUE},     // exactly the need
        {8, 512, 10240, 40964, FALSE},    // 4 KB short
        {1, 512, 81928, 40964, TRUE},     // exactly, in half kilobytes
        {1, 512, 81926, 40964, FALSE},    // one kilobyte short
        {1, 512, 81927, 40964, FALSE},    // half a kilobyte short still fails
        {64, 512, 0x8000001, 4ull * 1024 * 1024 * 1024, TRUE},  // 4 TB needed, a little more free
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.room, DriveHasRoom(c.sectorsPerCluster, c.bytesPerSector, c.freeClusters, c.need))
            << c.freeClusters << " clusters for " << c.need << " KB";
}

}  // namespace
