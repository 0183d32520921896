#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/platform.h"
#include "foundation/run_log.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "shell/relaunch.h"
#include "shell/startup.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"
#include "support/unix_link.h"

namespace {

const std::string kPrefix = "LumivaneUninstall-";

std::string NameOf(const BYTE* random)
{
    char name[MAX_PATH];
    memset(name, 'x', sizeof name);
    FormatRelaunchFolderName(random, name);
    return name;
}

// A folder name of ours whose bytes are all fill.
std::string NameFilledWith(BYTE fill)
{
    BYTE random[gcRelaunchRandomBytes];
    memset(random, fill, sizeof random);
    return NameOf(random);
}

bool IsFolder(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string SidText(PSID sid)
{
    char* text = nullptr;
    if (!sid || !ConvertSidToStringSidA(sid, &text))
        return "(none)";
    std::string result = text;
    LocalFree(text);
    return result;
}

const char kAdministrators[] = "S-1-5-32-544";
const char kSystem[] = "S-1-5-18";
const char kEveryone[] = "S-1-1-0";

std::string ProcessUser()
{
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE answer[512];
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, answer, sizeof answer, &size));
    CloseHandle(token);
    return SidText(reinterpret_cast<TOKEN_USER*>(answer)->User.Sid);
}

// Every allowed entry of list: account, then its access and flags.
struct Grant {
    ACCESS_MASK mask;
    BYTE flags;
};
std::map<std::string, Grant> Grants(PACL list, size_t* entries)
{
    std::map<std::string, Grant> grants;
    *entries = 0;
    if (!list)
        return grants;
    *entries = list->AceCount;
    for (DWORD i = 0; i < list->AceCount; i++) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(list, i, reinterpret_cast<void**>(&header)))
            continue;
        EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, header->AceType) << "entry " << i;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        ACCESS_ALLOWED_ACE* entry = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        grants[SidText(&entry->SidStart)] = {entry->Mask, header->AceFlags};
    }
    return grants;
}

// Rights that change a folder or what is in it.
const ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                 FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                 GENERIC_ALL;

bool RunsUnderWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace

// ------------------------------------------------------------ names

TEST(Relaunch, FolderNamesAreThePrefixAndEveryRandomByteInHexadecimal)
{
    const BYTE counting[gcRelaunchRandomBytes] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                  0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    const BYTE high[gcRelaunchRandomBytes] = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87,
                                              0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0xff};
    EXPECT_EQ(kPrefix + std::string(32, '0'), NameFilledWith(0));
    EXPECT_EQ(kPrefix + "000102030405060708090a0b0c0d0e0f", NameOf(counting));
    EXPECT_EQ(kPrefix + "f0e1d2c3b4a5968778695a4b3c2d1eff", NameOf(high));

    const std::string made = NameOf(high);
    struct Case {
        std::string name;
        int ours;
    } cases[] = {
        {made, 1},
        {NameFilledWith(0), 1},
        {"lumivaneuninstall-" + made.substr(kPrefix.size()), 0},
        {made.substr(0, made.size() - 1), 0},   // 31 digits
        {made + "0", 0},                         // 33 digits
        {kPrefix + "F0E1D2C3B4A5968778695A4B3C2D1EFF", 0},
        {kPrefix + "g0e1d2c3b4a5968778695a4b3c2d1eff", 0},
        {kPrefix, 0},
        {"Other-" + made.substr(kPrefix.size()), 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ours, IsRelaunchFolderName(c.name.c_str())) << c.name;
}

// Each name carries 128 bits from the system's random source: over 64
// draws every one of those bits is seen both set and clear (a bit that
// stays put would do so with a chance of 2^-63), and no name repeats.
TEST(Relaunch, EveryBitOfTheNameComesFromTheRandomSource)
{
    BYTE seenSet[gcRelaunchRandomBytes] = {};
    BYTE seenClear[gcRelaunchRandomBytes] = {};
    std::set<std::string> names;
    for (int draw = 0; draw < 64; draw++) {
        BYTE random[gcRelaunchRandomBytes];
        ASSERT_EQ(1, GetRelaunchRandom(random));
        for (int i = 0; i < gcRelaunchRandomBytes; i++) {
            seenSet[i] |= random[i];
            seenClear[i] |= (BYTE)~random[i];
        }
        names.insert(NameOf(random));
    }
    EXPECT_EQ(64u, names.size());
    for (int i = 0; i < gcRelaunchRandomBytes; i++) {
        EXPECT_EQ(0xFF, seenSet[i]) << "byte " << i;
        EXPECT_EQ(0xFF, seenClear[i]) << "byte " << i;
    }
}

// ------------------------------------------------------------ the folder

// A folder of ours is always a new one: a folder, a file, or a folder with
// something planted in it under the name fails the call and is left as it
// was.
TEST(Relaunch, FolderIsMadeNewOrNotAtAll)
{
    ScratchFolder scratch("relaunch_folder");
    for (int protect : {0, 1}) {
        SCOPED_TRACE(protect ? "protected" : "default security");
        const std::string name = NameFilledWith(protect ? 0x11 : 0x22);
        const std::string path = scratch.Path(name);
        ASSERT_EQ(1, CreateRelaunchFolder(path.c_str(), protect));
        EXPECT_TRUE(IsFolder(path));
        SetLastError(0);
        EXPECT_EQ(0, CreateRelaunchFolder(path.c_str(), protect));
        EXPECT_EQ((DWORD)ERROR_ALREADY_EXISTS, GetLastError());

        scratch.MakeFile(name + "-file", "a file");
        EXPECT_EQ(0, CreateRelaunchFolder(scratch.Path(name + "-file").c_str(), protect));
        EXPECT_EQ("a file", scratch.ReadText(name + "-file"));
        scratch.MakeFile(name + "-held\\Uninstall.exe", "planted");
        EXPECT_EQ(0, CreateRelaunchFolder(scratch.Path(name + "-held").c_str(), protect));
        EXPECT_EQ("planted", scratch.ReadText(name + "-held\\Uninstall.exe"));

        // Two folders made in the temporary folder: new names, both there.
        char first[MAX_PATH], second[MAX_PATH];
        ASSERT_EQ(1, MakeRelaunchFolder(scratch.Path().c_str(), protect, first));
        ASSERT_EQ(1, MakeRelaunchFolder((scratch.Path() + "\\").c_str(), protect, second));
        EXPECT_STRNE(first, second);
        for (const char* made : {first, second}) {
            const std::string text = made;
            EXPECT_EQ(scratch.Path() + "\\", text.substr(0, scratch.Path().size() + 1));
            EXPECT_EQ(1, IsRelaunchFolderName(text.substr(scratch.Path().size() + 1).c_str())) << text;
            EXPECT_TRUE(IsFolder(text)) << text;
        }
    }
    // No room for the name: nothing is made.
    const std::string longFolder = "C:\\" + std::string(230, 't');
    char folder[MAX_PATH];
    memset(folder, 'x', sizeof folder);
    EXPECT_EQ(0, MakeRelaunchFolder(longFolder.c_str(), 0, folder));
    EXPECT_STREQ("", folder);
}

namespace {

// The descriptor of a folder only administrators may change, as built:
// owner Administrators, a protected list (whyProtected: what would be
// inherited otherwise) giving Administrators and SYSTEM full control and
// reader read and execute, all passed on to what is made inside.
void ExpectAdministratorsOnly(RelaunchFolderSecurity& security, const std::string& reader, const char* whyProtected)
{
    EXPECT_TRUE(IsValidSecurityDescriptor(&security.descriptor));
    PSID owner = nullptr;
    BOOL ownerDefaulted = TRUE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(&security.descriptor, &owner, &ownerDefaulted));
    EXPECT_EQ(kAdministrators, SidText(owner));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(&security.descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << whyProtected;
    BOOL present = FALSE, defaulted = TRUE;
    PACL list = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(&security.descriptor, &present, &list, &defaulted));
    ASSERT_TRUE(present && list) << "no list is full access for everyone";

    size_t entries = 0;
    std::map<std::string, Grant> grants = Grants(list, &entries);
    EXPECT_EQ(3u, entries);
    const BYTE passedOn = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    const std::map<std::string, ACCESS_MASK> expected = {
        {kAdministrators, FILE_ALL_ACCESS},
        {kSystem, FILE_ALL_ACCESS},
        {reader, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},
    };
    for (const auto& grant : grants) {
        SCOPED_TRACE(grant.first);
        ASSERT_TRUE(expected.count(grant.first)) << "an entry for someone else";
        EXPECT_EQ(expected.at(grant.first), grant.second.mask);
        EXPECT_EQ(passedOn, grant.second.flags) << "not passed on to what is inside";
        if (grant.second.mask & kWriteRights) {
            EXPECT_TRUE(grant.first == kAdministrators || grant.first == kSystem) << "may write";
        }
    }
}

}  // namespace

// The descriptor given to the folder when the process runs elevated: the
// user may read and run what is inside, only Administrators and SYSTEM may
// change anything, nothing comes from the temporary folder above, and the
// owner (who may always rewrite the list) is Administrators.
TEST(Relaunch, ProtectedFolderLetsOnlyAdministratorsAndSystemWrite)
{
    const std::string user = ProcessUser();
    PSID userSid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidA(user.c_str(), &userSid));
    RelaunchFolderSecurity security;
    ASSERT_EQ(1, BuildRelaunchFolderSecurity(userSid, &security));
    LocalFree(userSid);
    ExpectAdministratorsOnly(security, user, "the temporary folder's entries would be inherited");

    BYTE invalid[SECURITY_MAX_SID_SIZE] = {};
    EXPECT_EQ(0, BuildRelaunchFolderSecurity(invalid, &security));
}

// An install folder the elevated setup makes outside Program Files gets
// Program Files' own protection: owner Administrators, a list of its own
// (nothing inherited from the drive's root, which lets users write) giving
// Administrators and SYSTEM full control and the Users group read and
// execute, passed on to everything the setup puts inside. Wine keeps no
// lists, so the descriptor is checked as it is built.
TEST(Relaunch, InstallFolderOutsideProgramFilesGetsItsProtection)
{
    RelaunchFolderSecurity security;
    ASSERT_EQ(1, BuildInstallFolderSecurity(&security));
    ExpectAdministratorsOnly(security, "S-1-5-32-545", "the drive root's entries would be inherited");

    // Only an elevated setup, and only outside Program Files, which a folder
    // inside inherits its protection from.
    const char* const programFiles[] = {"C:\\Program Files", "", "C:\\Program Files (x86)"};
    struct Case {
        int elevated;
        const char* folder;
        int needs;
    } cases[] = {
        {1, "C:\\Lumivane", 1},
        {1, "D:\\Apps\\Lumivane", 1},
        {1, "C:\\Program Files Extra\\Lumivane", 1},
        {1, "C:\\Program Files\\Corvexa\\Lumivane", 0},
        {1, "c:\\program files (x86)\\Corvexa\\Lumivane", 0},
        {0, "C:\\Lumivane", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.needs, NewInstallFolderNeedsProtection(c.elevated, c.folder, programFiles, 3)) << c.folder;
}

// What the system keeps of the descriptor, read back with GetSecurityInfo.
// Windows keeps it whole. Wine keeps file security only as Unix permission
// bits and makes a descriptor up from them when asked: all that survives is
// that nobody beyond the Unix owner and group gets access, where a folder
// made with the default security lets everyone read.
TEST(Relaunch, ProtectedFolderKeepsItsSecurity)
{
    ScratchFolder scratch("relaunch_security");
    struct Case {
        const char* name;
        int protect;
    } cases[] = {{"protected", 1}, {"default security", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.Path(NameFilledWith((BYTE)(0x40 + c.protect)));
        ASSERT_EQ(1, CreateRelaunchFolder(path.c_str(), c.protect));
        HANDLE folder = CreateFileA(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, folder);
        PSID owner = nullptr;
        PACL list = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ((DWORD)ERROR_SUCCESS,
                  GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &owner, nullptr, &list, nullptr, &descriptor));
        CloseHandle(folder);
        size_t entries = 0;
        std::map<std::string, Grant> grants = Grants(list, &entries);
        const std::string ownerText = SidText(owner);
        LocalFree(descriptor);

        if (!c.protect) {
            if (RunsUnderWine()) {
                EXPECT_TRUE(grants.count(kEveryone)) << "the comparison would show nothing";
            }
            continue;
        }
        EXPECT_FALSE(grants.count(kEveryone)) << "everyone has access";
        EXPECT_FALSE(grants.count("S-1-5-32-545")) << "all users have access";
        EXPECT_FALSE(grants.count("S-1-5-11")) << "authenticated users have access";
        if (RunsUnderWine())
            continue;
        EXPECT_EQ(kAdministrators, ownerText);
        for (const auto& grant : grants) {
            if (grant.second.mask & kWriteRights) {
                EXPECT_TRUE(grant.first == kAdministrators || grant.first == kSystem) << grant.first;
            }
        }
    }
}

// ------------------------------------------------------------ the copy

TEST(Relaunch, CopyKeepsTheProgramsNameInItsFolder)
{
    const std::string longFolder = "C:\\" + std::string(240, 'T') + "\\";  // 244 characters
    struct Case {
        std::string ownPath;
        std::string folder;
        int result;
        std::string copyPath;
    } cases[] = {
        {"C:\\Program Files\\Corvexa\\Lumivane\\UnInstall\\Uninstall.exe", "C:\\TEMP\\F\\", 1,
         "C:\\TEMP\\F\\Uninstall.exe"},
        {"C:\\Program Files\\Corvexa\\Lumivane\\UnInstall\\Uninstall.exe", "C:\\TEMP\\F", 1,
         "C:\\TEMP\\F\\Uninstall.exe"},
        {"D:\\a.b\\Setup copy.exe", "C:\\Users\\x\\AppData\\Local\\Temp\\F\\", 1,
         "C:\\Users\\x\\AppData\\Local\\Temp\\F\\Setup copy.exe"},
        {"Uninstall.exe", "C:\\TEMP\\F\\", 0, ""},
        // 243 + a backslash + 15 = 259 characters, the most that fits.
        {"C:\\x\\" + std::string(15, 'n'), longFolder, 1, longFolder + std::string(15, 'n')},
        {"C:\\x\\" + std::string(16, 'n'), longFolder, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownPath);
        char copyPath[MAX_PATH];
        memset(copyPath, 'x', sizeof copyPath);
        EXPECT_EQ(c.result, MakeRelaunchPath(c.ownPath.c_str(), c.folder.c_str(), copyPath));
        EXPECT_EQ(c.copyPath, copyPath);
    }
}

namespace {

// What the CopyFileA seam does after it has put the planted program where
// the copy belongs, as someone watching the temporary folder would.
enum class Planted {
    // The copy cannot replace it: Windows refuses a read-only destination.
    // (Under Wine running as root CopyFileA replaces read-only files, so the
    // seam gives the refusal instead of the real call.)
    RefusedOverwrite,
    // The real CopyFileA runs over it, as the program asked.
    ThenRealCopy,
    // Swapped in after a copy that succeeded (what only the folder's
    // security can prevent): the control that shows a start is seen.
    SwappedAfterCopy,
};

Planted PlantedWay;
std::string SeamDestination;
bool RealCopyReplacedIt;

BOOL WINAPI PlantThenCopy(LPCSTR from, LPCSTR to, BOOL failIfExists)
{
    SeamDestination = to;
    if (!::CopyFileA(PLANTED_PROGRAM_PATH, to, FALSE))
        return FALSE;
    switch (PlantedWay) {
    case Planted::RefusedOverwrite:
        SetFileAttributesA(to, FILE_ATTRIBUTE_READONLY);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    case Planted::ThenRealCopy:
        if (::CopyFileA(from, to, failIfExists)) {
            // Never start this test program as the copy: report and refuse.
            RealCopyReplacedIt = true;
            DeleteFileA(to);
            return FALSE;
        }
        return FALSE;
    case Planted::SwappedAfterCopy:
        return TRUE;
    }
    return FALSE;
}

// Deletes the folder the seam copied into, once whatever runs from it ends.
void RemoveSeamFolder()
{
    if (SeamDestination.empty())
        return;
    const std::string folder = SeamDestination.substr(0, SeamDestination.rfind('\\'));
    SetFileAttributesA(SeamDestination.c_str(), FILE_ATTRIBUTE_NORMAL);
    for (int attempt = 0; attempt < 100 && Exists(SeamDestination); attempt++) {
        if (!DeleteFileA(SeamDestination.c_str()))
            Sleep(100);
    }
    RemoveDirectoryA(folder.c_str());
}

bool WaitForFile(const std::string& path, DWORD milliseconds)
{
    for (DWORD waited = 0; waited < milliseconds; waited += 100) {
        if (Exists(path))
            return true;
        Sleep(100);
    }
    return Exists(path);
}

}  // namespace

namespace {

// SelfRelaunch in the uninstaller's mode with a CopyFileA seam that plants
// the planted program; each run gets a trace file of its own, which the
// planted program makes if it is ever started.
class SeamedRelaunch : public ::testing::Test {
protected:
    SeamedRelaunch() : scratch("relaunch_seamed") {}
    void SetUp() override
    {
        ResetProgramState();
        ProgramMode = UninstallMode;
        SelectProgramCaption();
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("LUMIVANE_PLANTED_TRACE", nullptr);
        ResetPlatformCalls();
        ResetProgramState();
        ProgramMode = SetupMode;
    }
    // SelfRelaunch's result with seam as CopyFileA.
    int Run(BOOL(WINAPI* seam)(LPCSTR, LPCSTR, BOOL))
    {
        traces.push_back(scratch.Path("started-" + std::to_string(traces.size())));
        SetEnvironmentVariableA("LUMIVANE_PLANTED_TRACE", traces.back().c_str());
        Platform.CopyFileA = seam;
        SeamDestination.clear();
        const int result = SelfRelaunch();
        ResetPlatformCalls();
        EXPECT_FALSE(SeamDestination.empty()) << "nothing was copied";
        return result;
    }
    // Once the controls have had their time to start: run i was started
    // exactly when started[i].
    void ExpectStarts(const std::vector<bool>& started)
    {
        for (size_t i = 0; i < traces.size(); i++)
            EXPECT_EQ(started[i], Exists(traces[i])) << "run " << i;
    }

    ScratchFolder scratch;
    std::vector<std::string> traces;
};

}  // namespace

// Whatever lies where the copy belongs when the copy into the new folder
// fails is never started; the user is told, and nothing is removed (the
// exit code stays 0, as for every run with a person).
TEST_F(SeamedRelaunch, PlantedProgramIsNeverStarted)
{
    struct Case {
        const char* name;
        Planted way;
        bool started;
        DWORD error;  // the Windows error the log gives for the refusal
    } cases[] = {
        {"the copy cannot replace it", Planted::RefusedOverwrite, false, ERROR_ACCESS_DENIED},
        {"it came before the copy", Planted::ThenRealCopy, false, ERROR_FILE_EXISTS},
        {"swapped in after the copy (control)", Planted::SwappedAfterCopy, true, 0},
    };
    std::vector<bool> started;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder recorder;
        PlantedWay = c.way;
        RealCopyReplacedIt = false;

        const std::string log = scratch.Path("relaunch-" + std::to_string(&c - cases) + ".log");
        ASSERT_EQ(1, OpenRunLog(log.c_str()));

        const int result = Run(PlantThenCopy);

        CloseRunLog();
        started.push_back(c.started);
        EXPECT_FALSE(RealCopyReplacedIt) << "the copy was allowed to replace a file";
        EXPECT_EQ(0, result) << "a run with a person ends with 0 either way";
        if (c.started) {
            EXPECT_TRUE(recorder.Boxes().empty());
            EXPECT_TRUE(WaitForFile(traces.back(), 20000)) << "the control was not started: nothing would show a start";
        } else {
            ASSERT_EQ(1u, recorder.Boxes().size());
            EXPECT_EQ(ProgramTexts.RelaunchFailed, recorder.Boxes()[0].text);
            EXPECT_EQ(nullptr, recorder.Boxes()[0].owner);
            EXPECT_EQ("Lumivane Setup v1.5", recorder.Boxes()[0].caption);
            EXPECT_EQ((UINT)MB_ICONERROR, recorder.Boxes()[0].style);
            // A help desk reads where and why.
            const std::string logged = scratch.ReadText("relaunch-" + std::to_string(&c - cases) + ".log");
            EXPECT_NE(std::string::npos, logged.find("] Temporary folder: ")) << logged;
            EXPECT_NE(std::string::npos, logged.find("Failure: " + SeamDestination + " (Windows error "
                                                     + std::to_string(c.error) + ": "))
                << logged;
            // Nothing is left behind in the temporary folder either.
            const std::string folder = SeamDestination.substr(0, SeamDestination.rfind('\\'));
            EXPECT_FALSE(Exists(folder)) << folder;
        }
        RemoveSeamFolder();
    }
    // The control has had its time to start; the others never did.
    ExpectStarts(started);
}

namespace {

// What happens to the copy's folder between the copy and the start, as
// someone watching the temporary folder would do it. The planted program
// stands in for the copy (this test program must never start as one).
enum class Swap {
    // Renamed by a Windows program: the held folder cannot be renamed.
    WindowsRename,
    // Renamed by a Unix process, which Wine's share modes do not hold back,
    // and replaced by a folder of the same name with another program in it.
    UnixRenameAndReplace,
};

Swap SwapWay;
std::string SwappedAway;
bool WindowsRenameRefused;

BOOL WINAPI CopyThenSwapFolder(LPCSTR, LPCSTR to, BOOL failIfExists)
{
    SeamDestination = to;
    if (!::CopyFileA(PLANTED_PROGRAM_PATH, to, failIfExists))
        return FALSE;
    const std::string folder = SeamDestination.substr(0, SeamDestination.rfind('\\'));
    SwappedAway = folder + "-away";
    switch (SwapWay) {
    case Swap::WindowsRename:
        WindowsRenameRefused = !MoveFileA(folder.c_str(), SwappedAway.c_str());
        if (!WindowsRenameRefused)
            MoveFileA(SwappedAway.c_str(), folder.c_str());
        return TRUE;
    case Swap::UnixRenameAndReplace:
        if (!RenameFromUnix(folder, SwappedAway))
            return FALSE;
        return CreateDirectoryA(folder.c_str(), nullptr) && ::CopyFileA(PLANTED_PROGRAM_PATH, to, FALSE);
    }
    return FALSE;
}

}  // namespace

// The copy's folder is held from its creation until the copy has started: a
// Windows program cannot rename it; a folder that a Unix process (which
// Wine does not hold back) renamed and replaced is noticed, and what lies in
// the replacement is never started.
TEST_F(SeamedRelaunch, FolderSwappedBeforeTheStartIsNeverStarted)
{
    const struct {
        const char* name;
        Swap way;
        bool started;
    } cases[] = {
        {"renamed away and replaced", Swap::UnixRenameAndReplace, false},
        {"a rename tried while held (control)", Swap::WindowsRename, true},
    };
    std::vector<bool> started;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder recorder;
        SwapWay = c.way;
        WindowsRenameRefused = false;

        EXPECT_EQ(0, Run(CopyThenSwapFolder));

        started.push_back(c.started);
        if (c.started) {
            EXPECT_TRUE(WindowsRenameRefused) << "the folder was not held";
            EXPECT_TRUE(recorder.Boxes().empty());
            EXPECT_TRUE(WaitForFile(traces.back(), 20000)) << "the control was not started";
        } else {
            ASSERT_EQ(1u, recorder.Boxes().size());
            EXPECT_EQ(ProgramTexts.RelaunchFailed, recorder.Boxes()[0].text);
            // The replacement is someone else's: left as it is.
            EXPECT_TRUE(Exists(SeamDestination));
            DeleteFileA((SwappedAway + SeamDestination.substr(SeamDestination.rfind('\\'))).c_str());
            RemoveDirectoryA(SwappedAway.c_str());
        }
        RemoveSeamFolder();
    }
    ExpectStarts(started);
}

// Under administrator rights (every process under Wine) the copy's folder
// lies in the system's temporary folder, which ordinary users cannot
// rearrange; without them, in the user's own.
TEST(Relaunch, CopiesOfAnElevatedRunLieInTheSystemsTemporaryFolder)
{
    char windows[MAX_PATH];
    ASSERT_TRUE(GetSystemWindowsDirectoryA(windows, sizeof windows));
    char temp[MAX_PATH];
    ASSERT_TRUE(GetTempPathA(sizeof temp, temp));
    struct Case {
        int elevated;
        std::string base;
    } cases[] = {{1, std::string(windows) + "\\Temp\\"}, {0, temp}};
    for (const Case& c : cases) {
        char base[MAX_PATH];
        ASSERT_EQ(1, GetRelaunchBase(c.elevated, base));
        EXPECT_EQ(0, lstrcmpiA(c.base.c_str(), base)) << base;
    }
    EXPECT_EQ(1, IsProcessElevated()) << "every process is an administrator under Wine";
}

// ------------------------------------------------------------ removal

TEST(Relaunch, OwnFolderIsOneOfOursDirectlyInTheTemporaryFolder)
{
    const std::string ours = NameFilledWith(0xA5);
    struct Case {
        const char* name;
        std::string ownPath;
        std::string tempFolder;
        std::string folder;  // empty: not ours
    } cases[] = {
        {"ours", "C:\\T\\" + ours + "\\Uninstall.exe", "C:\\T\\", "C:\\T\\" + ours},
        {"temporary folder without backslash", "C:\\T\\" + ours + "\\Uninstall.exe", "C:\\T", "C:\\T\\" + ours},
        {"letter case", "c:\\users\\A\\temp\\" + ours + "\\Uninstall.exe", "C:\\Users\\a\\Temp\\",
         "c:\\users\\A\\temp\\" + ours},
        {"the installed program", "C:\\Program Files\\Corvexa\\Lumivane\\UnInstall\\Uninstall.exe", "C:\\T\\",
         ""},
        {"directly in the temporary folder", "C:\\T\\Uninstall.exe", "C:\\T\\", ""},
        {"one folder deeper", "C:\\T\\" + ours + "\\x\\Uninstall.exe", "C:\\T\\", ""},
        {"below a folder of ours", "C:\\T\\" + ours + "\\" + ours + "\\Uninstall.exe", "C:\\T\\", ""},
        {"another folder", "C:\\T2\\" + ours + "\\Uninstall.exe", "C:\\T\\", ""},
        {"a name not ours", "C:\\T\\" + ours.substr(0, ours.size() - 1) + "\\Uninstall.exe", "C:\\T\\", ""},
        {"no folder", "Uninstall.exe", "C:\\T\\", ""},
        {"in the root", "\\" + ours + "\\Uninstall.exe", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char folder[MAX_PATH];
        memset(folder, 'x', sizeof folder);
        EXPECT_EQ(c.folder.empty() ? 0 : 1, RelaunchFolderOf(c.ownPath.c_str(), c.tempFolder.c_str(), folder));
        EXPECT_EQ(c.folder, folder);
    }
}

// A relaunch clears what earlier runs left: each folder of ours whose
// program has ended goes; one whose program still runs, or that holds
// anything else, stays; names that are not ours are never touched.
TEST(Relaunch, OldFoldersGoOnceTheirProgramsHaveEnded)
{
    ScratchFolder scratch("relaunch_old");
    const std::string program = "Uninstall.exe";
    const std::string ended = NameFilledWith(0x01), empty = NameFilledWith(0x02), running = NameFilledWith(0x03),
                      withNotes = NameFilledWith(0x04), ours = NameFilledWith(0x05);
    const std::string digits = ours.substr(kPrefix.size());
    struct Entry {
        std::string folder;
        std::vector<std::string> files;
        std::vector<std::string> staying;  // "" for the folder itself
    } entries[] = {
        {ended, {program}, {}},
        {empty, {}, {}},
        // A silent first process's file, moved beside the copy, goes too.
        {NameFilledWith(0x06), {program, program + RelaunchAsideSuffix}, {}},
        {running, {program}, {"", program}},
        {withNotes, {program, "notes.txt"}, {"", "notes.txt"}},
        {kPrefix + digits.substr(1), {program}, {"", program}},
        {kPrefix + "ABCDEF" + digits.substr(6), {program}, {"", program}},
        {"OtherProduct-" + digits, {program}, {"", program}},
    };
    for (const Entry& e : entries) {
        scratch.MakeFolder(e.folder);
        for (const std::string& file : e.files)
            ASSERT_TRUE(CopyFileA(PLANTED_PROGRAM_PATH, scratch.Path(e.folder + "\\" + file).c_str(), FALSE));
    }
    // A file with a name of ours is not a folder of ours.
    scratch.MakeFile(ours, "a file");

    // The program leaves its trace once it runs.
    const std::string trace = scratch.Path("running");
    SetEnvironmentVariableA("LUMIVANE_PLANTED_TRACE", trace.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + scratch.Path(running + "\\" + program) + "\" --stay";
    const BOOL started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &process);
    SetEnvironmentVariableA("LUMIVANE_PLANTED_TRACE", nullptr);
    ASSERT_TRUE(started);
    EXPECT_TRUE(WaitForFile(trace, 20000)) << "the program did not start";

    RemoveOldRelaunchFolders((scratch.Path() + "\\").c_str(), program.c_str());

    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);

    for (const Entry& e : entries) {
        SCOPED_TRACE(e.folder);
        EXPECT_EQ(!e.staying.empty(), IsFolder(scratch.Path(e.folder)));
        for (const std::string& file : e.files) {
            bool stays = false;
            for (const std::string& kept : e.staying)
                stays = stays || kept == file;
            EXPECT_EQ(stays, Exists(scratch.Path(e.folder + "\\" + file))) << file;
        }
    }
    EXPECT_EQ("a file", scratch.ReadText(ours));
}

// A name of ours that is a link to another folder (someone's trap for a
// program that deletes with administrator rights) is never followed. The
// build makes the link: a Unix symbolic link, which Wine shows as a
// reparse point.
TEST(Relaunch, OldFolderThatIsALinkIsNotFollowed)
{
    const std::string fixture = RELAUNCH_LINK_FIXTURE;
    const std::string link = fixture + "\\" + NameFilledWith(0x77);
    const std::string target = fixture + "\\elsewhere\\Uninstall.exe";
    ASSERT_TRUE(IsFolder(link)) << "the build did not make the link " << link;
    ASSERT_TRUE(GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) << "not a reparse point";
    ASSERT_TRUE(CopyFileA(PLANTED_PROGRAM_PATH, target.c_str(), FALSE));

    RemoveOldRelaunchFolders(fixture.c_str(), "Uninstall.exe");

    EXPECT_TRUE(Exists(target)) << "deleted through the link";
    EXPECT_TRUE(IsFolder(link));
    DeleteFileA(target.c_str());
}
