// The creation journal and the copy phase's use of it: a failed copy takes
// back exactly what the run created, a repair nothing; a file in use is
// asked about.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_access.h"
#include "foundation/general.h"
#include "foundation/platform.h"
#include "install/copy_phase.h"
#include "install/copy_progress.h"
#include "install/creation_journal.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "shell/run_options.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"
#include "support/unix_link.h"

namespace {

class CreationJournalTest : public ::testing::Test {
protected:
    CreationJournalTest() : scratch("journal") {}

    void SetUp() override
    {
        ResetProgramState();
        ResetCopyProgress();
        SelectProgramCaption();
        // What the user had before the run.
        scratch.MakeFile("Mine\\user.txt", "user");
        scratch.MakeFile("Mine\\Shared.txt", "old");
        scratch.MakeFolder("Mine\\Kept");
    }

    void TearDown() override
    {
        CloseCreationJournal();
        EXPECT_EQ(nullptr, FileLayerWatch.Created);
        EXPECT_EQ(nullptr, FileLayerWatch.RetryInUse);
        ResetProgramState();
        ResetCopyProgress();
    }

    // Writes text the way extraction does: folders along, then the file.
    void Write(const std::string& relative, const std::string& text)
    {
        char path[MAX_PATH];
        lstrcpynA(path, scratch.Path(relative).c_str(), MAX_PATH);
        CreateFolderPath(path, FilePath);
        HANDLE file = CreateFileForWriting(path);
        ASSERT_NE(nullptr, file) << relative;
        EXPECT_EQ(1, WriteToFile(file, text.data(), (DWORD)text.size()));
        CloseFile(&file);
    }

    void ExpectTheUsersFilesAsTheyWere()
    {
        EXPECT_EQ("user", scratch.ReadText("Mine\\user.txt"));
        EXPECT_TRUE(scratch.IsFolder("Mine\\Kept"));
    }

    ScratchFolder scratch;
    MessageRecorder recorder;
};

TEST_F(CreationJournalTest, UndoTakesBackWhatWasCreatedAndNothingElse)
{
    OpenCreationJournal();
    Write("Mine\\New\\Deeper\\x.dat", "x");
    Write("Mine\\New\\y.dat", "y");
    Write("Mine\\Shared.txt", "new");  // existed: overwritten, never recorded
    Write("Mine\\Kept\\k.txt", "k");
    EXPECT_EQ(5, CreationJournal.Recorded);  // New, Deeper, x.dat, y.dat, k.txt

    UndoCreations();

    EXPECT_FALSE(scratch.Exists("Mine\\New"));
    EXPECT_FALSE(scratch.Exists("Mine\\Kept\\k.txt"));
    EXPECT_EQ("new", scratch.ReadText("Mine\\Shared.txt"));
    ExpectTheUsersFilesAsTheyWere();
    EXPECT_FALSE(CreationJournal.Open);
    EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(CreationJournalTest, ClosingKeepsEverythingAndRecordsNoMore)
{
    OpenCreationJournal();
    Write("Mine\\New\\x.dat", "x");
    CloseCreationJournal();
    Write("Mine\\Later\\z.dat", "z");
    EXPECT_EQ(0, CreationJournal.Recorded);

    UndoCreations();

    EXPECT_EQ("x", scratch.ReadText("Mine\\New\\x.dat"));
    EXPECT_EQ("z", scratch.ReadText("Mine\\Later\\z.dat"));
}

// A folder recorded in the first chunk and one inside it recorded chunks
// later: undone newest first, the inner one goes before the outer one.
TEST_F(CreationJournalTest, RecordsSpanningChunksAreUndoneNewestFirst)
{
    OpenCreationJournal();
    Write("Mine\\Outer\\a.dat", "a");
    const std::string filler = scratch.Path("Mine\\Gone\\") + std::string(150, 'f');
    const int fillers = 3 * gcJournalChunkSize / 150;
    for (int i = 0; i < fillers; i++)
        RecordCreation(filler.c_str(), FilePath);
    Write("Mine\\Outer\\Inner\\b.dat", "b");
    EXPECT_EQ(fillers + 4, CreationJournal.Recorded);

    UndoCreations();

    EXPECT_FALSE(scratch.Exists("Mine\\Outer"));
    ExpectTheUsersFilesAsTheyWere();
}

TEST_F(CreationJournalTest, AFolderThatBecameALinkGoesAsTheLink)
{
    scratch.MakeFile("Elsewhere\\theirs.txt", "theirs");
    OpenCreationJournal();
    Write("Mine\\Made\\m.dat", "m");
    // Someone swaps the folder the run made for a link to their own.
    DeleteFileA(scratch.Path("Mine\\Made\\m.dat").c_str());
    RemoveDirectoryA(scratch.Path("Mine\\Made").c_str());
    ASSERT_TRUE(MakeUnixLink(scratch.Path("Mine\\Made"), scratch.Path("Elsewhere")));
    const bool removable = SystemReadsLinkData(scratch.Path("Mine\\Made"));

    UndoCreations();

    // Gone where the system removes a link as such; Wine 8 cannot, and its
    // removals would reach the target, so there the link stays.
    EXPECT_EQ(!removable, scratch.Exists("Mine\\Made"));
    EXPECT_EQ("theirs", scratch.ReadText("Elsewhere\\theirs.txt"));
    RemoveUnixLink(scratch.Path("Mine\\Made"));
}

TEST(CopyFailureUndone, EveryRunButARepair)
{
    struct Case {
        ProgramModeKind mode;
        BOOL repair;
        int undone;
    } cases[] = {
        {SetupMode, FALSE, 1}, {SetupMode, TRUE, 0}, {AddOnMode, FALSE, 1}, {UninstallMode, FALSE, 0},
    };
    const ProgramModeKind mode = ProgramMode;
    for (const Case& c : cases) {
        ProgramMode = c.mode;
        WizardState.RepairInstall = c.repair;
        EXPECT_EQ(c.undone, CopyFailureIsUndone()) << c.mode << " " << c.repair;
    }
    ProgramMode = mode;
    WizardState.RepairInstall = FALSE;
}

// The copy phase over this program's tiny payload (Readme.txt, Bin\Tiny.dat,
// Data Root\Empty.txt), made to fail at its last entry by a folder of that
// name (a read-only file would not stop a run as root under Wine).
class FailingCopyTest : public CreationJournalTest {
protected:
    void SetUp() override
    {
        CreationJournalTest::SetUp();
        scratch.MakeFile("Mine\\Data Root\\Empty.txt\\inside.txt", "in the way");
        lstrcpynA(WizardState.InstallFolder, (scratch.Path("Mine") + "\\").c_str(), MAX_PATH);
    }
};

TEST_F(FailingCopyTest, AFirstInstallationTakesBackWhatItWrote)
{
    EXPECT_EQ(0, RunCopyPhase());

    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_NE(std::string::npos, recorder.Boxes()[0].text.find("Could not create a file"));
    EXPECT_FALSE(scratch.Exists("Mine\\Readme.txt"));
    EXPECT_FALSE(scratch.Exists("Mine\\Bin"));
    EXPECT_EQ("in the way", scratch.ReadText("Mine\\Data Root\\Empty.txt\\inside.txt"));
    EXPECT_EQ("old", scratch.ReadText("Mine\\Shared.txt"));
    ExpectTheUsersFilesAsTheyWere();
}

TEST_F(FailingCopyTest, ARepairKeepsWhatItWrote)
{
    WizardState.RepairInstall = TRUE;
    scratch.MakeFile("Mine\\Readme.txt", "an older readme");

    EXPECT_EQ(0, RunCopyPhase());

    EXPECT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ(40000u, scratch.ReadText("Mine\\Readme.txt").size());
    EXPECT_EQ("twenty-five bytes exactly", scratch.ReadText("Mine\\Bin\\Tiny.dat"));
    ExpectTheUsersFilesAsTheyWere();
}

// ------------------------------------------------------------ files in use

struct InUsePlay {
    HANDLE held;
    int asked;
    int otherBoxes;     // the file layer's own messages
    int releaseOnAsk;   // which question releases the file (0: none)
    int answer;         // what every question is answered
    std::string text;
    UINT style;
};
InUsePlay InUse;

int WINAPI AnswerInUse(HWND, LPCSTR text, LPCSTR, UINT style)
{
    if (!(style & MB_RETRYCANCEL)) {
        InUse.otherBoxes++;
        return IDOK;
    }
    InUse.asked++;
    InUse.text = text;
    InUse.style = style;
    if (InUse.asked == InUse.releaseOnAsk && InUse.held) {
        CloseHandle(InUse.held);
        InUse.held = nullptr;
    }
    return InUse.answer;
}

TEST_F(CreationJournalTest, AFileInUseIsAskedAboutUntilItIsFreeOrCancelled)
{
    struct Case {
        const char* name;
        int releaseOnAsk;
        int answer;
        int created;
        int asked;
        size_t createMessages;
    } cases[] = {
        {"released on the second question, then Retry", 2, IDRETRY, 1, 2, 0},
        // The person has seen the file named: no second box about it.
        {"Cancel", 0, IDCANCEL, 0, 1, 0},
    };
    const std::string path = scratch.Path("Mine\\Shared.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        InUse = {CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), 0, 0,
                 c.releaseOnAsk, c.answer, "", 0};
        ASSERT_NE(INVALID_HANDLE_VALUE, InUse.held);
        FileLayerWatch.RetryInUse = AskAboutFileInUse;
        Platform.MessageBoxA = AnswerInUse;

        HANDLE file = CreateFileForWriting(path.c_str());

        ResetPlatformCalls();
        FileLayerWatch.RetryInUse = nullptr;
        EXPECT_EQ(c.created, file != nullptr);
        EXPECT_EQ(c.createMessages, (size_t)InUse.otherBoxes);
        CloseFile(&file);
        if (InUse.held)
            CloseHandle(InUse.held);
        EXPECT_EQ(c.asked, InUse.asked);
        EXPECT_EQ("Another program is using a file that has to be written:\n\n" + path +
                      "\n\nClose that program (Lumivane itself, if it is running) and press Retry, or "
                      "press Cancel to stop.",
                  InUse.text);
        EXPECT_EQ((UINT)(MB_RETRYCANCEL | MB_ICONWARNING), InUse.style);
    }
}

// A run without a person: the holder gets a bounded wait to let go, then
// the new file is written beside the one in use and the restart is asked to
// put it in its place (a restart is then needed). Where the restart refuses,
// the copy fails with the file layer's message and nothing is left beside.
struct {
    HANDLE held;
    int sleeps;
    int releaseOnSleep;  // which wait releases the file (0: none)
    bool refuse;
    std::vector<std::string> moves;  // "from>to flags"
} Waiting;

void WINAPI CountWait(DWORD)
{
    if (++Waiting.sleeps == Waiting.releaseOnSleep && Waiting.held) {
        CloseHandle(Waiting.held);
        Waiting.held = nullptr;
    }
}

BOOL WINAPI RecordReplacement(LPCSTR from, LPCSTR to, DWORD flags)
{
    if (Waiting.refuse) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    Waiting.moves.push_back(std::string(from) + ">" + (to ? to : "") + " " + std::to_string(flags));
    return TRUE;
}

TEST_F(CreationJournalTest, ARunWithoutAPersonWaitsThenReplacesAtTheRestart)
{
    struct Case {
        const char* name;
        int releaseOnSleep;
        bool refuse;
        bool created;
        int sleeps;
        bool replaced;
    } cases[] = {
        {"released while waited for", 3, false, true, 3, false},
        {"held throughout", 0, false, true, gcInUseWaitMilliseconds / gcInUseWaitStepMilliseconds, true},
        {"held, and the restart refuses", 0, true, false, gcInUseWaitMilliseconds / gcInUseWaitStepMilliseconds,
         false},
    };
    const std::string path = scratch.Path("Mine\\Shared.txt");
    const std::string beside = path + ".pending";
    RunOptions.Silent = TRUE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch.MakeFile("Mine\\Shared.txt", "old");
        recorder.Clear();
        ResetRunOutcome();
        ResetFileInUseWait();
        Waiting.held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, Waiting.held);
        Waiting.sleeps = 0;
        Waiting.releaseOnSleep = c.releaseOnSleep;
        Waiting.refuse = c.refuse;
        Waiting.moves.clear();
        Platform.Sleep = CountWait;
        Platform.MoveFileExA = RecordReplacement;
        FileLayerWatch.RetryInUse = AskAboutFileInUse;

        HANDLE file = CreateFileForWriting(path.c_str());
        const bool created = file != nullptr;
        if (file)
            WriteToFile(file, "new", 3);
        CloseFile(&file);

        FileLayerWatch.RetryInUse = nullptr;
        ResetPlatformCalls();
        if (Waiting.held)
            CloseHandle(Waiting.held);
        EXPECT_EQ(c.created, created);
        EXPECT_EQ(c.sleeps, Waiting.sleeps);
        EXPECT_EQ(c.replaced, RunOutcome.RestartNeeded == TRUE);
        if (c.replaced) {
            EXPECT_EQ((std::vector<std::string>{beside + ">" + path + " " +
                                                std::to_string(MOVEFILE_REPLACE_EXISTING |
                                                               MOVEFILE_DELAY_UNTIL_REBOOT)}),
                      Waiting.moves);
            EXPECT_EQ("old", scratch.ReadText("Mine\\Shared.txt"));
            EXPECT_EQ("new", scratch.ReadText("Mine\\Shared.txt.pending"));
        } else {
            EXPECT_FALSE(scratch.Exists("Mine\\Shared.txt.pending"));
            EXPECT_EQ(c.created ? "new" : "old", scratch.ReadText("Mine\\Shared.txt"));
        }
        EXPECT_TRUE(recorder.Boxes().empty()) << "a box in a run without a person";
        DeleteFileA(beside.c_str());
    }
    ResetRunOptions(&RunOptions);
    ResetRunOutcome();
}

}  // namespace
