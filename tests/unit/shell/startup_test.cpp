/*
 * Unit tests for the shell's start-up decisions: the Redirection Guard request, the relaunch
 * marker, the Windows version check, the choice and content of the first wizard page with its exit
 * codes, folder comparison, and the product's one-run mutex. Fake system calls are either passed
 * in directly or assigned into the Platform table. They record what they were asked in file-level
 * globals, which each test clears before use. Tests that touch shared program or page state reset
 * it at the end so later tests start clean. The mutex test holds the named mutex on a second
 * thread, because a Win32 mutex belongs to the thread that acquired it.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "foundation/platform.h"
#include "resources/resource.h"
#include "shell/program_state.h"
#include "shell/startup.h"
#include "support/message_recorder.h"
#include "wizard/message_page.h"

namespace {

// One captured call to the policy function: the policy number, the first four bytes of the buffer
// read as flags, and the length passed.
struct PolicyRequest {
    int policy;
    DWORD flags;
    SIZE_T length;
};
// Calls seen by RecordPolicy, in order; the Redirection Guard test clears the list before its
// first call.
std::vector<PolicyRequest> PolicyRequests;
// What RecordPolicy returns, so a test can make the system accept or refuse the policy.
BOOL PolicyAnswer;

// Fake for the system's policy setter: it records each request and then gives the chosen answer.
BOOL WINAPI RecordPolicy(int policy, void* buffer, SIZE_T length)
{
    // Reading the buffer as a DWORD relies on the caller passing four bytes, which the test checks
    // as the length afterwards.
    PolicyRequests.push_back({policy, *static_cast<DWORD*>(buffer), length});
    return PolicyAnswer;
}

}  // namespace

// Redirection Guard is asked for in the form the system reads: the redirection
// trust policy (16) with its enforce bit, in a four-byte record. A system
// without the call, or one that refuses the policy, leaves it off.
TEST(StartUp, RedirectionGuardIsAskedForWhereTheSystemHasIt)
{
    PolicyRequests.clear();
    PolicyAnswer = TRUE;
    EXPECT_EQ(1, EnableRedirectionGuardWith(RecordPolicy));
    PolicyAnswer = FALSE;
    // A refused request is still made and recorded, which is why two requests are expected below.
    EXPECT_EQ(0, EnableRedirectionGuardWith(RecordPolicy));
    ASSERT_EQ(2u, PolicyRequests.size());
    for (const PolicyRequest& request : PolicyRequests) {
        EXPECT_EQ(16, request.policy);
        EXPECT_EQ(1u, request.flags) << "EnforceRedirectionTrust only, not the audit mode";
        EXPECT_EQ(4u, request.length);
    }
    EXPECT_EQ(0, EnableRedirectionGuardWith(nullptr));
}

// Besides the case rule, a null command line must count as having no marker rather than being
// read.
TEST(StartUp, RelaunchSwitchIsACaseSensitiveSubstring)
{
    struct Case {
        const char* commandLine;
        int expected;
    } cases[] = {
        {"/ZXFWOSMC", 1},
        {"\"C:\\Users\\a\\AppData\\Local\\Temp\\Uninstall.exe\" /ZXFWOSMC", 1},
        {"x/ZXFWOSMCy", 1},
        {"/zxfwosmc", 0},
        {"/ZXFWOSM", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, HasRelaunchSwitch(c.commandLine)) << (c.commandLine ? c.commandLine : "(null)");
}

namespace {

// What ClaimVersion hands back, whether it answers at all, and the record size the caller filled
// in.
OSVERSIONINFOA ClaimedVersion;
BOOL ClaimedAnswer;
DWORD AskedSize;

// Fake GetVersionExA: it notes the size field before anything else, so the size is recorded even
// on a refusal, then copies the claimed version but keeps the caller's size.
BOOL WINAPI ClaimVersion(LPOSVERSIONINFOA info)
{
    AskedSize = info->dwOSVersionInfoSize;
    if (!ClaimedAnswer)
        return FALSE;
    DWORD size = info->dwOSVersionInfoSize;
    *info = ClaimedVersion;
    info->dwOSVersionInfoSize = size;
    return TRUE;
}

}  // namespace

TEST(StartUp, OldWindowsVersionsAreRefusedWithoutOwner)
{
    const char* win32s =
        "Lumivane is not designed for Win32S, you will need to upgrade to Windows 98 or newer.\n\nAborting program.";
    const char* windows95 = "Lumivane is not designed for Windows 95, you will need to upgrade to Windows 98 or "
                            "newer.\n\nAborting program.";
    const char* nt3 = "Lumivane is not designed for Windows NT 3.x, you will need to upgrade to Windows 98 or "
                      "newer.\n\nAborting program.";
    struct Case {
        const char* name;
        BOOL answers;
        DWORD platform, major, minor;
        const char* refusal;  // null: the program goes on
    } cases[] = {
        {"Win32s", TRUE, VER_PLATFORM_WIN32s, 3, 11, win32s},
        {"Windows 95", TRUE, VER_PLATFORM_WIN32_WINDOWS, 4, 0, windows95},
        {"Windows 98", TRUE, VER_PLATFORM_WIN32_WINDOWS, 4, 10, nullptr},
        {"Windows ME", TRUE, VER_PLATFORM_WIN32_WINDOWS, 4, 90, nullptr},
        {"NT 3.1", TRUE, VER_PLATFORM_WIN32_NT, 3, 10, nt3},
        {"NT 3.51", TRUE, VER_PLATFORM_WIN32_NT, 3, 51, nt3},
        {"NT 4.0", TRUE, VER_PLATFORM_WIN32_NT, 4, 0, nullptr},
        {"XP", TRUE, VER_PLATFORM_WIN32_NT, 5, 1, nullptr},
        {"Windows 10", TRUE, VER_PLATFORM_WIN32_NT, 10, 0, nullptr},
        {"unknown platform", TRUE, 3, 1, 0, nullptr},
        // Unanswered, the zeroed record would read as Win32s.
        {"no answer", FALSE, 0, 0, 0, nullptr},
    };
    ResetProgramState();
    ProgramMode = SetupMode;
    // The refusal box caption is chosen from the mode, which gives the Setup caption checked
    // below.
    SelectProgramCaption();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder recorder;
        Platform.GetVersionExA = ClaimVersion;
        // Zeroing the whole record keeps build numbers and the service-pack string of an earlier
        // case out of this one.
        memset(&ClaimedVersion, 0, sizeof ClaimedVersion);
        ClaimedVersion.dwPlatformId = c.platform;
        ClaimedVersion.dwMajorVersion = c.major;
        ClaimedVersion.dwMinorVersion = c.minor;
        ClaimedAnswer = c.answers;
        AskedSize = 0;

        EXPECT_EQ(c.refusal ? 0 : 1, CheckWindowsVersion());

        // 148 is sizeof(OSVERSIONINFOA): five DWORDs (20 bytes) plus the 128-character
        // service-pack string, so the check must ask for the basic record, not the extended one.
        EXPECT_EQ(148u, AskedSize);
        if (!c.refusal) {
            EXPECT_TRUE(recorder.Boxes().empty());
            continue;
        }
        ASSERT_EQ(1u, recorder.Boxes().size());
        EXPECT_EQ(c.refusal, recorder.Boxes()[0].text);
        EXPECT_EQ(nullptr, recorder.Boxes()[0].owner);
        EXPECT_EQ("Lumivane Setup v1.5", recorder.Boxes()[0].caption);
        EXPECT_EQ((UINT)MB_ICONERROR, recorder.Boxes()[0].style);
    }
    // Program mode and caption are shared globals; resetting them keeps this test's setup mode out
    // of later tests.
    ResetProgramState();
}

namespace {

const char InstallQuestion[] = "Do you wish to install Lumivane onto your PC?";
const char RepairQuestion[] = "This software is already installed on your PC.\n\nDo you want to re-install it thus "
                              "repairing any existing file damage? If not then simply exit.";
const char UninstallQuestion[] =
    "This is the un-install procedure for Lumivane.\n\nAre you sure that you want to remove this software "
    "from your PC? If you wish to repair this installation then please use the original Setup program.";
const char UpgradeText[] =
    "you need version 9.0c or above to co-operate with Lumivane. You will need to upgrade DirectX before you "
    "can continue with the installation, see https://www.microsoft.com/download/details.aspx?id=35 for further "
    "information.\n\nClick on Cancel to abort the installation.";
const char NotInstalledText[] =
    "Lumivane is not currently installed on your PC, the process will therefore be aborted.";
const char AddOnNeedsProductText[] =
    "Lumivane is not installed on your PC, so this add-on cannot be installed.\n\n"
    "Please install Lumivane first, then run the add-on setup again.";

// One first-page scenario: the inputs to ChooseFirstStep, then the expected step, page content,
// button actions and refusal text.
struct FirstPageCase {
    const char* name;
    ProgramModeKind mode;
    DWORD directX;
    const char* statusText;
    // 1 when an earlier installation was read; with 1 but an empty folder, setup still repairs,
    // while uninstall and add-on treat the product as absent.
    int read;
    const char* folder;
    FirstStep step;
    // The page, when the step shows one.
    BOOL back, next, cancel;
    const char* labels[3];
    std::string body;
    int defaultButton;
    // What Next, Back and Cancel lead to (or any answer, without a page).
    FirstAction onNext, onBack, onCancel;
    const char* refusal;
};

// The case named 9.0b (0x90002) stops at the DirectX gate, while 0x90003 (9.0c) lets setup go on;
// uninstall reaches its question even with 0. For repair, the default is Back, labelled Repair,
// and Back leads to FirstActionRepair, while Next is Exit.
const FirstPageCase FirstPageCases[] = {
    {"Setup, DirectX 9.0b", SetupMode, 0x90002, "DirectX version 9.0b is currently installed", 1, "C:\\L\\",
     FirstStepDirectXGate, FALSE, FALSE, TRUE, {"< Back", "Next >", "Cancel"},
     std::string("DirectX version 9.0b is currently installed, ") + UpgradeText, IDC_CANCEL, FirstActionEnd,
     FirstActionEnd, FirstActionEnd, nullptr},
    {"Setup, no DirectX", SetupMode, 0, "DirectX is not installed", 0, "", FirstStepDirectXGate, FALSE, FALSE,
     TRUE, {"< Back", "Next >", "Cancel"}, std::string("DirectX is not installed, ") + UpgradeText, IDC_CANCEL,
     FirstActionEnd, FirstActionEnd, FirstActionEnd, nullptr},
    {"Setup, DirectX 9.0c, new", SetupMode, 0x90003, "", 0, "", FirstStepInstall, TRUE, TRUE, TRUE,
     {"No", "Yes", "Cancel"}, InstallQuestion, IDC_NEXT, FirstActionStart, FirstActionEnd, FirstActionEnd,
     nullptr},
    {"Setup, installed", SetupMode, 0x90003, "", 1, "C:\\Program Files\\Corvexa\\Lumivane\\", FirstStepRepair,
     TRUE, TRUE, TRUE, {"Repair", "Exit", "Cancel"}, RepairQuestion, IDC_BACK, FirstActionEnd,
     FirstActionRepair, FirstActionEnd, nullptr},
    {"Setup, key with an empty folder", SetupMode, 0xB0000, "", 1, "", FirstStepRepair, TRUE, TRUE, TRUE,
     {"Repair", "Exit", "Cancel"}, RepairQuestion, IDC_BACK, FirstActionEnd, FirstActionRepair, FirstActionEnd,
     nullptr},
    {"Uninstall, installed, old DirectX", UninstallMode, 0, "", 1, "C:\\L\\", FirstStepUninstall, TRUE, TRUE,
     TRUE, {"No", "Yes", "Cancel"}, UninstallQuestion, IDC_NEXT, FirstActionStart, FirstActionEnd,
     FirstActionEnd, nullptr},
    {"Uninstall, not installed", UninstallMode, 0x90003, "", 0, "", FirstStepNotInstalled, 0, 0, 0, {}, "", 0,
     FirstActionEnd, FirstActionEnd, FirstActionEnd, NotInstalledText},
    // Nothing to remove without a folder: removing relative to the current
    // folder would touch the wrong files.
    {"Uninstall, key with an empty folder", UninstallMode, 0x90003, "", 1, "", FirstStepNotInstalled, 0, 0, 0,
     {}, "", 0, FirstActionEnd, FirstActionEnd, FirstActionEnd, NotInstalledText},
    {"Add-on, product installed", AddOnMode, 0, "", 1, "C:\\L\\", FirstStepAddOn, 0, 0, 0, {}, "", 0,
     FirstActionStart, FirstActionStart, FirstActionStart, nullptr},
    {"Add-on, no product", AddOnMode, 0x90003, "", 0, "", FirstStepAddOnNeedsProduct, 0, 0, 0, {}, "", 0,
     FirstActionEnd, FirstActionEnd, FirstActionEnd, AddOnNeedsProductText},
    {"Add-on, key with an empty folder", AddOnMode, 0x90003, "", 1, "", FirstStepAddOnNeedsProduct, 0, 0, 0, {},
     "", 0, FirstActionEnd, FirstActionEnd, FirstActionEnd, AddOnNeedsProductText},
};

}  // namespace

TEST(StartUp, FirstPageOfEachMode)
{
    for (const FirstPageCase& c : FirstPageCases) {
        SCOPED_TRACE(c.name);
        FirstStep step = ChooseFirstStep(c.mode, c.directX, c.read, c.folder);
        EXPECT_EQ(c.step, step);

        // Leftovers of an earlier page must not show through.
        SetPageParameters(TRUE, TRUE, FALSE, "b", "n", "c", "t", "body", IDC_BACK, 0);
        char body[gcFirstPageBodySize];
        int showsPage = PrepareFirstPage(step, c.statusText, body, sizeof body);
        // A page is expected only for steps with labels and no refusal; the refusing steps and the
        // add-on step show none.
        EXPECT_EQ(c.refusal ? 0 : (c.labels[0] != nullptr), showsPage);
        if (showsPage) {
            EXPECT_EQ(c.back, PageParameters.BackEnabled);
            EXPECT_EQ(c.next, PageParameters.NextEnabled);
            EXPECT_EQ(c.cancel, PageParameters.CancelEnabled);
            EXPECT_STREQ(c.labels[0], PageParameters.BackLabel);
            EXPECT_STREQ(c.labels[1], PageParameters.NextLabel);
            EXPECT_STREQ(c.labels[2], PageParameters.CancelLabel);
            EXPECT_STREQ("Lumivane", PageParameters.Title);
            EXPECT_EQ(c.body, PageParameters.Body);
            EXPECT_EQ(c.defaultButton, PageParameters.DefaultButton);
            EXPECT_EQ(IDB_PAGE_PICTURE, PageParameters.Bitmap);
        }
        // A refusal text exists exactly for the refusing steps; the add-on step has neither page
        // nor refusal and starts at once.
        if (c.refusal)
            EXPECT_STREQ(c.refusal, FirstStepRefusal(step));
        else
            EXPECT_EQ(nullptr, FirstStepRefusal(step));

        // Every button is asked about even when no page shows; steps without a page give the same
        // action whatever the button.
        EXPECT_EQ(c.onNext, FirstPageAction(step, IDC_NEXT));
        EXPECT_EQ(c.onBack, FirstPageAction(step, IDC_BACK));
        EXPECT_EQ(c.onCancel, FirstPageAction(step, IDC_CANCEL));
    }
    // Page parameters are global, so they are reset for later tests.
    ResetPageParameters();
}

TEST(StartUp, OnlyTheModesThatUseTheAnswerDetectDirectX)
{
    const struct {
        ProgramModeKind mode;
        int asks;
    } cases[] = {{SetupMode, 1}, {UninstallMode, 0}, {AddOnMode, 1}};
    // Uninstall does not detect DirectX, which matches the uninstall case above that reaches its
    // question with version 0.
    for (const auto& c : cases)
        EXPECT_EQ(c.asks, ModeAsksForDirectX(c.mode)) << c.mode;
}

TEST(StartUp, DirectXGateBodyIsCutToItsBuffer)
{
    char body[16];
    // The 'x' fill makes the test fail if the cut body is left without a terminator.
    memset(body, 'x', sizeof body);
    ASSERT_EQ(1, PrepareFirstPage(FirstStepDirectXGate, "DirectX is not installed", body, sizeof body));
    // The 16-byte buffer keeps 15 characters, "DirectX is not ", plus the terminator, cutting the
    // full status-and-upgrade body.
    EXPECT_STREQ("DirectX is not ", body);
    ResetPageParameters();
}

TEST(StartUp, EachRefusalOfTheFirstStepHasItsExitCode)
{
    const struct {
        FirstStep step;
        RunExitCode code;
    } cases[] = {
        {FirstStepDirectXGate, ExitUnsupportedSystem}, {FirstStepInstall, ExitSuccess},
        {FirstStepRepair, ExitSuccess},                {FirstStepUninstall, ExitSuccess},
        {FirstStepNotInstalled, ExitNotInstalled},     {FirstStepAddOn, ExitSuccess},
        {FirstStepAddOnNeedsProduct, ExitNotInstalled},
        {FirstStepNewerInstalled, ExitNewerInstalled},
    };
    // Steps that go on to a question or a start map to ExitSuccess; the DirectX gate, a missing
    // product and a newer installation each map to their own code.
    for (const auto& c : cases)
        EXPECT_EQ(c.code, FirstStepExitCode(c.step)) << c.step;
}

TEST(StartUp, TheInstalledFolderIsKnownInAnySpelling)
{
    const struct {
        const char* a;
        const char* b;
        int same;
    } cases[] = {
        {"C:\\Program Files\\Corvexa\\Lumivane", "C:\\Program Files\\Corvexa\\Lumivane", 1},
        {"C:\\Program Files\\Corvexa\\Lumivane\\", "c:\\program files\\corvexa\\LUMIVANE", 1},
        {"C:\\Apps\\Lumivane\\\\", "C:\\Apps\\Lumivane", 1},
        {"C:\\Apps\\Lumivane", "C:\\Apps\\Lumivane 2", 0},
        {"C:\\Apps\\Lumivane", "C:\\Apps", 0},
        {"C:\\Apps\\Lumivane", "D:\\Apps\\Lumivane", 0},
    };
    // Each pair is tried both ways, so the comparison must be symmetric. Letter case and trailing
    // backslashes do not matter, but a longer name such as "Lumivane 2", a parent folder or
    // another drive does.
    for (const auto& c : cases) {
        EXPECT_EQ(c.same, IsSameFolder(c.a, c.b)) << c.a << " / " << c.b;
        EXPECT_EQ(c.same, IsSameFolder(c.b, c.a)) << c.b << " / " << c.a;
    }
}

// Holds the product's mutex on a thread of its own, as another run would,
// until told to let go (or to end without letting go, as a run that
// crashed).
struct OtherRun {
    HANDLE mutex = nullptr;
    // Manual-reset events that start unsignalled: holding tells the test the mutex is owned, and
    // letGo tells the thread to finish.
    HANDLE holding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE letGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // False makes the thread end while still owning the mutex, leaving it abandoned.
    bool release = true;
    HANDLE thread = nullptr;

    // Runs on a thread of its own because a Win32 mutex is owned per thread; taken on the test
    // thread, it would just be taken again by the same run.
    static DWORD WINAPI Hold(void* self)
    {
        OtherRun* run = (OtherRun*)self;
        // Same name as the product's mutex in the global namespace, so TakeProductMutex meets this
        // very object.
        std::string name = std::string("Global\\") + ProductMutexName;
        run->mutex = CreateMutexA(nullptr, FALSE, name.c_str());
        // Created without ownership and then waited for, so the thread owns it only once any
        // earlier holder has let go.
        WaitForSingleObject(run->mutex, INFINITE);
        SetEvent(run->holding);
        WaitForSingleObject(run->letGo, INFINITE);
        if (run->release)
            ReleaseMutex(run->mutex);
        return 0;
    }
    // Lets go a little later, while the test waits.
    static DWORD WINAPI LetGoLater(void* self)
    {
        // The take with gcRelaunchMutexWait must outlast this 300 ms delay to succeed.
        Sleep(300);
        SetEvent(((OtherRun*)self)->letGo);
        return 0;
    }
    void Start()
    {
        thread = CreateThread(nullptr, 0, Hold, this, 0, nullptr);
        // Start returns only once the thread owns the mutex, so the takes that follow cannot race
        // it for the mutex.
        WaitForSingleObject(holding, INFINITE);
    }
    // The thread ends; the mutex object lives on while its handle is open.
    void EndThread()
    {
        SetEvent(letGo);
        // Joining the thread makes the release, or the abandonment, complete before the test goes
        // on.
        WaitForSingleObject(thread, INFINITE);
    }
    ~OtherRun()
    {
        CloseHandle(thread);
        CloseHandle(mutex);
        CloseHandle(holding);
        CloseHandle(letGo);
    }
};

TEST(StartUp, OneRunOfTheProductHoldsItsMutexAtATime)
{
    // Free: taken, and taken again by the same run without harm.
    ASSERT_EQ(1, TakeProductMutex(0));
    // Taken twice by the same run, so it is released twice below to leave it free for the other
    // thread.
    EXPECT_EQ(1, TakeProductMutex(0));
    ReleaseProductMutex();
    ReleaseProductMutex();

    // Held by another run: refused at once, and after a wait it does not
    // end in.
    OtherRun other;
    other.Start();
    EXPECT_EQ(0, TakeProductMutex(0));
    // Still refused after 200 ms, because nothing has set letGo yet.
    EXPECT_EQ(0, TakeProductMutex(200));
    // Let go while this run waits: the uninstaller's copy taking over from
    // its first process.
    HANDLE letGoLater = CreateThread(nullptr, 0, OtherRun::LetGoLater, &other, 0, nullptr);
    // This take is still waiting when LetGoLater sets letGo, and the holder then releases the
    // mutex.
    EXPECT_EQ(1, TakeProductMutex(gcRelaunchMutexWait));
    WaitForSingleObject(letGoLater, INFINITE);
    CloseHandle(letGoLater);
    // letGo is already set, so this only joins the finished holding thread.
    other.EndThread();
    ReleaseProductMutex();

    // A run that ended without letting go counts as gone.
    OtherRun crashed;
    crashed.release = false;
    crashed.Start();
    EXPECT_EQ(0, TakeProductMutex(0));
    crashed.EndThread();
    // An abandoned Win32 mutex passes ownership to the next waiter, and TakeProductMutex must
    // count that as taken.
    EXPECT_EQ(1, TakeProductMutex(0));
    ReleaseProductMutex();
}
