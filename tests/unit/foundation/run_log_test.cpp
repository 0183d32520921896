#include <gtest/gtest.h>

#include <string>

#include "foundation/general.h"
#include "foundation/run_log.h"
#include "shell/run_options.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"
#include "support/unix_link.h"

TEST(RunLog, AppendsOneLinePerEventAndNothingWithoutALog)
{
    ScratchFolder scratch("run_log");
    const std::string path = scratch.Path("setup.log");
    scratch.MakeFile("setup.log", "earlier run\r\n");

    LogLine("before any log %d", 1);
    ASSERT_EQ(1, OpenRunLog(path.c_str()));
    EXPECT_EQ(1, RunLogIsOpen());
    SetLastError(ERROR_SHARING_VIOLATION);
    LogLine("Installed file %s (%d bytes)", "C:\\x\\a b.txt", 12);
    LogLine("two\nlines\r\nin one");
    LogFailure("C:\\x\\locked.dll", ERROR_ACCESS_DENIED);
    // Logging leaves the failure's own error in place.
    EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
    CloseRunLog();
    EXPECT_EQ(0, RunLogIsOpen());
    LogLine("after the log");

    const std::string text = scratch.ReadText("setup.log");
    EXPECT_EQ(0u, text.find("earlier run\r\n")) << text;
    EXPECT_EQ(std::string::npos, text.find("before any log"));
    EXPECT_EQ(std::string::npos, text.find("after the log"));
    EXPECT_NE(std::string::npos, text.find("] Installed file C:\\x\\a b.txt (12 bytes)\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("] two lines  in one\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("] Failure: C:\\x\\locked.dll (Windows error 5")) << text;
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(4u, lines) << text;

    // A log in a folder that is not there cannot be opened; the reason stays.
    EXPECT_EQ(0, OpenRunLog(scratch.Path("missing\\setup.log").c_str()));
    EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_EQ(0, RunLogIsOpen());
}

// The log goes only to one plain file of its own, reached without a link:
// the run appends to it with administrator rights, so a name that leads
// elsewhere (a link in any part, a second name of another file, a device)
// is refused, the thing it leads to is left as it was, and nothing made for
// the refused log stays.
TEST(RunLog, OnlyAPlainFileReachedWithoutALinkIsOpened)
{
    ScratchFolder scratch("run_log_targets");
    scratch.MakeFile("Victim\\notes.txt", "the victim's own words");
    scratch.MakeFile("earlier.log", "earlier run\r\n");
    scratch.MakeFolder("Folder");
    ASSERT_TRUE(MakeUnixLink(scratch.Path("link.log"), scratch.Path("Victim\\notes.txt")));
    ASSERT_TRUE(MakeUnixLink(scratch.Path("Logs"), scratch.Path("Victim")));
    ASSERT_TRUE(CreateHardLinkA(scratch.Path("hard.log").c_str(), scratch.Path("Victim\\notes.txt").c_str(), nullptr));
    const DWORD refused = ERROR_CANT_ACCESS_FILE;
    const struct {
        std::string path;
        int opened;
        DWORD error;
    } cases[] = {
        {scratch.Path("new.log"), 1, 0},
        {scratch.Path("earlier.log"), 1, 0},
        {scratch.Path("link.log"), 0, refused},
        {scratch.Path("Logs\\notes.txt"), 0, refused},
        {scratch.Path("Logs\\new.log"), 0, refused},
        {scratch.Path("hard.log"), 0, refused},
        // A folder cannot even be opened as a file.
        {scratch.Path("Folder"), 0, ERROR_ACCESS_DENIED},
        {scratch.Path("earlier.log:stream"), 0, refused},
        {scratch.Path("con.log"), 0, refused},
        {"\\\\.\\NUL", 0, refused},
        {"NUL", 0, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(c.opened, OpenRunLog(c.path.c_str()));
        EXPECT_EQ(c.opened, RunLogIsOpen());
        if (!c.opened) {
            EXPECT_EQ(c.error, GetLastError());
            continue;
        }
        LogLine("appended");
        CloseRunLog();
        const std::string text = scratch.ReadText(c.path.substr(scratch.Path().size() + 1));
        EXPECT_NE(std::string::npos, text.find("] appended\r\n")) << text;
    }
    EXPECT_EQ("the victim's own words", scratch.ReadText("Victim\\notes.txt"));
    EXPECT_FALSE(scratch.Exists("Victim\\new.log")) << "a file was made through the link";
    EXPECT_EQ(0u, scratch.ReadText("earlier.log").find("earlier run\r\n"));
    RemoveUnixLink(scratch.Path("link.log"));
    RemoveUnixLink(scratch.Path("Logs"));
}

TEST(RunLog, SilentBoxesAreLoggedAndAnsweredWithoutAPerson)
{
    struct Case {
        UINT style;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        // Nothing is retried without a person to free what blocked it.
        {MB_RETRYCANCEL | MB_ICONWARNING, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDABORT},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, IDCANCEL},
    };
    ScratchFolder scratch("run_log_boxes");
    ASSERT_EQ(1, OpenRunLog(scratch.Path("boxes.log").c_str()));
    MessageRecorder recorder;
    RunOptions.Silent = TRUE;
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer, SilentBoxAnswer(c.style)) << std::hex << c.style;
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(c.answer, ShowMessageBox(nullptr, "Asked silently", "Caption", c.style));
    }
    SetLastError(ERROR_DISK_FULL);
    ShowError("File writing problem");
    RunOptions.Silent = FALSE;
    EXPECT_TRUE(recorder.Boxes().empty()) << "a box was shown in a silent run";

    // Shown as always without /S, and logged too.
    recorder.Answer(IDNO);
    EXPECT_EQ(IDNO, ShowMessageBox(nullptr, "Asked a person", "Caption", MB_YESNO | MB_ICONQUESTION));
    ASSERT_EQ(1u, recorder.Boxes().size());
    CloseRunLog();

    const std::string text = scratch.ReadText("boxes.log");
    EXPECT_NE(std::string::npos, text.find("] Message: Asked silently\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("] Answer: Cancel\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("] Failure: File writing problem (Windows error 112")) << text;
    EXPECT_NE(std::string::npos, text.find("] Message: Asked a person\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("] Answer: No\r\n")) << text;
}
