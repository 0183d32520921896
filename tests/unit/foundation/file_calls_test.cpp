#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_calls.h"
#include "support/scratch_folder.h"
#include "support/unix_link.h"

TEST(FileCallDecisions, AnObjectsNameBecomesItsDrivePath)
{
    // Each slot is a drive letter minus 'A', so 26 slots cover A to Z. A letter left null has no
    // target and can never be the answer.
    const wchar_t* targets[26] = {};
    targets['C' - 'A'] = L"\\Device\\HarddiskVolume1";
    targets['D' - 'A'] = L"\\Device\\HarddiskVolume10";
    targets['E' - 'A'] = L"\\Device\\CdRom0";
    // A target that is itself a drive path, not a device. The case for
    // "\Device\HarddiskVolume1\Projects\a.txt" expects C:, so a name must map through the device's
    // own letter and never through this one.
    targets['S' - 'A'] = L"\\??\\C:\\Projects";  // a subst drive
    // A network drive whose target carries a redirector prefix and a session part. The cases
    // expect every redirector form to come out as the same UNC path, with that part dropped.
    targets['Z' - 'A'] = L"\\Device\\LanmanRedirector\\;Z:00000000000003e7\\server\\share";
    // A null drivePath means DrivePathOfObjectName must return 0. Otherwise it must return nonzero
    // and write exactly that text.
    struct Case {
        const wchar_t* objectName;
        const wchar_t* drivePath;  // null: none
    } cases[] = {
        {L"\\??\\C:\\Lumivane\\Help", L"\\\\?\\C:\\Lumivane\\Help"},
        {L"\\??\\UNC\\server\\share\\setup.log", L"\\\\?\\UNC\\server\\share\\setup.log"},
        {L"\\Device\\HarddiskVolume1\\Program Files\\Lumivane", L"\\\\?\\C:\\Program Files\\Lumivane"},
        {L"\\Device\\HarddiskVolume1\\", L"\\\\?\\C:\\"},
        {L"\\Device\\HarddiskVolume1", L"\\\\?\\C:\\"},
        {L"\\device\\harddiskvolume1\\x", L"\\\\?\\C:\\x"},
        // Volume 10 is not volume 1 with a "0" after it.
        {L"\\Device\\HarddiskVolume10\\Data", L"\\\\?\\D:\\Data"},
        {L"\\Device\\CdRom0\\setup.exe", L"\\\\?\\E:\\setup.exe"},
        // A file of the subst drive has the name of its own drive.
        {L"\\Device\\HarddiskVolume1\\Projects\\a.txt", L"\\\\?\\C:\\Projects\\a.txt"},
        // Network names, whichever redirector and whatever it adds.
        {L"\\Device\\Mup\\server\\share\\Lumivane", L"\\\\?\\UNC\\server\\share\\Lumivane"},
        {L"\\Device\\LanmanRedirector\\server\\share\\a.txt", L"\\\\?\\UNC\\server\\share\\a.txt"},
        {L"\\Device\\LanmanRedirector\\;Z:00000000000003e7\\server\\share\\a.txt",
         L"\\\\?\\UNC\\server\\share\\a.txt"},
        {L"\\Device\\Mup\\;LanmanRedirector\\;Z:00000000000003e7\\server\\share\\a.txt",
         L"\\\\?\\UNC\\server\\share\\a.txt"},
        // Nothing a drive has, or no share: no drive path at all.
        {L"\\Device\\HarddiskVolume2\\Data", nullptr},
        {L"\\Device\\HarddiskVolume", nullptr},
        {L"\\Device\\Mup\\server", nullptr},
        {L"\\Device\\Mup\\server\\", nullptr},
        {L"\\Device\\Mup\\;LanmanRedirector", nullptr},
        {L"\\Device\\NamedPipe\\pipe", nullptr},
        {L"\\??", nullptr},
        {L"", nullptr},
    };
    // "case N" is the index found by pointer difference. The output is compared only when both
    // sides agree that a path exists, so a wrong found flag is reported once.
    for (const Case& c : cases) {
        wchar_t out[MAX_PATH];
        const int found = DrivePathOfObjectName(c.objectName, targets, out, MAX_PATH);
        EXPECT_EQ(c.drivePath != nullptr, found != 0) << "case " << (&c - cases);
        if (found && c.drivePath) {
            EXPECT_STREQ(c.drivePath, out) << "case " << (&c - cases);
        }
    }
    // "\\?\C:\Program Files" needs 20 characters plus the terminator, and only 8 are given. The
    // call must return 0 rather than write a cut path.
    wchar_t small[8];
    EXPECT_EQ(0, DrivePathOfObjectName(L"\\Device\\HarddiskVolume1\\Program Files", targets, small, 8));
}

// The stand-ins against the system's own calls, on the same objects: the
// layer's checks must answer alike whichever it has.
class FileCallStandIns : public ::testing::Test {
protected:
    FileCallStandIns() : scratch("calls") {}

    // LayerCalls is copied by value after each ResolveLayerCalls. This keeps both sets of function
    // pointers, whatever the layer points to once SetUp ends.
    void SetUp() override
    {
        // The returned setting is passed back at the end of SetUp, so later tests run as before.
        // TheXpRecordHasAStandInForEveryVistaCall also reads it to know whether this run is the
        // as-on-XP rerun.
        wasAsOnXp = ResolveLayerCalls(1);
        standIn = *LayerCalls();
        ResolveLayerCalls(0);
        system = *LayerCalls();
        ResolveLayerCalls(wasAsOnXp);
    }

    // Runs after every test, including those that made no link. Only the listing test creates
    // "Linked".
    void TearDown() override
    {
        RemoveUnixLink(scratch.Path("Linked"));
    }

    HANDLE Open(const std::string& relative, DWORD access = FILE_READ_ATTRIBUTES | SYNCHRONIZE)
    {
        return OpenPath(scratch.Path(relative), access);
    }

    static HANDLE OpenPath(const std::string& path, DWORD access = FILE_READ_ATTRIBUTES | SYNCHRONIZE)
    {
        // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileA open folders. FILE_FLAG_OPEN_REPARSE_POINT
        // opens a link itself rather than what it leads to. All three share modes keep this handle
        // from blocking other opens of the same object. Failure returns INVALID_HANDLE_VALUE,
        // which every caller asserts against.
        return CreateFileA(path.c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }

    ScratchFolder scratch;
    int wasAsOnXp = 0;
    // Copies of the two records taken in SetUp. Tests call through these, never through
    // LayerCalls().
    FileCalls standIn{};
    FileCalls system{};
};

TEST_F(FileCallStandIns, TheXpRecordHasAStandInForEveryVistaCall)
{
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // Each entry of the XP record must differ from kernel32's export, so that record never
    // forwards to the system call. If kernel32 lacks an export, GetProcAddress gives null and the
    // check still requires a non-null entry.
    EXPECT_NE((void*)GetProcAddress(kernel, "GetFileInformationByHandleEx"),
              (void*)standIn.GetFileInformationByHandleEx);
    EXPECT_NE((void*)GetProcAddress(kernel, "SetFileInformationByHandle"), (void*)standIn.SetFileInformationByHandle);
    EXPECT_NE((void*)GetProcAddress(kernel, "GetFinalPathNameByHandleW"), (void*)standIn.GetFinalPathNameByHandleW);
    EXPECT_NE((void*)GetProcAddress(kernel, "CompareStringOrdinal"), (void*)standIn.CompareStringOrdinal);
    EXPECT_EQ((void*)GetProcAddress(kernel, "GetFinalPathNameByHandleW"), (void*)system.GetFinalPathNameByHandleW);
    // The rerun of the foundation's tests as on XP goes through them.
    if (wasAsOnXp) {
        // Only in the as-on-XP rerun does the live layer hold the XP record's comparison.
        EXPECT_EQ((void*)standIn.CompareStringOrdinal, (void*)LayerCalls()->CompareStringOrdinal);
    }
}

TEST_F(FileCallStandIns, OrdinalComparisonsAnswerAlike)
{
    // Each pair is compared whole (length -1, up to the terminator) and by first character only
    // (length 1), both with and without ignoring case.
    struct Case {
        const wchar_t* first;
        const wchar_t* second;
    } cases[] = {
        {L"C:\\Logs\\setup.log", L"c:\\logs\\SETUP.LOG"},
        {L"\xC9t\xE9", L"\xE9T\xC9"},             // É and é
        {L"stra\xDF" L"e", L"STRASSE"},          // ß is no "SS" in an ordinal comparison
        {L"\x131", L"I"},                        // the dotless i
        {L"\x3A3\x3C3", L"\x3C3\x3A3"},          // Greek sigma
        {L"\xFF21", L"\xFF41"},                  // fullwidth A and a
        {L"Lumivane", L"Lumivane Old"},
        {L"Lumivane Old", L"Lumivane"},
        {L"a", L"B"},
        {L"[", L"a"},                            // between the cases of the ASCII letters
        {L"", L""},
        {L"", L"a"},
    };
    for (const Case& c : cases) {
        // For {"a", "B"}: without ignoring case, 'a' (0x61) sorts after 'B' (0x42). Ignoring case,
        // a comes before b. "[" (0x5B) lies between 'Z' and 'a', so its answer against "a" depends
        // on whether case is folded up or down.
        for (BOOL ignoreCase : {TRUE, FALSE}) {
            // The raw return values are compared, so a failure (0) on one side and a result on the
            // other also shows.
            EXPECT_EQ(system.CompareStringOrdinal(c.first, -1, c.second, -1, ignoreCase),
                      standIn.CompareStringOrdinal(c.first, -1, c.second, -1, ignoreCase))
                << "case " << (&c - cases) << (ignoreCase ? " ignoring case" : "");
            EXPECT_EQ(system.CompareStringOrdinal(c.first, 1, c.second, 1, ignoreCase),
                      standIn.CompareStringOrdinal(c.first, 1, c.second, 1, ignoreCase))
                << "case " << (&c - cases) << " first characters";
        }
    }
}

// Final paths, attributes and listings of the same objects: a file, a
// read-only file, folders, a file reached through a link (Wine shows where
// it leads), the link itself, the drive's root and a short name.
TEST_F(FileCallStandIns, FinalPathsAttributesAndListingsAnswerAlike)
{
    // The third argument true makes readonly.txt read-only. The end of the test clears that
    // attribute again.
    scratch.MakeFile("Folder\\file.txt", "file");
    scratch.MakeFile("Folder\\readonly.txt", "kept", true);
    scratch.MakeFile("Folder\\Sub\\deep.txt", "deep");
    scratch.MakeFile("Victim\\victim.txt", "victim");
    // Linked leads to Victim. Opening "Linked\victim.txt" goes through the link, while "Linked"
    // itself is opened as the reparse point.
    ASSERT_TRUE(MakeUnixLink(scratch.Path("Linked"), scratch.Path("Victim")));
    std::vector<std::string> paths;
    for (const char* relative :
         {"Folder\\file.txt", "Folder\\readonly.txt", "Folder", "Folder\\Sub", "Linked\\victim.txt", "Linked"})
        paths.push_back(scratch.Path(relative));
    // The drive's root, and a file opened by its short name: the final
    // path has the long one.
    paths.push_back(scratch.Path().substr(0, 3));
    scratch.MakeFile("A Long Folder Name\\A Long File Name.txt", "long");
    char shortPath[MAX_PATH];
    // GetShortPathNameA returns 0 on failure. The '~' check makes sure a short form was really
    // produced; otherwise this case would repeat a long-name case.
    ASSERT_NE(0u, GetShortPathNameA(scratch.Path("A Long Folder Name\\A Long File Name.txt").c_str(), shortPath,
                                    MAX_PATH));
    ASSERT_NE(nullptr, strchr(shortPath, '~')) << shortPath;
    paths.push_back(shortPath);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        HANDLE object = OpenPath(path);
        ASSERT_NE(INVALID_HANDLE_VALUE, object);
        wchar_t systemPath[MAX_PATH + 8] = L"";
        wchar_t standInPath[MAX_PATH + 8] = L"";
        // Normalized names in drive-letter form are the only flags compared here.
        // AStandInRefusesWhatItCannotDo covers VOLUME_NAME_NT.
        const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
        const DWORD systemLength = system.GetFinalPathNameByHandleW(object, systemPath, MAX_PATH + 8, flags);
        const DWORD standInLength = standIn.GetFinalPathNameByHandleW(object, standInPath, MAX_PATH + 8, flags);
        EXPECT_NE(0u, systemLength);
        // On success the returned length excludes the terminator, so the lengths must match as
        // well as the text.
        EXPECT_EQ(systemLength, standInLength);
        EXPECT_STREQ(systemPath, standInPath);
        // Too small a buffer: the size needed, as the system says it.
        wchar_t tiny[4];
        // With a 4-character buffer the call fails and returns the size needed, terminator
        // included. Both records must give the same number.
        EXPECT_EQ(system.GetFinalPathNameByHandleW(object, tiny, 4, flags),
                  standIn.GetFinalPathNameByHandleW(object, tiny, 4, flags));

        FILE_BASIC_INFO systemBasic, standInBasic;
        // The 0x55 fill makes any byte one record leaves unwritten, padding included, differ from
        // a written zero. The memcmp then catches it.
        memset(&systemBasic, 0x55, sizeof systemBasic);
        memset(&standInBasic, 0x55, sizeof standInBasic);
        ASSERT_TRUE(system.GetFileInformationByHandleEx(object, FileBasicInfo, &systemBasic, sizeof systemBasic));
        ASSERT_TRUE(standIn.GetFileInformationByHandleEx(object, FileBasicInfo, &standInBasic, sizeof standInBasic));
        EXPECT_EQ(0, memcmp(&systemBasic, &standInBasic, sizeof systemBasic));
        CloseHandle(object);
    }

    // A listing read whole, restarted, then read on to its end, in small
    // buffers so that it takes several reads.
    HANDLE folder = Open("Folder", FILE_LIST_DIRECTORY | SYNCHRONIZE);
    ASSERT_NE(INVALID_HANDLE_VALUE, folder);
    // Index 0 holds what the system record returned, index 1 what the XP record returned; the same
    // order holds in calls and endErrors.
    std::vector<std::wstring> listings[2];
    DWORD endErrors[2] = {};
    const FileCalls* calls[2] = {&system, &standIn};
    for (int which = 0; which < 2; which++) {
        // The alignment is 8 because FILE_ID_BOTH_DIR_INFO holds 64-bit fields read in place from
        // this buffer.
        alignas(8) BYTE listing[160];
        // The first read uses the restart class, so the listing starts from its first entry. Every
        // later read uses the continuing class, and the loop ends at the first failing call.
        FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
        while (calls[which]->GetFileInformationByHandleEx(folder, request, listing, sizeof listing)) {
            request = FileIdBothDirectoryInfo;
            for (DWORD at = 0;;) {
                // Entries are chained by NextEntryOffset, and 0 marks the last one in this buffer.
                // FileNameLength counts bytes, not characters, and the name has no terminator.
                const FILE_ID_BOTH_DIR_INFO* entry = (const FILE_ID_BOTH_DIR_INFO*)(listing + at);
                // A trailing backslash marks folders, so the comparison also covers the directory
                // attribute.
                listings[which].push_back(std::wstring(entry->FileName, entry->FileNameLength / sizeof(wchar_t))
                                          + (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY ? L"\\" : L""));
                if (!entry->NextEntryOffset)
                    break;
                at += entry->NextEntryOffset;
            }
        }
        // Read right after the failing call, before any other call can change the last error.
        endErrors[which] = GetLastError();
    }
    CloseHandle(folder);
    // Five entries: ".", "..", file.txt, readonly.txt and Sub. The listing is not recursive, so
    // Sub\deep.txt does not appear.
    EXPECT_EQ(5u, listings[0].size());  // ".", "..", two files and a folder
    EXPECT_EQ(listings[0], listings[1]);
    EXPECT_EQ((DWORD)ERROR_NO_MORE_FILES, endErrors[0]);
    EXPECT_EQ(endErrors[0], endErrors[1]);
    // Clears the read-only attribute so the file no longer resists deletion.
    SetFileAttributesA(scratch.Path("Folder\\readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Renames and deletions by handle, the same steps through either record:
// the same results, the same errors, the same files left.
TEST_F(FileCallStandIns, RenamesAndDeletionsAnswerAlike)
{
    const FileCalls* calls[2] = {&system, &standIn};
    std::vector<std::string> outcomes[2];
    for (int which = 0; which < 2; which++) {
        // Each record works in its own subfolder, so one run's renames and deletions cannot change
        // what the other finds.
        const std::string area = which ? "StandIn" : "System";
        scratch.MakeFile(area + "\\moved.txt", "moved");
        scratch.MakeFile(area + "\\there.txt", "there");
        scratch.MakeFile(area + "\\Full\\inside.txt", "inside");
        scratch.MakeFolder(area + "\\Empty");
        scratch.MakeFile(area + "\\readonly.txt", "kept", true);

        auto rename = [&](HANDLE object, const std::string& to, BOOLEAN replace) {
            // The union gives FILE_RENAME_INFO room for a name of MAX_PATH+8 characters. Zeroing
            // it leaves RootDirectory null, so the name stands as a full NT path.
            union {
                FILE_RENAME_INFO info;
                BYTE bytes[sizeof(FILE_RENAME_INFO) + (MAX_PATH + 8) * sizeof(wchar_t)];
            } request;
            memset(&request, 0, sizeof request);
            const std::string full = "\\??\\" + scratch.Path(area + "\\" + to);
            const int length = MultiByteToWideChar(CP_ACP, 0, full.c_str(), -1, request.info.FileName, MAX_PATH + 8);
            request.info.ReplaceIfExists = replace;
            request.info.FileNameLength = (DWORD)((length - 1) * sizeof(wchar_t));
            SetLastError(0);
            const BOOL done =
                calls[which]->SetFileInformationByHandle(object, FileRenameInfo, &request, sizeof request);
            // Yields "done/error", for example "1/0". The last error is read only on failure;
            // SetLastError(0) just before keeps a stale value out of it.
            return std::to_string(done) + "/" + std::to_string(done ? 0 : GetLastError());
        };
        auto remove = [&](HANDLE object) {
            // DeleteFile set to TRUE marks the object for deletion, which happens when its handle
            // is closed.
            FILE_DISPOSITION_INFO disposition = {TRUE};
            SetLastError(0);
            const BOOL done =
                calls[which]->SetFileInformationByHandle(object, FileDispositionInfo, &disposition, sizeof disposition);
            return std::to_string(done) + "/" + std::to_string(done ? 0 : GetLastError());
        };

        // DELETE access is needed both to rename the handle and to mark it for deletion.
        HANDLE moved = Open(area + "\\moved.txt", DELETE | SYNCHRONIZE);
        ASSERT_NE(INVALID_HANDLE_VALUE, moved);
        // The steps run in order on one handle. The first rename lands on an existing file without
        // replacing. After "aside" succeeds, the handle names aside.txt. "replacing" then moves it
        // over there.txt.
        outcomes[which].push_back("onto a file: " + rename(moved, "there.txt", FALSE));
        outcomes[which].push_back("aside: " + rename(moved, "aside.txt", FALSE));
        outcomes[which].push_back("replacing: " + rename(moved, "there.txt", TRUE));
        outcomes[which].push_back("into a missing folder: " + rename(moved, "Missing\\x.txt", FALSE));
        CloseHandle(moved);
        // Full holds a file, Empty holds none, readonly.txt is read-only and there.txt now has the
        // moved content. Only Empty and there.txt have fixed expected results; the rest need only
        // match between the records.
        for (const char* name : {"Full", "Empty", "readonly.txt", "there.txt"}) {
            HANDLE object = Open(area + "\\" + name, DELETE | SYNCHRONIZE);
            ASSERT_NE(INVALID_HANDLE_VALUE, object) << name;
            outcomes[which].push_back(std::string(name) + ": " + remove(object));
            CloseHandle(object);
        }
        for (const char* name : {"moved.txt", "aside.txt", "there.txt", "Full", "Empty", "readonly.txt"})
            outcomes[which].push_back(std::string(name) + (scratch.Exists(area + "\\" + name) ? " stays" : " gone"));
        SetFileAttributesA(scratch.Path(area + "\\readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    // What the steps are meant to do, so that alike is also right.
    EXPECT_EQ("replacing: 1/0", outcomes[0][2]);
    EXPECT_EQ("Empty: 1/0", outcomes[0][5]);
    EXPECT_EQ("there.txt gone", outcomes[0][10]);
}

// A stand-in asked for what it does not do refuses: the layer's check then
// fails closed.
TEST_F(FileCallStandIns, AStandInRefusesWhatItCannotDo)
{
    scratch.MakeFile("file.txt", "file");
    HANDLE object = Open("file.txt");
    ASSERT_NE(INVALID_HANDLE_VALUE, object);
    FILE_STANDARD_INFO standard;
    // FileStandardInfo is not a class the XP record reads. It must fail and set
    // ERROR_NOT_SUPPORTED.
    EXPECT_FALSE(standIn.GetFileInformationByHandleEx(object, FileStandardInfo, &standard, sizeof standard));
    EXPECT_EQ((DWORD)ERROR_NOT_SUPPORTED, GetLastError());
    FILE_BASIC_INFO basic = {};
    EXPECT_FALSE(standIn.SetFileInformationByHandle(object, FileBasicInfo, &basic, sizeof basic));
    EXPECT_EQ((DWORD)ERROR_NOT_SUPPORTED, GetLastError());
    wchar_t path[MAX_PATH + 8];
    // VOLUME_NAME_NT is not among the flags the XP record handles. A result of 0 with
    // ERROR_NOT_SUPPORTED is required.
    EXPECT_EQ(0u, standIn.GetFinalPathNameByHandleW(object, path, MAX_PATH + 8, VOLUME_NAME_NT));
    EXPECT_EQ((DWORD)ERROR_NOT_SUPPORTED, GetLastError());
    CloseHandle(object);
}
