// The switches a run was started with, read once at start-up into one
// record, and what a run without a person ends with.
//
//   /S            silent: no window, page or box is shown; every page and
//                 question gets its default answer, and the licence counts
//                 as accepted by running silently
//   /D=folder     the install folder (Setup); the rest of the command line,
//                 spaces and all, quoted or not
//   /LOG=file     appends a plain-text log of the run
//
// Switches are case-insensitive and may come anywhere after the program's
// name, except /D=, which takes everything after it. The uninstaller's
// relaunch marker (RelaunchSwitch, a case-sensitive part of any word) is
// known to the parser too, so that the copy's command line reads cleanly.
#pragma once

#include <windows.h>

// Why a command line was not understood.
enum RunOptionsProblem {
    RunOptionsFine,
    RunOptionsUnknownWord,     // a word that is none of the switches
    RunOptionsEmptyFolder,     // "/D=" with nothing after it
    RunOptionsFolderTooLong,   // the folder, with its backslash, exceeds MAX_PATH
    RunOptionsFolderNotFull,   // not "X:\...": no drive whose free space can be measured
    RunOptionsEmptyLog,        // "/LOG=" with no file
    RunOptionsLogTooLong,      // the log's name exceeds MAX_PATH
    RunOptionsLogNotOpened     // the log could not be opened for appending
};

// Size of the copy of the word that was not understood.
enum { gcProblemWordSize = 64 };

struct RunOptionsRecord {
    BOOL Silent;                          // /S
    char InstallFolder[MAX_PATH];         // /D=, without quotes or trailing backslash; "" when absent
    char LogFile[MAX_PATH];               // /LOG=, without quotes; "" when absent
    BOOL Relaunched;                      // the uninstaller's relaunch marker was given
    RunOptionsProblem Problem;            // why ParseRunOptions gave 0
    char ProblemWord[gcProblemWordSize];  // the word concerned, cut to fit
};

// The switches of this run; start-up fills it, everything else reads it.
extern RunOptionsRecord RunOptions;

// Exit codes of a silent run. Without /S every run ends with 0, as it always
// has.
enum RunExitCode {
    ExitSuccess = 0,
    ExitRefused = 1,          // unsupported Windows, DirectX too old, product not installed
    ExitBadCommandLine = 2,   // unknown switch, empty or over-long /D=, unusable /LOG=
    ExitNoSpace = 3,          // not enough free space on the install folder's drive
    ExitDamagedPayload = 4,   // the payload does not match its digest or cannot be read
    ExitFailed = 1603,        // a failure during the copy or the removal
    ExitNewerInstalled = 1638,  // a newer version of the product is installed
    ExitRestartNeeded = 3010  // success; a restart finishes the work
};

// Reads commandLine (the part after the program's name; null reads as
// empty) into options, which it first empties. 1 when every word was
// understood; 0 with options->Problem and ProblemWord saying why (the first
// problem, except that an unknown word gives way to a later problem of
// another kind, since a run with a person passes unknown words over). The
// other words are still read, so a run with a bad word and /S anywhere is
// still known to be silent.
int ParseRunOptions(const char* commandLine, RunOptionsRecord* options);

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
