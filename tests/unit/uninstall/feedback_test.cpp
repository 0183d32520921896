// The feedback message: its body, the Simple MAPI message and recipient it
// is handed over in, and the loading of mapi32.dll.
//
// The message is checked twice: handed to a recording function in this
// process, and sent for real by feedback_mail_probe (a second process) into
// a recording stand-in for mapi32.dll that the test puts into the prefix's
// system folder for the length of the test; the probe's folder holds a
// second copy of the stand-in, which must never be the one loaded.
//
// What Wine 8 does with a mapi32.dll in its system folder: a program loads
// Wine's builtin mapi32 even from that full path, unless the program's
// DllOverrides say "native". Those are read once, when a program starts:
// changed later in the same process, or passed to a child through
// WINEDLLOVERRIDES set with SetEnvironmentVariable, they have no effect;
// HKCU\Software\Wine\AppDefaults\<program>\DllOverrides written before the
// child starts does work, and touches no other program. With no file in the
// system folder, loading it by full path fails (no builtin stands in).
#include "uninstall/feedback.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <map>
#include <string>

#include "mapi_record.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"

namespace {

const char Opening[] = "Lumivane uninstalled, from Lumivane Setup v1.5\r\n\r\n";

struct BodyCase {
    const char* name;
    FeedbackReasons reasons;
    const char* reasonLines;
};

const BodyCase BodyCases[] = {
    {"none", {FALSE, FALSE, FALSE, FALSE, FALSE}, "No specific reason.\r\n"},
    {"1039 and 1040",
     {FALSE, TRUE, FALSE, FALSE, TRUE},
     "Not what I'm looking for.\r\nToo expensive to buy.\r\n"},
    {"1041 alone", {TRUE, FALSE, FALSE, FALSE, FALSE}, "Not compatible with my system.\r\n"},
    {"all five",
     {TRUE, TRUE, TRUE, TRUE, TRUE},
     "Not compatible with my system.\r\nNot what I'm looking for.\r\n"
     "Not as many features as I'm looking for.\r\nNot high enough quality.\r\n"
     "Too expensive to buy.\r\n"},
};

std::map<std::string, std::string> ParseRecord(const std::string& text)
{
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return fields;
}

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
    return out;
}

// Every recorded field but the module, for a message with this body.
std::map<std::string, std::string> ExpectedCall(const std::string& body)
{
    return {
        {"session", "0"},
        {"owner", "(set)"},
        {"flags", "9"},
        {"reserved", "0"},
        {"message.ulReserved", "0"},
        {"message.lpszSubject", "Uninstalled Lumivane"},
        {"message.lpszNoteText", Escaped(body)},
        {"message.lpszMessageType", "(null)"},
        {"message.lpszDateReceived", "(null)"},
        {"message.lpszConversationID", "(null)"},
        {"message.flFlags", "0"},
        {"message.lpOriginator", "(null)"},
        {"message.nRecipCount", "1"},
        {"message.nFileCount", "0"},
        {"message.lpFiles", "(null)"},
        {"message.lpRecips", "(set)"},
        {"recipient.ulReserved", "0"},
        {"recipient.ulRecipClass", "1"},
        {"recipient.lpszName", "Corvexa Feedback"},
        {"recipient.lpszAddress", ProgramTexts.FeedbackAddress},
        {"recipient.ulEIDSize", "0"},
        {"recipient.lpEntryID", "(null)"},
    };
}

std::map<std::string, std::string> WithoutModule(std::map<std::string, std::string> fields)
{
    fields.erase("module");
    return fields;
}

class Feedback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        ProgramMode = UninstallMode;
        SelectProgramCaption();
    }
    void TearDown() override { ProgramMode = SetupMode; }
};

TEST_F(Feedback, BodyListsTheTickedReasonsInPageOrder)
{
    for (const BodyCase& c : BodyCases) {
        char body[gcFeedbackBodySize];
        memset(body, 'x', sizeof body);
        ComposeFeedbackBody(body, WizardState.ProgramCaption, &c.reasons);
        EXPECT_EQ(std::string(Opening) + c.reasonLines, body) << c.name;
        EXPECT_EQ(0, body[gcFeedbackBodySize - 1]) << c.name;
    }
}

TEST_F(Feedback, BodyIsCutAtItsBufferEnd)
{
    std::string caption(2 * gcFeedbackBodySize, 'c');
    char buffer[gcFeedbackBodySize + 16];
    memset(buffer, '#', sizeof buffer);
    FeedbackReasons all = {TRUE, TRUE, TRUE, TRUE, TRUE};

    ComposeFeedbackBody(buffer, caption.c_str(), &all);

    EXPECT_EQ((size_t)gcFeedbackBodySize - 1, strlen(buffer));
    EXPECT_EQ(0, strncmp(buffer, "Lumivane uninstalled, from ccc", 30));
    EXPECT_EQ(std::string(16, '#'), std::string(buffer + gcFeedbackBodySize, 16));
}

std::string LastCall;

ULONG WINAPI RecordSend(LHANDLE session, ULONG_PTR owner, lpMapiMessage message, FLAGS flags, ULONG reserved)
{
    static char text[16384];
    FormatMapiCall(text, sizeof text, "(this process)", session, owner, message, flags, reserved);
    LastCall = text;
    return MAPI_E_USER_ABORT;
}

TEST_F(Feedback, MessageAndRecipientAsHandedToMapi)
{
    for (const BodyCase& c : BodyCases) {
        LastCall.clear();
        EXPECT_EQ((ULONG)MAPI_E_USER_ABORT, SendFeedbackThrough(RecordSend, GetDesktopWindow(), &c.reasons));
        EXPECT_EQ(ExpectedCall(std::string(Opening) + c.reasonLines), WithoutModule(ParseRecord(LastCall)))
            << c.name;
    }
    // A plain SMTP address, which every mail program takes as it is.
    std::string address = ProgramTexts.FeedbackAddress;
    EXPECT_EQ(std::string::npos, address.find(':'));
    EXPECT_NE(std::string::npos, address.find('@'));
}

// Swaps the prefix's system-folder mapi32.dll for replacement (or for none
// when replacement is empty) for the life of the object.
class SystemMapi {
public:
    explicit SystemMapi(const std::string& replacement)
    {
        char folder[MAX_PATH];
        GetSystemDirectoryA(folder, sizeof folder);
        path_ = std::string(folder) + "\\mapi32.dll";
        backup_ = path_ + ".uninstall-tests";
        Restore();  // after an interrupted run
        MoveFileExA(path_.c_str(), backup_.c_str(), MOVEFILE_REPLACE_EXISTING);
        if (!replacement.empty())
            CopyFileA(replacement.c_str(), path_.c_str(), FALSE);
    }
    ~SystemMapi() { Restore(); }

    const std::string& Path() const { return path_; }

private:
    void Restore()
    {
        if (GetFileAttributesA(backup_.c_str()) == INVALID_FILE_ATTRIBUTES)
            return;
        DeleteFileA(path_.c_str());
        MoveFileA(backup_.c_str(), path_.c_str());
    }

    std::string path_;
    std::string backup_;
};

const char ProbeOverrides[] = "Software\\Wine\\AppDefaults\\feedback_mail_probe.exe";

class FeedbackProbe : public Feedback {
protected:
    FeedbackProbe() : scratch("feedback"), systemMapi(ProbeFolder() + "\\mapi32.dll") {}

    static std::string ProbeFolder()
    {
        char program[MAX_PATH];
        GetModuleFileNameA(nullptr, program, sizeof program);
        return std::string(program, strrchr(program, '\\')) + "\\feedback_probe";
    }

    void SetUp() override
    {
        Feedback::SetUp();
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((ProbeFolder() + "\\mapi32.dll").c_str()));
        std::string overrides = std::string(ProbeOverrides) + "\\DllOverrides";
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, overrides.c_str(), 0, nullptr, 0,
                                                 KEY_SET_VALUE, nullptr, &key, nullptr));
        RegSetValueExA(key, "mapi32", 0, REG_SZ, (const BYTE*)"native", 7);
        RegCloseKey(key);
        recordPath = scratch.Path("record.txt");
        SetEnvironmentVariableA("LUMIVANE_MAPI_RECORD", recordPath.c_str());
    }

    void TearDown() override
    {
        SetEnvironmentVariableA("LUMIVANE_MAPI_RECORD", nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, ProbeOverrides);
        Feedback::TearDown();
    }

    // Runs the probe and returns its exit code (-1 when it did not end).
    int RunProbe(const char* command, const char* argument)
    {
        DeleteFileA(recordPath.c_str());
        std::string line = "\"" + ProbeFolder() + "\\feedback_mail_probe.exe\" " + command + " " + argument;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return -1;
        CloseHandle(process.hThread);
        DWORD code = (DWORD)-1;
        if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &code);
        else
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        return (int)code;
    }

    bool Recorded() const { return scratch.Exists("record.txt"); }
    std::map<std::string, std::string> Record() const { return ParseRecord(scratch.ReadText("record.txt")); }

    ScratchFolder scratch;
    SystemMapi systemMapi;
    std::string recordPath;
};

TEST_F(FeedbackProbe, MailGoesThroughTheSystemFoldersMapi)
{
    // Boxes 1039 and 1040 ticked, in argument order 1039, 1038, 1037, 1040, 1041.
    ASSERT_EQ(0, RunProbe("--send", "10010"));

    ASSERT_TRUE(Recorded());
    std::map<std::string, std::string> record = Record();
    EXPECT_EQ(0, lstrcmpiA(Escaped(systemMapi.Path()).c_str(), record["module"].c_str())) << record["module"];
    EXPECT_EQ(ExpectedCall(std::string(Opening) + BodyCases[1].reasonLines), WithoutModule(record));
}

TEST_F(FeedbackProbe, ReasonPageSendsWhatIsTicked)
{
    struct Case {
        const char* steps;
        int result;
        const char* reasonLines;  // null: no message at all
    } cases[] = {
        {"1040,1039,next", 1002, BodyCases[1].reasonLines},
        {"1037,1038,1041,next", 1002,
         "Not compatible with my system.\r\nNot as many features as I'm looking for.\r\n"
         "Not high enough quality.\r\n"},
        {"1040,1039,1038,1037,1041,next", 1002, BodyCases[3].reasonLines},
        {"escape,next", 1002, BodyCases[0].reasonLines},
        {"skip", 1018, nullptr},
        {"1041,skip", 1018, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, RunProbe("--page", c.steps)) << c.steps;
        ASSERT_EQ(c.reasonLines != nullptr, Recorded()) << c.steps;
        if (!c.reasonLines)
            continue;
        std::map<std::string, std::string> record = Record();
        EXPECT_EQ(Escaped(std::string(Opening) + c.reasonLines), record["message.lpszNoteText"]) << c.steps;
        EXPECT_EQ("(set)", record["owner"]) << c.steps;
    }
}

// Without Simple MAPI the mail is dropped silently; nothing else loads.
TEST_F(Feedback, NoMapiInTheSystemFolderShowsNothing)
{
    SystemMapi none("");
    MessageRecorder recorder;

    SendFeedbackMail(nullptr, TRUE, TRUE, TRUE, TRUE, TRUE);

    EXPECT_TRUE(recorder.Boxes().empty());
    EXPECT_EQ(nullptr, GetModuleHandleA("mapi32.dll"));
}

}  // namespace
