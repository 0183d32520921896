#include "shell/run_options.h"

#include <string.h>

#include "archive/compressed_library.h"
#include "foundation/path_form.h"
#include "shell/program_texts.h"
#include "shell/startup.h"

RunOptionsRecord RunOptions;
RunOutcomeRecord RunOutcome;

const RunExitCode RunExitCodes[] = {
    ExitSuccess,        ExitInstalledElsewhere, ExitNoSpace,           ExitFailed,         ExitNotInstalled,
    ExitAlreadyRunning, ExitDamagedPayload,     ExitUnsupportedSystem, ExitNewerInstalled, ExitBadCommandLine,
    ExitRestartNeeded,
};
const int RunExitCodeCount = sizeof RunExitCodes / sizeof RunExitCodes[0];

void ResetRunOptions(RunOptionsRecord* options)
{
    memset(options, 0, sizeof *options);
}

static int IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// 1 when word (of length bytes) starts with prefix, ignoring case.
static int StartsWith(const char* word, int length, const char* prefix)
{
    int prefixLength = (int)strlen(prefix);
    return length >= prefixLength && _strnicmp(word, prefix, prefixLength) == 0;
}

// Notes the first problem; the words after it are still read, so that a /S
// anywhere still makes the run silent. An unknown word, which a run with a
// person passes over, gives way to a later problem that stops the run.
static int Refuse(RunOptionsRecord* options, RunOptionsProblem problem, const char* word, int length)
{
    if (options->Problem != RunOptionsFine && options->Problem != RunOptionsUnknownWord)
        return 0;
    if (options->Problem == RunOptionsUnknownWord && problem == RunOptionsUnknownWord)
        return 0;
    options->Problem = problem;
    if (length > gcProblemWordSize - 1)
        length = gcProblemWordSize - 1;
    memcpy(options->ProblemWord, word, length);
    options->ProblemWord[length] = '\0';
    return 0;
}

// The next word from *cursor into word (of wordSize bytes): blanks end it
// except inside double quotes, which are dropped. Returns the word's length
// (it may exceed wordSize - 1: the copy is then cut) and sets *start to where
// it began in the command line; -1 at the end of the line.
static int NextWord(const char** cursor, const char** start, char* word, int wordSize)
{
    const char* p = *cursor;
    while (IsBlank(*p))
        p++;
    if (!*p)
        return -1;
    *start = p;
    int length = 0;
    int quoted = 0;
    for (; *p && (quoted || !IsBlank(*p)); p++) {
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        if (length < wordSize - 1)
            word[length] = *p;
        length++;
    }
    word[length < wordSize - 1 ? length : wordSize - 1] = '\0';
    *cursor = p;
    return length;
}

// The setup installs onto a drive whose free space it can measure: the
// folder must be "X:\...".
static int IsFullFolder(const char* folder)
{
    char letter = (char)(folder[0] | 0x20);
    return letter >= 'a' && letter <= 'z' && folder[1] == ':' && folder[2] == '\\';
}

// 1 when the part after "X:\" holds a character no folder name may have, or
// names a device: such a folder could not be made, and the copy would fail
// for a reason the command line already shows.
static int HasIllegalName(const char* folder)
{
    const char* names = folder + 3;
    for (const char* p = names; *p; p++)
        if ((unsigned char)*p < 0x20 || strchr("<>:\"|?*", *p))
            return 1;
    return EntryNameNamesDevice(names);
}

static int TakeFolder(RunOptionsRecord* options, const char* text, int length, const char* word, int wordLength)
{
    if (options->InstallFolder[0])
        return Refuse(options, RunOptionsFolderTwice, word, wordLength);
    while (length > 0 && IsBlank(text[length - 1]))
        length--;
    // One trailing backslash is the folder's own separator, not a name.
    if (length > 0 && text[length - 1] == '\\')
        length--;
    if (length == 0)
        return Refuse(options, RunOptionsEmptyFolder, word, wordLength);
    // The folder gets its backslash back and a terminator.
    if (length + 2 > MAX_PATH)
        return Refuse(options, RunOptionsFolderTooLong, word, wordLength);
    char folder[MAX_PATH];
    memcpy(folder, text, length);
    folder[length] = '\0';
    if (!IsFullFolder(folder))
        return Refuse(options, RunOptionsFolderNotFull, word, wordLength);
    if (HasIllegalName(folder))
        return Refuse(options, RunOptionsFolderIllegal, word, wordLength);
    memcpy(options->InstallFolder, folder, length + 1);
    return 1;
}

// 1 when text starts one of the switches that end an unquoted /D= folder:
// /S as a word of its own, /LOG= or /D=, quoted or not.
static int StartsFolderEndingSwitch(const char* text)
{
    if (*text == '"')
        text++;
    if (_strnicmp(text, "/S", 2) == 0 && (!text[2] || IsBlank(text[2]) || text[2] == '"'))
        return 1;
    return _strnicmp(text, "/LOG=", 5) == 0 || _strnicmp(text, "/D=", 3) == 0;
}

// Where an unquoted /D= folder that starts at text ends: at the blanks
// before the next switch that ends it, else at the end of the line. A folder
// may hold spaces, so anything else belongs to it.
static const char* UnquotedFolderEnd(const char* text)
{
    for (const char* p = text; *p; p++) {
        if (!IsBlank(*p))
            continue;
        const char* next = p;
        while (IsBlank(*next))
            next++;
        if (StartsFolderEndingSwitch(next))
            return p;
    }
    return text + strlen(text);
}

static int TakeLog(RunOptionsRecord* options, const char* word, int length, const char* raw, int rawLength)
{
    const char* name = word + 5;  // after "/LOG="
    int nameLength = length - 5;
    if (nameLength <= 0)
        return Refuse(options, RunOptionsEmptyLog, raw, rawLength);
    if (nameLength >= MAX_PATH)
        return Refuse(options, RunOptionsLogTooLong, raw, rawLength);
    memcpy(options->LogFile, name, nameLength);
    options->LogFile[nameLength] = '\0';
    return 1;
}

int ParseRunOptions(const char* commandLine, RunOptionsRecord* options)
{
    ResetRunOptions(options);
    const char* cursor = commandLine ? commandLine : "";
    // Room for the longest word that can be right, and a byte to see that
    // a longer one is too long.
    char word[MAX_PATH + 8];
    const char* start = nullptr;
    int length;
    while ((length = NextWord(&cursor, &start, word, sizeof word)) >= 0) {
        int rawLength = (int)(cursor - start);
        const char* unquoted = *start == '"' ? start + 1 : start;
        if (StartsWith(unquoted, (int)strlen(unquoted), "/D=")) {
            if (unquoted != start || unquoted[3] == '"') {
                // Quoted: the word is the switch, wherever it stands.
                if (length >= (int)sizeof word - 1)
                    Refuse(options, RunOptionsFolderTooLong, start, rawLength);
                else
                    TakeFolder(options, word + 3, length - 3, start, rawLength);
            } else {
                cursor = UnquotedFolderEnd(start + 3);
                TakeFolder(options, start + 3, (int)(cursor - start - 3), start, (int)(cursor - start));
            }
            continue;
        }
        if (length < (int)sizeof word - 1 && strstr(word, RelaunchSwitch)) {
            options->Relaunched = TRUE;
        } else if (length == 2 && _stricmp(word, "/S") == 0) {
            options->Silent = TRUE;
        } else if (_stricmp(word, "/?") == 0 || _stricmp(word, "/help") == 0) {
            options->Help = TRUE;
        } else if (StartsWith(word, length, "/LOG=")) {
            if (length >= (int)sizeof word - 1)
                Refuse(options, RunOptionsLogTooLong, start, rawLength);
            else
                TakeLog(options, word, length, start, rawLength);
        } else {
            Refuse(options, RunOptionsUnknownWord, start, rawLength);
        }
    }
    return options->Problem == RunOptionsFine;
}

int SettleInstallFolderOption(RunOptionsRecord* options, int (*isProtected)(const char* folder))
{
    char* folder = options->InstallFolder;
    if (!folder[0])
        return 1;
    char form[MAX_PATH];
    RunOptionsProblem problem = RunOptionsFine;
    // The form must leave room for the backslash the folder gets back.
    if (!MakeComparableFolder(folder, form) || strlen(form) + 2 > MAX_PATH)
        problem = RunOptionsFolderNotFull;
    else if (isProtected && (IsRootFolderForm(form) || isProtected(form)))
        problem = RunOptionsFolderProtected;
    if (problem == RunOptionsFine) {
        memcpy(folder, form, strlen(form) + 1);
        return 1;
    }
    Refuse(options, problem, folder, (int)strlen(folder));
    folder[0] = '\0';
    return 0;
}

const char* RunOptionsProblemText(RunOptionsProblem problem)
{
    const ProgramTextTable& t = ProgramTexts;
    switch (problem) {
    case RunOptionsUnknownWord:
        return t.CommandLineUnknownSwitch;
    case RunOptionsEmptyFolder:
        return t.CommandLineEmptyFolder;
    case RunOptionsFolderTooLong:
        return t.CommandLineFolderTooLong;
    case RunOptionsFolderNotFull:
        return t.CommandLineFolderNotFull;
    case RunOptionsFolderProtected:
        return t.CommandLineFolderProtected;
    case RunOptionsFolderIllegal:
        return t.CommandLineFolderIllegal;
    case RunOptionsFolderTwice:
        return t.CommandLineFolderTwice;
    case RunOptionsNoSuchDrive:
        return t.CommandLineNoSuchDrive;
    case RunOptionsEmptyLog:
        return t.CommandLineEmptyLog;
    case RunOptionsLogTooLong:
        return t.CommandLineLogTooLong;
    case RunOptionsLogNotOpened:
        return t.CommandLineLogNotOpened;
    case RunOptionsLogNotPlainFile:
        return t.CommandLineLogNotPlainFile;
    default:
        return "";
    }
}

void NoteRunFailure(RunExitCode failure)
{
    if (RunOutcome.Failure == ExitSuccess)
        RunOutcome.Failure = failure;
}

void NoteRunCompleted()
{
    RunOutcome.Completed = TRUE;
}

void NoteRestartNeeded()
{
    RunOutcome.RestartNeeded = TRUE;
}

void ResetRunOutcome()
{
    memset(&RunOutcome, 0, sizeof RunOutcome);
}

int RunExitCodeFor(BOOL silent, const RunOutcomeRecord* outcome, int loopCode)
{
    if (!silent)
        return loopCode;
    if (outcome->Failure != ExitSuccess)
        return outcome->Failure;
    if (!outcome->Completed)
        return ExitFailed;
    return outcome->RestartNeeded ? ExitRestartNeeded : ExitSuccess;
}
