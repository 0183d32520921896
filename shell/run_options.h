// The switches a run was started with, read once at start-up into one
// record, and what a run without a person ends with.
//
//   /S            silent: no window, page or box is shown; every page and
//                 question gets its default answer, and the licence counts
//                 as accepted by running silently
//   /D=folder     the install folder (Setup). Quoted ("/D=..." or /D="...")
//                 it is one word and may stand anywhere; unquoted it runs,
//                 spaces and all, up to a following /S, /LOG= or /D= (or
//                 the end of the line)
//   /LOG=file     appends a plain-text log of the run
//   /? or /help   shows the switches instead of running
//
// Switches are case-insensitive and may come anywhere after the program's
// name. The uninstaller's relaunch marker (RelaunchSwitch, a case-sensitive
// part of any word) is known to the parser too, so that the copy's command
// line reads cleanly.
#pragma once

#include <windows.h>

// Why a command line was not understood.
enum RunOptionsProblem {
    RunOptionsFine,
    RunOptionsUnknownWord,     // a word that is none of the switches
    RunOptionsEmptyFolder,     // "/D=" with nothing after it
    RunOptionsFolderTooLong,   // the folder, with its backslash, exceeds MAX_PATH
    RunOptionsFolderNotFull,   // not "X:\...": no drive whose free space can be measured
    RunOptionsFolderIllegal,   // characters or names no folder may have (< > : " | ? *, NUL, COM1)
    RunOptionsFolderTwice,     // a second /D=: two folders are not one installation
    RunOptionsNoSuchDrive,     // the /D= folder's drive does not exist (start-up checks it)
    RunOptionsFolderProtected, // a drive root or one of the system's own folders
    RunOptionsEmptyLog,        // "/LOG=" with no file
    RunOptionsLogTooLong,      // the log's name exceeds MAX_PATH
    RunOptionsLogNotOpened,    // the log could not be opened for appending
    RunOptionsLogNotPlainFile  // the log is a device, folder or link, or reached through a link
};

// Size of the copy of the word that was not understood.
enum { gcProblemWordSize = 64 };

struct RunOptionsRecord {
    BOOL Silent;                          // /S
    char InstallFolder[MAX_PATH];         // /D=, without quotes or trailing backslash; "" when absent
    char LogFile[MAX_PATH];               // /LOG=, without quotes; "" when absent
    BOOL Relaunched;                      // the uninstaller's relaunch marker was given
    BOOL Help;                            // /? or /help: show the switches, run nothing
    RunOptionsProblem Problem;            // why ParseRunOptions gave 0
    char ProblemWord[gcProblemWordSize];  // the word concerned, cut to fit
};

// The switches of this run; start-up fills it, everything else reads it.
extern RunOptionsRecord RunOptions;

// Exit codes of a silent run, from the table deployment tools already know
// (Windows Installer's return codes), each with one cause. Without /S every
// run ends with 0, as it always has. The README's table lists the same codes
// (a unit test holds the two together).
enum RunExitCode {
    ExitSuccess = 0,
    ExitInstalledElsewhere = 87,    // /D= names another folder than the installed product's
    ExitNoSpace = 112,              // not enough free space on the install folder's drive
    ExitFailed = 1603,              // a failure during the copy or the removal
    ExitNotInstalled = 1605,        // uninstaller, add-on setup: the product is not installed
    ExitAlreadyRunning = 1618,      // another setup or uninstaller of the product is running
    ExitDamagedPayload = 1620,      // the payload does not match its digest or cannot be read
    ExitUnsupportedSystem = 1633,   // Windows not supported, or DirectX older than 9.0c
    ExitNewerInstalled = 1638,      // a newer version of the product is installed
    ExitBadCommandLine = 1639,      // unknown switch, bad /D= or /LOG=, /? or /help
    ExitRestartNeeded = 3010        // success; a restart finishes the work
};

// Every RunExitCode, for the tests and the README's table.
extern const RunExitCode RunExitCodes[];
extern const int RunExitCodeCount;

// Reads commandLine (the part after the program's name; null reads as
// empty) into options, which it first empties. The /D= folder is checked as
// text (a full path, no illegal characters or device names); whether its
// drive exists is start-up's question. 1 when every word was
// understood; 0 with options->Problem and ProblemWord saying why (the first
// problem, except that an unknown word gives way to a later problem of
// another kind, since a run with a person passes unknown words over). The
// other words are still read, so a run with a bad word and /S anywhere is
// still known to be silent.
int ParseRunOptions(const char* commandLine, RunOptionsRecord* options);

// Puts the /D= folder of options into its comparable form
// (MakeComparableFolder). 0, with Problem and ProblemWord set as
// ParseRunOptions sets them, when it names no folder of a drive
// (RunOptionsFolderNotFull) or, given isProtected, when the form is a drive
// root or a folder isProtected answers 1 for (RunOptionsFolderProtected);
// the folder is then emptied. 1 otherwise, also without /D=.
int SettleInstallFolderOption(RunOptionsRecord* options, int (*isProtected)(const char* folder));

// Empties options.
void ResetRunOptions(RunOptionsRecord* options);

// The text that explains a problem to the person or the log.
const char* RunOptionsProblemText(RunOptionsProblem problem);

// How the run went, for the exit code of a silent run. The first failure
// noted is the cause; later ones follow from it.
struct RunOutcomeRecord {
    BOOL Completed;        // the wizard ran to its end
    RunExitCode Failure;   // the first failure noted, or ExitSuccess
    BOOL RestartNeeded;    // work was left for the next restart (a file in use)
};

extern RunOutcomeRecord RunOutcome;

// Notes failure as the cause of the run's end, unless one was noted before.
void NoteRunFailure(RunExitCode failure);

// Notes that the wizard ran to its end.
void NoteRunCompleted();

// Notes that a file in use is replaced or deleted at the next restart: a
// run that succeeds says a restart is needed.
void NoteRestartNeeded();

// Puts RunOutcome back to its start-of-run state (for tests).
void ResetRunOutcome();

// The exit code of a run. Without silent, loopCode, as always. Silently:
// the failure noted (a removal that left an installed file behind goes on
// to its end, but still failed), else, when the run completed,
// ExitRestartNeeded when a restart was noted as needed and 0 otherwise,
// else ExitFailed.
int RunExitCodeFor(BOOL silent, const RunOutcomeRecord* outcome, int loopCode);
