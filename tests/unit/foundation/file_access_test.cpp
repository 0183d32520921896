/*
 * Tests the file layer's open, create, read, write, seek, length, temporary-file, memory-file,
 * existence and folder-creation calls against a scratch folder on disk. The fixture swaps the
 * layer's Platform.CreateFileA and Platform.Sleep for hooks that record each path tried and each
 * wait asked for, and that can fail the first attempts with a lock violation. MessageRecorder
 * collects the message boxes the layer shows on failure, so tests check both return values and box
 * text. Each test also moves the current folder into a scratch "current" folder, so the layer's
 * bare-name fallback can be seen there, and TearDown restores the saved folder.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "foundation/file_access.h"
#include "foundation/general.h"
#include "foundation/platform.h"
#include "foundation/run_log.h"
#include "shell/program_state.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"

// The style every file-layer error box is expected to carry, checked by OnlyBoxText and by the
// per-call failure test; the temporary-file failure test expects MB_ICONERROR instead.
static const UINT ErrorStyle = 0x50030;
static const std::string OpenFailed = "Could not open/read from a file that was asked for.";
static const std::string CreateFailed = "Could not create a file that was asked for.";

// Builds the expected text of a box that names its file: the message, a blank line, then the path
// exactly as the caller passed it.
static std::string Named(const std::string& text, const std::string& path)
{
    return text + "\n\nThe file is called " + path;
}

// Every CreateFileA of the layer passes through here. While LockedAttempts
// is above zero the call fails as if another process held a byte-range lock;
// each wait of the layer lets one attempt less meet the lock. Wine's
// CreateFileA does not report byte-range locks (only ReadFile and WriteFile
// would meet them), so the lock has to be simulated at this seam.
static std::vector<std::string> Attempts;
// Each millisecond count the layer passed to its Sleep, in call order.
static std::vector<DWORD> Waits;
// Reset to zero in SetUp, so the hook forwards every call unless a test sets a count.
static int LockedAttempts;

// Records the path before deciding, so failed attempts are counted too. With LockedAttempts at 3
// the first three calls fail with ERROR_LOCK_VIOLATION and CountWait lowers the count between
// them, so the fourth reaches the real CreateFileA.
static HANDLE WINAPI CreateFileMeetingLock(LPCSTR path, DWORD access, DWORD share,
                                           LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                           DWORD flags, HANDLE templateFile)
{
    Attempts.push_back(path);
    if (LockedAttempts > 0) {
        SetLastError(ERROR_LOCK_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(path, access, share, security, disposition, flags, templateFile);
}

// Replaces Sleep without sleeping: noting the wait and releasing one locked attempt ties the
// number of waits to the starting LockedAttempts.
static void WINAPI CountWait(DWORD milliseconds)
{
    Waits.push_back(milliseconds);
    LockedAttempts--;
}

class FileAccess : public ::testing::Test {
protected:
    FileAccess() : scratch("files") {}

    // Clears all recorded attempts and waits and lifts any simulated lock, so no test sees
    // another's calls; the hooks are installed before any test code opens a file.
    void SetUp() override
    {
        ResetProgramState();
        SelectProgramCaption();
        Attempts.clear();
        Waits.clear();
        LockedAttempts = 0;
        Platform.CreateFileA = CreateFileMeetingLock;
        Platform.Sleep = CountWait;
        // The runner's folder is saved so TearDown can return to it, since the tests below depend
        // on "current" being the working folder.
        GetCurrentDirectoryA(sizeof savedFolder, savedFolder);
        scratch.MakeFolder("current");
        SetCurrentDirectoryA(scratch.Path("current").c_str());
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(savedFolder);
        ResetProgramState();
    }

    // The one box shown so far, checked for the foundation's caption and style.
    std::string OnlyBoxText()
    {
        // When there is not exactly one box, a count such as "2 boxes" is returned instead, so the
        // caller's comparison fails with a readable value rather than indexing past the list.
        if (recorder.Boxes().size() != 1)
            return std::to_string(recorder.Boxes().size()) + " boxes";
        EXPECT_EQ("Lumivane Setup v1.5", recorder.Boxes()[0].caption);
        EXPECT_EQ(ErrorStyle, recorder.Boxes()[0].style);
        return recorder.Boxes()[0].text;
    }

    ScratchFolder scratch;
    MessageRecorder recorder;
    char savedFolder[MAX_PATH];
};

TEST_F(FileAccess, WrittenFileReadsBackWithSeekAndLength)
{
    std::string path = scratch.Path("data.bin");
    // The caller gets nullptr on failure, not INVALID_HANDLE_VALUE, as every test here compares
    // against nullptr.
    HANDLE file = CreateFileForWriting(path.c_str());
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(1, WriteToFile(file, "hello world", 11));
    // CloseFile nulls the caller's handle; closing the null handle again is expected to show no
    // box, checked at the end of this block.
    CloseFile(&file);
    EXPECT_EQ(nullptr, file);
    CloseFile(&file);

    file = OpenFileForReading(path.c_str());
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(11u, GetFileLength(file));
    char word[6] = "";
    // Offset 6 in "hello world" is the 'w', so five bytes give "world"; word[5] keeps the
    // terminator from its initialiser.
    EXPECT_EQ(1, SeekFile(file, 6));
    EXPECT_EQ(1, ReadFromFile(file, word, 5));
    EXPECT_STREQ("world", word);
    EXPECT_TRUE(recorder.Boxes().empty());

    // The position is now 11, the file's end, so even a one-byte read falls short: 0 is returned
    // and one box names the problem without a file name.
    EXPECT_EQ(0, ReadFromFile(file, word, 1));
    EXPECT_EQ("File reading problem, not enough information was read.", OnlyBoxText());
    CloseFile(&file);
}

TEST_F(FileAccess, CreatingAnExistingFileEmptiesIt)
{
    scratch.MakeFile("old.txt", std::string(100, 'o'));
    HANDLE file = CreateFileForWriting(scratch.Path("old.txt").c_str());
    ASSERT_NE(nullptr, file);
    // A fresh handle on a 100-byte file already reports length 0, so creation truncates rather
    // than overwriting in place.
    EXPECT_EQ(0u, GetFileLength(file));
    CloseFile(&file);
    EXPECT_EQ("", scratch.ReadText("old.txt"));
}

TEST_F(FileAccess, MissingFileIsFoundByItsBareNameInTheCurrentFolder)
{
    // Only the current folder holds x.txt; the Data folder under scratch does not exist.
    scratch.MakeFile("current\\x.txt", "from the current folder");
    std::string path = scratch.Path("Data\\x.txt");
    HANDLE file = OpenFileForReading(path.c_str());
    ASSERT_NE(nullptr, file);
    char text[24] = "";
    EXPECT_EQ(1, ReadFromFile(file, text, 23));
    EXPECT_STREQ("from the current folder", text);
    CloseFile(&file);
    // Exactly two attempts: the full path, then its last component alone, which resolves against
    // the current folder.
    EXPECT_EQ((std::vector<std::string>{path, "x.txt"}), Attempts);
    EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(FileAccess, MissingFileIsReportedByThePathAsGiven)
{
    std::string path = scratch.Path("Data\\x.txt");
    EXPECT_EQ(nullptr, OpenFileForReading(path.c_str()));
    // When the bare name fails as well, the box names the path as given, not the bare name that
    // was tried second.
    EXPECT_EQ(Named(OpenFailed, path), OnlyBoxText());
}

// A byte-range lock is waited for in 500 ms steps until it goes.
TEST_F(FileAccess, LockedFileIsWaitedForUntilTheLockGoes)
{
    struct Case {
        const char* operation;
        HANDLE (*open)(const char*);
    } cases[] = {
        {"read", OpenFileForReading},
        {"write", CreateFileForWriting},
    };
    scratch.MakeFile("locked.txt", "content");
    std::string path = scratch.Path("locked.txt");
    for (const Case& c : cases) {
        Attempts.clear();
        Waits.clear();
        // Trace: three locked attempts mean attempt, wait, attempt, wait, attempt, wait, attempt;
        // this gives three 500 ms waits and four attempts for both reading and writing.
        LockedAttempts = 3;
        HANDLE file = c.open(path.c_str());
        EXPECT_NE(nullptr, file) << c.operation;
        CloseFile(&file);
        EXPECT_EQ((std::vector<DWORD>{500, 500, 500}), Waits) << c.operation;
        EXPECT_EQ(4u, Attempts.size()) << c.operation;
    }
    EXPECT_TRUE(recorder.Boxes().empty());
}

// Sharing violations and other refusals end the attempt at once: no waiting.
TEST_F(FileAccess, FileThatCannotBeOpenedFailsWithoutWaiting)
{
    scratch.MakeFile("held.txt", "held");
    std::string held = scratch.Path("held.txt");
    // (A read-only file is no test case here: Wine run as root writes it.)
    std::string nowhere = scratch.Path("missing\\new.txt");
    // Share mode 0 makes every later open of held.txt fail with a sharing violation, not a lock
    // violation, for as long as holder stays open.
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);

    struct Case {
        HANDLE (*open)(const char*);
        std::string path;
        std::vector<std::string> attempts;
        std::string message;
    } cases[] = {
        {OpenFileForReading, held, {held, "held.txt"}, Named(OpenFailed, held)},
        {CreateFileForWriting, held, {held}, Named(CreateFailed, held)},
        {CreateFileForWriting, nowhere, {nowhere}, Named(CreateFailed, nowhere)},
    };
    for (const Case& c : cases) {
        Attempts.clear();
        recorder.Clear();
        EXPECT_EQ(nullptr, c.open(c.path.c_str())) << c.message;
        EXPECT_EQ(c.attempts, Attempts) << c.message;
        EXPECT_EQ(c.message, OnlyBoxText());
    }
    EXPECT_TRUE(Waits.empty());
    CloseHandle(holder);
}

TEST_F(FileAccess, EachFailingCallShowsItsOwnMessage)
{
    scratch.MakeFile("some.txt", "some text");
    std::string path = scratch.Path("some.txt");
    HANDLE reading = OpenFileForReading(path.c_str());
    HANDLE writing = CreateFileForWriting(scratch.Path("other.txt").c_str());
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char buffer[4];

    struct Case {
        const char* call;
        int result;
        std::string message;
    } cases[] = {
        {"read from a write-only file", ReadFromFile(writing, buffer, 4), OpenFailed},
        {"write to a read-only file", WriteToFile(reading, "abcd", 4),
         "Unable to write information to a file."},
        {"seek to a negative position", SeekFile(reading, 0x80000000u),
         "Could not move to the position in the file that is needed."},
        {"length of something that is no file", (int)GetFileLength(event),
         "Could not determine the size of one of the files that is needed."},
    };
    ASSERT_EQ(4u, recorder.Boxes().size());
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(0, cases[i].result) << cases[i].call;
        EXPECT_EQ(cases[i].message, recorder.Boxes()[i].text) << cases[i].call;
        EXPECT_EQ(ErrorStyle, recorder.Boxes()[i].style) << cases[i].call;
    }
    CloseFile(&reading);
    CloseFile(&writing);
    CloseHandle(event);
}

TEST_F(FileAccess, TempFileIsUsableAndGoesWhenClosed)
{
    // CreateTempFile leaves the new file's full path in MessageBuffer; it is copied at once
    // because later calls may reuse the buffer.
    HANDLE file = CreateTempFile();
    ASSERT_NE(nullptr, file);
    std::string name = MessageBuffer;
    EXPECT_EQ(1, FileExists(name.c_str())) << name;
    EXPECT_EQ(1, WriteToFile(file, "scratch data", 12));
    EXPECT_EQ(1, SeekFile(file, 8));
    char text[5] = "";
    EXPECT_EQ(1, ReadFromFile(file, text, 4));
    EXPECT_STREQ("data", text);
    CloseFile(&file);
    // The file is gone after CloseFile, so the temporary file is deleted on close without a
    // separate delete call.
    EXPECT_EQ(0, FileExists(name.c_str())) << name;
    EXPECT_TRUE(recorder.Boxes().empty());
}

// How the temporary file is opened: new, unshared, never over what lies there.
static std::vector<DWORD> Dispositions;
// Records each creation disposition and checks that the share mode is 0, so no other handle can
// open the temporary file while it is in use.
static HANDLE WINAPI CreateFileNotingDisposition(LPCSTR path, DWORD access, DWORD share,
                                                 LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                                 DWORD flags, HANDLE templateFile)
{
    Dispositions.push_back(disposition);
    EXPECT_EQ(0u, share) << path;
    return CreateFileA(path, access, share, security, disposition, flags, templateFile);
}

// The user's temporary folder is the user's to fill: the scratch file is
// made new under a name nobody could have put there beforehand.
TEST_F(FileAccess, TempFilesAreMadeNewUnderUnguessableNames)
{
    Platform.CreateFileA = CreateFileNotingDisposition;
    Dispositions.clear();
    HANDLE first = CreateTempFile();
    ASSERT_NE(nullptr, first);
    const std::string firstName = MessageBuffer;
    HANDLE second = CreateTempFile();
    ASSERT_NE(nullptr, second);
    const std::string secondName = MessageBuffer;
    EXPECT_NE(firstName, secondName);
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    for (const std::string& name : {firstName, secondName}) {
        // The name must start with the temp folder exactly as GetTempPathA returns it, trailing
        // separator included.
        ASSERT_EQ(0u, name.find(folder)) << name;
        const std::string bare = name.substr(strlen(folder));
        // The bare name is a two-character start, 32 characters from index 2 on, and a
        // four-character end. find_first_not_of from index 2 must stop at 34, so those 32 are
        // lowercase hex digits and the end's first character is not one.
        EXPECT_EQ(2u + 32u + 4u, bare.size()) << bare;
        EXPECT_EQ(32u, bare.find_first_not_of("0123456789abcdef", 2) - 2) << bare;
    }
    // CREATE_NEW fails rather than opening a file already there, so a name planted in advance
    // cannot be reused.
    EXPECT_EQ((std::vector<DWORD>{CREATE_NEW, CREATE_NEW}), Dispositions);
    CloseFile(&first);
    CloseFile(&second);
    EXPECT_TRUE(recorder.Boxes().empty());
}

// Fails once with a lock violation: the temporary file is never waited for.
static HANDLE WINAPI FailCreateFile(LPCSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    Attempts.push_back(path);
    SetLastError(ERROR_LOCK_VIOLATION);
    return INVALID_HANDLE_VALUE;
}

TEST_F(FileAccess, TempFileThatCannotBeOpenedShowsAnErrorBoxAndLeavesNothing)
{
    // A real window is made the main window so the box's owner can be checked against it.
    HWND window = CreateWindowA("STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    WizardState.MainWindow = window;
    // Every CreateFileA call now fails with a lock violation, so a retry would show as a second
    // attempt and a wait.
    Platform.CreateFileA = FailCreateFile;

    EXPECT_EQ(nullptr, CreateTempFile());

    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ(CreateFailed, recorder.Boxes()[0].text);
    EXPECT_EQ("Lumivane Setup v1.5", recorder.Boxes()[0].caption);
    EXPECT_EQ(window, recorder.Boxes()[0].owner);
    // Unlike the other failure boxes, this one is expected to carry MB_ICONERROR as its style.
    EXPECT_EQ((UINT)MB_ICONERROR, recorder.Boxes()[0].style);
    ASSERT_EQ(1u, Attempts.size());
    EXPECT_TRUE(Waits.empty());
    // The one path that was tried must not exist afterwards; the streamed text is the failure
    // message.
    EXPECT_EQ(0, FileExists(Attempts[0].c_str())) << "the unique name's empty file stays";
    DestroyWindow(window);
}

TEST_F(FileAccess, MemoryFileReadsSeeksAndRefusesWrites)
{
    char memory[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const DWORD size = 26;
    HANDLE file = OpenMemoryFile(memory, size);
    // The layer hands out one fixed handle value for memory files, not a system handle.
    EXPECT_EQ(MEMORY_FILE_HANDLE, file);
    EXPECT_EQ(size, GetFileLength(file));

    char buffer[20];
    memset(buffer, '.', sizeof buffer);
    EXPECT_EQ(1, ReadFromFile(file, buffer, 3));
    EXPECT_EQ(0, memcmp("ABC", buffer, 3));

    // A read across the end copies what is there and stops at the end.
    memset(buffer, '.', sizeof buffer);
    EXPECT_EQ(1, SeekFile(file, size - 10));
    // Trace: from offset 16, 10 of the 16 bytes exist; "QRSTUVWXYZ" is copied, the last six dots
    // stay, and the short read returns 0 with no box.
    EXPECT_EQ(0, ReadFromFile(file, buffer, 16));
    EXPECT_EQ(0, memcmp("QRSTUVWXYZ......", buffer, 16));
    // buffer[0] still holds 'Q' from the copy above and the call returns 0, so the partial read
    // moved the position past the copied bytes.
    EXPECT_EQ(0, ReadFromFile(file, buffer, 1));
    EXPECT_EQ('Q', buffer[0]);

    // Seeks are unchecked; a read from beyond the end copies nothing.
    memset(buffer, '.', sizeof buffer);
    EXPECT_EQ(1, SeekFile(file, size + 100));
    EXPECT_EQ(0, ReadFromFile(file, buffer, 4));
    EXPECT_EQ(0, memcmp("....", buffer, 4));

    EXPECT_EQ(1, SeekFile(file, 0));
    // Writes fail on the memory file, and the bytes behind it stay unchanged.
    EXPECT_EQ(0, WriteToFile(file, "xyz", 3));
    EXPECT_STREQ("ABCDEFGHIJKLMNOPQRSTUVWXYZ", memory);
    EXPECT_TRUE(recorder.Boxes().empty());

    CloseFile(&file);
    EXPECT_EQ(nullptr, file);
    CloseFile(&file);
}

TEST_F(FileAccess, MemoryFileReadsInPlaceOnlyWhatItHolds)
{
    const char memory[] = "ABCDEFGHIJ";
    HANDLE file = OpenMemoryFile(memory, 10);
    // ReadInPlace returns a pointer into the caller's own memory, not a copy, and moves the
    // position past the bytes it hands out.
    EXPECT_EQ(memory, ReadInPlace(file, 4));
    EXPECT_EQ(memory + 4, ReadInPlace(file, 6)) << "up to the last byte";
    EXPECT_EQ(nullptr, ReadInPlace(file, 1)) << "nothing is left";
    EXPECT_EQ(1, SeekFile(file, 8));
    EXPECT_EQ(nullptr, ReadInPlace(file, 3)) << "past the end";
    // The refused three-byte read at offset 8 left the position at 8, so two bytes are still
    // available there.
    EXPECT_EQ(memory + 8, ReadInPlace(file, 2)) << "a refused read moves nothing";
    EXPECT_EQ(1, SeekFile(file, 50));
    // Even a zero-length read fails once the position lies beyond the end.
    EXPECT_EQ(nullptr, ReadInPlace(file, 0)) << "a position beyond the end";
    CloseFile(&file);

    HANDLE temp = CreateTempFile();
    ASSERT_NE(nullptr, temp);
    // Disk files never give an in-place pointer, and the refusal shows no box.
    EXPECT_EQ(nullptr, ReadInPlace(temp, 1)) << "a file on disk";
    CloseFile(&temp);
    EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(FileAccess, OpeningAMemoryFileReplacesTheEarlierOne)
{
    const char first[] = "first";
    const char second[] = "second";
    HANDLE a = OpenMemoryFile(first, 5);
    HANDLE b = OpenMemoryFile(second, 6);
    char buffer[7] = "";
    EXPECT_EQ(1, ReadFromFile(b, buffer, 6));
    EXPECT_STREQ("second", buffer);
    // Both opens return the same handle, so the earlier handle now reports the second memory's 6
    // bytes.
    EXPECT_EQ(6u, GetFileLength(a));
    CloseFile(&b);
}

TEST_F(FileAccess, ExistenceTestsTellFilesFromFolders)
{
    scratch.MakeFile("file.txt", "x");
    scratch.MakeFolder("folder");
    struct Case {
        std::string path;
        int file;
        int folder;
    } cases[] = {
        {scratch.Path("file.txt"), 1, 0},
        {scratch.Path("folder"), 0, 1},
        {scratch.Path("missing"), 0, 0},
        {scratch.Path("missing\\file.txt"), 0, 0},
        {scratch.Path(std::string(300, 'a')), 0, 0},
        // As a directory search answers: wildcards name the first match,
        // and a trailing separator finds nothing.
        {scratch.Path("fil?.txt"), 1, 0},
        {scratch.Path("fold*"), 0, 1},
        {scratch.Path("*.none"), 0, 0},
        {scratch.Path("folder\\"), 0, 0},
        {scratch.Path("folder/"), 0, 0},
        {scratch.Path("folder\\file.txt\\"), 0, 0},
    };
    for (const Case& c : cases) {
        // FileOrFolderExists is expected to equal the logical OR of the other two checks for every
        // case.
        EXPECT_EQ(c.file, FileExists(c.path.c_str())) << c.path;
        EXPECT_EQ(c.folder, FolderExists(c.path.c_str())) << c.path;
        EXPECT_EQ(c.file | c.folder, FileOrFolderExists(c.path.c_str())) << c.path;
    }
}

TEST(ExistenceNeedsSearch, OnlyPathsAnAttributeQueryWouldAnswerDifferently)
{
    const struct {
        const char* path;
        int search;
    } cases[] = {
        {"C:\\Program Files\\Lumivane\\Viewer.exe", 0},
        {"C:\\Program Files", 0},
        {"relative.txt", 0},
        {"", 0},
        {"C:\\Data\\*.txt", 1},
        {"C:\\Data\\file?.txt", 1},
        {"C:\\Data\\", 1},
        {"C:\\Data/", 1},
        {"C:\\", 1},
        {"C:", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.search, ExistenceNeedsSearch(c.path)) << c.path;
}

TEST_F(FileAccess, CreateFolderPathMakesTheFoldersAlongThePath)
{
    struct Case {
        // A trailing '*' is stripped and a file is made under that name, to block a folder.
        const char* before;  // folder made first, or a file when it ends in '*'
        const char* path;
        PathKind kind;
        int result;
        std::vector<std::string> folders;  // folders that must exist afterwards
        const char* failed;                // the folder a failure names, with its own error
        DWORD error;
    } cases[] = {
        {"", "A\\B\\c.dat", FilePath, 1, {"A", "A\\B"}, "", 0},
        {"A", "A\\B\\c.dat", FilePath, 1, {"A\\B"}, "", 0},
        {"A\\B", "A\\B\\c.dat", FilePath, 1, {"A\\B"}, "", 0},
        {"F*", "F\\c.dat", FilePath, 0, {}, "F", ERROR_ALREADY_EXISTS},
        {"", "A\\B", FolderPath, 1, {"A", "A\\B"}, "", 0},
        {"A\\B", "A\\B", FolderPath, 1, {"A\\B"}, "", 0},
        {"F*", "F", FolderPath, 0, {}, "F", ERROR_ALREADY_EXISTS},
        // The first cause, not "path not found" for the folders below it:
        // a file in the way, a name no folder may have.
        {"F*", "F\\G\\H", FolderPath, 0, {}, "F", ERROR_ALREADY_EXISTS},
        {"A\\F*", "A\\F\\G\\c.dat", FilePath, 0, {}, "A\\F", ERROR_ALREADY_EXISTS},
        {"A", "A\\B|C\\D\\c.dat", FilePath, 0, {"A"}, "A\\B|C", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh "create" scratch folder, so folders left by one case cannot
        // satisfy the next.
        ScratchFolder place("create");
        std::string before = c.before;
        if (!before.empty() && before.back() == '*') {
            place.MakeFile(before.substr(0, before.size() - 1), "a file");
        } else if (!before.empty()) {
            place.MakeFolder(before);
        }
        std::string path = place.Path(c.path);
        std::vector<char> writable(path.begin(), path.end());
        writable.push_back(0);
        const std::string log = place.Path("run.log");
        // A run log opened per case captures only that case's failure line, and stays empty on
        // success.
        ASSERT_EQ(1, OpenRunLog(log.c_str()));

        EXPECT_EQ(c.result, CreateFolderPath(writable.data(), c.kind)) << c.path << " after " << c.before;
        // Read straight after the call, before CloseRunLog can change the last error.
        const DWORD error = GetLastError();
        CloseRunLog();
        EXPECT_EQ(path, std::string(writable.data())) << "the path is put back";
        for (const std::string& folder : c.folders)
            EXPECT_TRUE(place.IsFolder(folder)) << folder << " for " << c.path;
        if (c.kind == FilePath) {
            // With FilePath the last component is a file name: the folders above it are made, the
            // file is not.
            EXPECT_FALSE(place.Exists(c.path)) << "no file is made";
        }
        const std::string logged = place.ReadText("run.log");
        if (c.failed[0]) {
            EXPECT_EQ(c.error, error) << c.path;
            // The failure line names the first folder that could not be made and its own error, as
            // the cases list.
            EXPECT_NE(std::string::npos, logged.find("Failure: the folder " + place.Path(c.failed)
                                                     + " cannot be created (Windows error "
                                                     + std::to_string(c.error) + ":"))
                << logged;
        } else {
            EXPECT_EQ("", logged);
        }
    }
    char bareName[] = "c.dat";
    // A bare file name has no folder part, so there is nothing to make and the call succeeds.
    EXPECT_EQ(1, CreateFolderPath(bareName, FilePath));
    EXPECT_TRUE(recorder.Boxes().empty());
}

// A path that does not fit MAX_PATH is refused before the system sees it; the
// message names it, cut to fit the message buffer.
TEST_F(FileAccess, OverLongPathsAreRefused)
{
    const std::string tooLong = "The file name is too long to be used.";
    struct Case {
        HANDLE (*open)(const char*);
        size_t length;
    } cases[] = {
        {OpenFileForReading, 300},
        {CreateFileForWriting, 300},
        {OpenFileForReading, 900},
        {CreateFileForWriting, 900},
    };
    for (const Case& c : cases) {
        recorder.Clear();
        std::string path = scratch.Path(std::string(c.length, 'n'));
        std::string full = Named(tooLong, path);
        EXPECT_EQ(nullptr, c.open(path.c_str()));
        std::string shown = OnlyBoxText();
        // Text longer than the buffer is cut to gcMessageBufferSize - 1 characters, leaving room
        // for the terminator; shorter text is shown whole.
        size_t expected = full.size() < (size_t)gcMessageBufferSize ? full.size() : gcMessageBufferSize - 1;
        EXPECT_EQ(full.substr(0, expected), shown) << c.length;
    }
    // Long paths are refused before any CreateFileA call, so the hook recorded nothing.
    EXPECT_TRUE(Attempts.empty());

    recorder.Clear();
    std::string path = scratch.Path(std::string(280, 'd'));
    std::vector<char> writable(path.begin(), path.end());
    writable.push_back(0);
    // CreateFolderPath refuses an over-long path for both kinds by returning 0, and shows no box.
    EXPECT_EQ(0, CreateFolderPath(writable.data(), FolderPath));
    EXPECT_EQ(0, CreateFolderPath(writable.data(), FilePath));
    EXPECT_TRUE(recorder.Boxes().empty());
}
