#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <set>
#include <string>

#include "shell/run_options.h"
#include "shell/startup.h"

TEST(RunOptions, CommandLinesAreReadIntoOneRecord)
{
    const std::string longFolder = "C:\\" + std::string(255, 'f');  // 258 characters: the most that fits
    const std::string longLog = "C:\\" + std::string(257, 'l');     // 260: one too many
    struct Case {
        std::string commandLine;
        int understood;
        BOOL silent;
        std::string folder;
        std::string log;
        BOOL relaunched;
        RunOptionsProblem problem;
    } cases[] = {
        {"", 1, FALSE, "", "", FALSE, RunOptionsFine},
        {"  /S  ", 1, TRUE, "", "", FALSE, RunOptionsFine},
        {"/s", 1, TRUE, "", "", FALSE, RunOptionsFine},
        // Unquoted, /D= runs with its spaces up to a following /S, /LOG= or
        // /D=, or to the end of the line.
        {"/S /D=C:\\Program Files\\My Lumivane", 1, TRUE, "C:\\Program Files\\My Lumivane", "", FALSE,
         RunOptionsFine},
        {"/d=D:\\a b\\  ", 1, FALSE, "D:\\a b", "", FALSE, RunOptionsFine},
        {"/D=C:\\x /S", 1, TRUE, "C:\\x", "", FALSE, RunOptionsFine},
        {"/S /D=C:\\Apps\\Lumivane /LOG=x.log", 1, TRUE, "C:\\Apps\\Lumivane", "x.log", FALSE, RunOptionsFine},
        {"/D=C:\\My Apps\\Lumi vane\\ \"/log=C:\\a b.log\" /s", 1, TRUE, "C:\\My Apps\\Lumi vane",
         "C:\\a b.log", FALSE, RunOptionsFine},
        // Only a switch of its own ends it: these words are part of the folder.
        {"/D=C:\\x /Stuff /Sx", 1, FALSE, "C:\\x /Stuff /Sx", "", FALSE, RunOptionsFine},
        {"/D=C:\\a/LOG=b", 1, FALSE, "C:\\a/LOG=b", "", FALSE, RunOptionsFine},
        // Quoted, it is one word and may stand anywhere.
        {"\"/D=C:\\a b\"", 1, FALSE, "C:\\a b", "", FALSE, RunOptionsFine},
        {"/D=\"C:\\My Apps\\Lumivane\" /S /LOG=x.log", 1, TRUE, "C:\\My Apps\\Lumivane", "x.log", FALSE,
         RunOptionsFine},
        {"\"/D=C:\\a b\\\" /s", 1, TRUE, "C:\\a b", "", FALSE, RunOptionsFine},
        {"/D=" + longFolder, 1, FALSE, longFolder, "", FALSE, RunOptionsFine},
        {"/LOG=C:\\setup.log /S", 1, TRUE, "", "C:\\setup.log", FALSE, RunOptionsFine},
        {"/log=\"C:\\my logs\\setup.log\"", 1, FALSE, "", "C:\\my logs\\setup.log", FALSE, RunOptionsFine},
        {"\"/LOG=C:\\my logs\\setup.log\"", 1, FALSE, "", "C:\\my logs\\setup.log", FALSE, RunOptionsFine},
        {"/LOG=setup.log", 1, FALSE, "", "setup.log", FALSE, RunOptionsFine},
        // The uninstaller's marker, also inside a longer word, as it always was.
        {"/ZXFWOSMC /S \"/LOG=C:\\a b.log\"", 1, TRUE, "", "C:\\a b.log", TRUE, RunOptionsFine},
        {"x/ZXFWOSMCy", 1, FALSE, "", "", TRUE, RunOptionsFine},
        // Problems; a /S anywhere is still seen.
        {"/zxfwosmc", 0, FALSE, "", "", FALSE, RunOptionsUnknownWord},
        {"/SILENT", 0, FALSE, "", "", FALSE, RunOptionsUnknownWord},
        {"/X /S", 0, TRUE, "", "", FALSE, RunOptionsUnknownWord},
        {"setup.exe", 0, FALSE, "", "", FALSE, RunOptionsUnknownWord},
        {"/S /D=", 0, TRUE, "", "", FALSE, RunOptionsEmptyFolder},
        {"/S /D=\"\"", 0, TRUE, "", "", FALSE, RunOptionsEmptyFolder},
        {"/D=C:\\", 0, FALSE, "", "", FALSE, RunOptionsFolderNotFull},
        {"/D=" + longFolder + "g", 0, FALSE, "", "", FALSE, RunOptionsFolderTooLong},
        {"/D=Lumivane", 0, FALSE, "", "", FALSE, RunOptionsFolderNotFull},
        // A person's run passes unknown words over: a bad /D= after one
        // must still be the problem reported.
        {"foo /D=Lumivane", 0, FALSE, "", "", FALSE, RunOptionsFolderNotFull},
        {"/X /Y /S /D=", 0, TRUE, "", "", FALSE, RunOptionsEmptyFolder},
        {"/D=\\\\server\\share\\Lumivane", 0, FALSE, "", "", FALSE, RunOptionsFolderNotFull},
        {"/S /D=C:\\x /D=C:\\y", 0, TRUE, "C:\\x", "", FALSE, RunOptionsFolderTwice},
        {"/D=\"C:\\x\" /D=C:\\x", 0, FALSE, "C:\\x", "", FALSE, RunOptionsFolderTwice},
        // Characters and names no folder may have: the copy could only fail.
        {"/S /D=C:\\Apps\\Lumi*vane", 0, TRUE, "", "", FALSE, RunOptionsFolderIllegal},
        {"/D=C:\\a<b>", 0, FALSE, "", "", FALSE, RunOptionsFolderIllegal},
        {"/D=C:\\a|b /S", 0, TRUE, "", "", FALSE, RunOptionsFolderIllegal},
        {"/D=C:\\a:b", 0, FALSE, "", "", FALSE, RunOptionsFolderIllegal},
        {"/D=C:\\a\tb", 0, FALSE, "", "", FALSE, RunOptionsFolderIllegal},
        {"/D=C:\\Apps\\nul\\Lumivane", 0, FALSE, "", "", FALSE, RunOptionsFolderIllegal},
        {"/D=C:\\Apps\\com1.x", 0, FALSE, "", "", FALSE, RunOptionsFolderIllegal},
        // Asked for the switches: seen with whatever else stands there.
        {"/?", 1, FALSE, "", "", FALSE, RunOptionsFine},
        {"/S /HELP", 1, TRUE, "", "", FALSE, RunOptionsFine},
        {"/LOG= /S", 0, TRUE, "", "", FALSE, RunOptionsEmptyLog},
        {"/LOG=" + longLog, 0, FALSE, "", "", FALSE, RunOptionsLogTooLong},
        {"/LOG=" + longLog + std::string(400, 'x'), 0, FALSE, "", "", FALSE, RunOptionsLogTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        RunOptionsRecord options;
        memset(&options, 'x', sizeof options);
        EXPECT_EQ(c.understood, ParseRunOptions(c.commandLine.c_str(), &options));
        EXPECT_EQ(c.silent, options.Silent);
        EXPECT_EQ(c.folder, options.InstallFolder);
        EXPECT_EQ(c.log, options.LogFile);
        EXPECT_EQ(c.relaunched, options.Relaunched);
        EXPECT_EQ(c.problem, options.Problem);
        EXPECT_EQ(c.commandLine.find("/?") != std::string::npos
                      || c.commandLine.find("/HELP") != std::string::npos,
                  options.Help != FALSE);
        EXPECT_LT(strlen(options.ProblemWord), (size_t)gcProblemWordSize);
        if (!c.understood) {
            EXPECT_NE(options.ProblemWord[0], '\0');
        }
    }
    RunOptionsRecord options;
    EXPECT_EQ(1, ParseRunOptions(nullptr, &options));
    EXPECT_FALSE(options.Silent);
}

namespace {

int WindowsIsProtected(const char* folder)
{
    return _stricmp(folder, "C:\\Windows") == 0;
}

}  // namespace

// The /D= folder, once read, is used and stored in its comparable form; a
// form that names no folder is refused as not full, and for the setup a
// drive root or protected folder as protected, whatever came before it but
// another refusal.
TEST(RunOptions, TheFoldersFormIsSettledAfterReading)
{
    struct Case {
        std::string folder;
        bool setup;
        RunOptionsProblem before;
        int settled;
        std::string form;
        RunOptionsProblem problem;
    } cases[] = {
        {"", true, RunOptionsFine, 1, "", RunOptionsFine},
        {"C:\\Apps\\\\Lumivane\\.\\x\\..", true, RunOptionsFine, 1, "C:\\Apps\\Lumivane", RunOptionsFine},
        {"d:\\Apps.\\Lumivane ", true, RunOptionsFine, 1, "D:\\Apps\\Lumivane", RunOptionsFine},
        {"C:\\Program Files\\..", true, RunOptionsFine, 0, "", RunOptionsFolderProtected},
        {"C:\\Windows\\System32\\..", true, RunOptionsFine, 0, "", RunOptionsFolderProtected},
        {"C:\\Windows\\Lumivane", true, RunOptionsFine, 1, "C:\\Windows\\Lumivane", RunOptionsFine},
        {"C:\\Windows", false, RunOptionsFine, 1, "C:\\Windows", RunOptionsFine},
        {"C:\\Apps\\CON", false, RunOptionsFine, 0, "", RunOptionsFolderNotFull},
        {"C:\\Apps\\x::$DATA", true, RunOptionsFine, 0, "", RunOptionsFolderNotFull},
        {"C:\\Program Files\\..", true, RunOptionsUnknownWord, 0, "", RunOptionsFolderProtected},
        {"C:\\Program Files\\..", true, RunOptionsLogTooLong, 0, "", RunOptionsLogTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        RunOptionsRecord options;
        ResetRunOptions(&options);
        lstrcpyA(options.InstallFolder, c.folder.c_str());
        options.Problem = c.before;
        EXPECT_EQ(c.settled, SettleInstallFolderOption(&options, c.setup ? WindowsIsProtected : nullptr));
        EXPECT_EQ(0, lstrcmpiA(c.form.c_str(), options.InstallFolder)) << options.InstallFolder;
        EXPECT_EQ(c.problem, options.Problem);
        if (c.problem != c.before && c.problem != RunOptionsFine) {
            EXPECT_EQ(c.folder, options.ProblemWord);
        }
    }
}

TEST(RunOptions, TheCopyOfTheUninstallerGetsTheSwitchesItNeeds)
{
    struct Case {
        BOOL silent;
        const char* log;
        int size;
        int result;
        const char* parameters;
    } cases[] = {
        {FALSE, "", gcRelaunchParametersSize, 1, "/ZXFWOSMC"},
        {TRUE, "", gcRelaunchParametersSize, 1, "/ZXFWOSMC /S"},
        {TRUE, "C:\\my logs\\removal.log", gcRelaunchParametersSize, 1,
         "/ZXFWOSMC /S \"/LOG=C:\\my logs\\removal.log\""},
        {FALSE, "C:\\r.log", gcRelaunchParametersSize, 1, "/ZXFWOSMC \"/LOG=C:\\r.log\""},
        {TRUE, "C:\\r.log", 12, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        RunOptionsRecord options;
        ResetRunOptions(&options);
        options.Silent = c.silent;
        strcpy(options.LogFile, c.log);
        char parameters[gcRelaunchParametersSize];
        EXPECT_EQ(c.result, MakeRelaunchParameters(&options, parameters, c.size));
        EXPECT_STREQ(c.parameters, parameters);
        if (!c.result)
            continue;
        // The copy reads back what the first process was given.
        RunOptionsRecord copy;
        EXPECT_EQ(1, ParseRunOptions(parameters, &copy));
        EXPECT_TRUE(copy.Relaunched);
        EXPECT_EQ(c.silent, copy.Silent);
        EXPECT_STREQ(c.log, copy.LogFile);
    }
    // The longest log name still fits.
    RunOptionsRecord options;
    ResetRunOptions(&options);
    options.Silent = TRUE;
    memset(options.LogFile, 'l', MAX_PATH - 1);
    options.LogFile[MAX_PATH - 1] = '\0';
    char parameters[gcRelaunchParametersSize];
    EXPECT_EQ(1, MakeRelaunchParameters(&options, parameters, sizeof parameters));
}

TEST(RunOptions, ASilentRunEndsWithTheCodeOfItsFirstFailure)
{
    struct Case {
        BOOL silent;
        BOOL completed;
        RunExitCode failure;
        int loopCode;
        int expected;
        BOOL restart;
    } cases[] = {
        {FALSE, FALSE, ExitUnsupportedSystem, 0, 0, FALSE},   // without /S, as always
        {FALSE, TRUE, ExitSuccess, 0, 0, FALSE},
        {TRUE, TRUE, ExitSuccess, 0, 0, FALSE},
        {TRUE, FALSE, ExitUnsupportedSystem, 0, 1633, FALSE},
        {TRUE, FALSE, ExitNotInstalled, 0, 1605, FALSE},
        {TRUE, FALSE, ExitAlreadyRunning, 0, 1618, FALSE},
        {TRUE, FALSE, ExitBadCommandLine, 0, 1639, FALSE},
        {TRUE, FALSE, ExitInstalledElsewhere, 0, 87, FALSE},
        {TRUE, FALSE, ExitNoSpace, 0, 112, FALSE},
        {TRUE, FALSE, ExitDamagedPayload, 0, 1620, FALSE},
        {TRUE, FALSE, ExitNewerInstalled, 0, 1638, FALSE},
        {TRUE, FALSE, ExitSuccess, 0, 1603, FALSE},  // stopped with nothing noted
        {TRUE, TRUE, ExitFailed, 0, 1603, FALSE},    // a removal that left a file
        {TRUE, TRUE, ExitRestartNeeded, 0, 3010, FALSE},
        {TRUE, TRUE, ExitSuccess, 0, 3010, TRUE},  // a file in use goes at the restart
        {TRUE, TRUE, ExitFailed, 0, 1603, TRUE},   // a failure outweighs the restart
        {TRUE, FALSE, ExitSuccess, 0, 1603, TRUE},
        {FALSE, TRUE, ExitSuccess, 0, 0, TRUE},
    };
    for (const Case& c : cases) {
        RunOutcomeRecord outcome = {c.completed, c.failure, c.restart};
        EXPECT_EQ(c.expected, RunExitCodeFor(c.silent, &outcome, c.loopCode))
            << c.silent << " " << c.completed << " " << c.failure;
    }

    // The first failure noted is the cause.
    ResetRunOutcome();
    NoteRunFailure(ExitNoSpace);
    NoteRunFailure(ExitFailed);
    EXPECT_EQ(ExitNoSpace, RunOutcome.Failure);
    ResetRunOutcome();
    // One cause per code.
    std::set<int> distinct(RunExitCodes, RunExitCodes + RunExitCodeCount);
    EXPECT_EQ((size_t)RunExitCodeCount, distinct.size());
}

// The README's table of exit codes is what administrators configure their
// deployment tools from: it lists exactly the codes the programs end with.
TEST(RunOptions, TheReadmeListsExactlyTheExitCodes)
{
    std::ifstream readme(LUMIVANE_README);
    ASSERT_TRUE(readme.good()) << LUMIVANE_README;
    std::string line;
    while (std::getline(readme, line) && line.rfind("Exit codes of a silent run", 0) != 0) {
    }
    ASSERT_FALSE(readme.eof()) << "no exit-code table in the README";
    std::set<int> listed;
    bool inTable = false;
    while (std::getline(readme, line)) {
        if (line.rfind("|", 0) != 0) {
            if (inTable)
                break;
            continue;
        }
        inTable = true;
        if (line.size() > 2 && line[2] >= '0' && line[2] <= '9') {
            EXPECT_TRUE(listed.insert(atoi(line.c_str() + 2)).second) << "listed twice: " << line;
        }
    }
    std::set<int> defined(RunExitCodes, RunExitCodes + RunExitCodeCount);
    EXPECT_EQ(defined, listed);
}

// The waiting first process ends with its copy's code, except where its own
// file could be neither moved aside nor deleted by a removal that succeeded.
TEST(RunOptions, TheWaitingUninstallerOwnsUpToAFileItCouldNotMove)
{
    struct Case {
        int copyCode;
        int ownFileLeft;
        int scheduled;
        int expected;
    } cases[] = {
        {ExitSuccess, 0, 0, ExitSuccess},
        {ExitRestartNeeded, 0, 0, ExitRestartNeeded},
        {ExitSuccess, 1, 1, ExitRestartNeeded},
        {ExitRestartNeeded, 1, 1, ExitRestartNeeded},
        {ExitSuccess, 1, 0, ExitFailed},
        {ExitFailed, 1, 0, ExitFailed},  // the installation stays, its uninstaller with it
        {ExitNotInstalled, 0, 0, ExitNotInstalled},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, FirstProcessExitCode(c.copyCode, c.ownFileLeft, c.scheduled))
            << c.copyCode << " " << c.ownFileLeft << " " << c.scheduled;
}

TEST(RunOptions, TheWaitingUninstallerMovesAsideOnlyFromItsInstallation)
{
    struct Case {
        const char* path;
        const char* folder;
        int inside;
    } cases[] = {
        {"C:\\Program Files\\Corvexa\\Lumivane\\UnInstall\\Uninstall.exe", "C:\\Program Files\\Corvexa\\Lumivane\\", 1},
        {"c:\\program files\\corvexa\\lumivane\\UnInstall\\Uninstall.exe", "C:\\Program Files\\Corvexa\\Lumivane", 1},
        {"C:\\Program Files\\Corvexa\\Lumivane 2\\Uninstall.exe", "C:\\Program Files\\Corvexa\\Lumivane\\", 0},
        {"Z:\\build\\win32\\Uninstall.exe", "C:\\Program Files\\Corvexa\\Lumivane\\", 0},
        {"C:\\Lumivane", "C:\\Lumivane\\", 0},
        {"C:\\Lumivane\\x", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.inside, IsInsideFolder(c.path, c.folder)) << c.path << " in " << c.folder;
}
