#include <gtest/gtest.h>

#include <string>

#include "foundation/general.h"
#include "foundation/run_log.h"
#include "shell/run_options.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"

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
