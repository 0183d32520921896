/*
 * Checks the wizard's message page: how its parameters are merged between calls, when Cancel asks
 * for confirmation, how the modal page opens and ends, and how dialog templates get their control
 * texts. SetPageParameters fills the shared PageParameters record that MessagePage reads when it
 * opens. Because MessagePage runs its own modal loop, ShowPage arms a thread timer whose callback
 * DrivePage finds the dialog, records what it shows and sends the scripted button clicks. Dialogs
 * that need an answer are answered and recorded by a MessageRecorder.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "foundation/platform.h"
#include "resources/resource.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "support/message_recorder.h"
#include "wizard/message_page.h"

namespace {

// Page parameters survive between calls, so they are reset both before and after every test.
class MessagePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        ResetPlatformCalls();
        ResetPageParameters();
        ProgramMode = SetupMode;
        WizardState.ProgramInstance = GetModuleHandleA(nullptr);
        SelectProgramCaption();
    }
    void TearDown() override
    {
        ResetPageParameters();
        ResetPlatformCalls();
        ResetProgramState();
    }
};

// Reads at most 255 characters; a control that is missing gives an empty string, because the
// buffer starts empty.
std::string ControlText(HWND dialog, int id)
{
    char text[256] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// The low four style bits hold a button's type, so a default push button is told apart from a
// plain one by that value alone.
bool IsDefaultButton(HWND dialog, int id)
{
    return (GetWindowLongA(GetDlgItem(dialog, id), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
}

}  // namespace

// A null text, default button 0 or bitmap 0 keeps what is already there or falls back to the page
// picture, while the three enabled flags are always taken from the call.
TEST_F(MessagePages, ParametersKeepWhatACallerLeavesOut)
{
    SetPageParameters(TRUE, FALSE, TRUE, "No", "Yes", "Skip", "Title", "Body", IDC_BACK, 123);
    SetPageParameters(FALSE, TRUE, FALSE, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);

    EXPECT_FALSE(PageParameters.BackEnabled);
    EXPECT_TRUE(PageParameters.NextEnabled);
    EXPECT_FALSE(PageParameters.CancelEnabled);
    EXPECT_STREQ("No", PageParameters.BackLabel);
    EXPECT_STREQ("Yes", PageParameters.NextLabel);
    EXPECT_STREQ("Skip", PageParameters.CancelLabel);
    EXPECT_STREQ("Title", PageParameters.Title);
    EXPECT_STREQ("Body", PageParameters.Body);
    EXPECT_EQ(IDC_BACK, PageParameters.DefaultButton);
    EXPECT_EQ(IDB_PAGE_PICTURE, PageParameters.Bitmap);  // 0 stands for 117

    SetPageParameters(TRUE, TRUE, TRUE, "< Back", nullptr, nullptr, nullptr, "Other body", IDC_CANCEL, 123);
    EXPECT_STREQ("< Back", PageParameters.BackLabel);
    EXPECT_STREQ("Yes", PageParameters.NextLabel);
    EXPECT_STREQ("Other body", PageParameters.Body);
    EXPECT_EQ(IDC_CANCEL, PageParameters.DefaultButton);
    EXPECT_EQ(123, PageParameters.Bitmap);
}

TEST_F(MessagePages, CancelAsksOnlyUnderTheCancelLabel)
{
    struct Case {
        const char* label;
        int answer;   // 0: no question expected
        int ends;
    } cases[] = {
        {"Cancel", IDNO, 0},
        {"Cancel", IDYES, 1},
        {"Skip", 0, 1},
        {"cancel", 0, 1},  // the comparison is case-sensitive
    };
    // A made-up handle that is never used as a window; it is only passed on as the owner of the
    // question and compared afterwards.
    HWND page = (HWND)(LONG_PTR)0x1234;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.answer));
        SetPageParameters(FALSE, TRUE, TRUE, nullptr, nullptr, c.label, nullptr, nullptr, 0, 0);
        MessageRecorder recorder;
        // Queues the reply for the question the recorder should answer; cases with no answer
        // expect no question at all.
        if (c.answer)
            recorder.Answer(c.answer);

        // 1 means the page should end; a No answer to the question keeps it open.
        EXPECT_EQ(c.ends, ConfirmCancel(page));

        if (!c.answer) {
            EXPECT_TRUE(recorder.Boxes().empty());
            continue;
        }
        ASSERT_EQ(1u, recorder.Boxes().size());
        EXPECT_EQ(page, recorder.Boxes()[0].owner);
        EXPECT_EQ("Are you sure that you want to cancel and exit?", recorder.Boxes()[0].text);
        EXPECT_EQ("Lumivane Setup v1.5", recorder.Boxes()[0].caption);
        EXPECT_EQ((UINT)(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), recorder.Boxes()[0].style);
    }
}

// The modal page is driven from a thread timer, which its own message loop
// dispatches: the first tick that finds the page records how it opened and
// sends the script's button presses; a later tick ends a page that should
// have ended but did not, so that the test fails rather than hangs.
namespace {

// The script and findings of one modal page run, shared with the timer callback through
// CurrentRun.
struct PageRun {
    std::vector<int> presses;
    HWND dialog = nullptr;
    // Counted only after the page is found, so the watchdog limit covers the time spent in the
    // page itself.
    int ticksSinceFound = 0;
    // How the page opened.
    std::string caption, back, next, cancel, title, body;
    bool backEnabled = false, nextEnabled = false, cancelEnabled = false;
    int focus = 0;
    bool backIsDefault = false, nextIsDefault = false, cancelIsDefault = false;
    HBITMAP picture = nullptr;
    LONG pictureWidth = 0;
};

// Set only while ShowPage runs; the timer callback has no other way to reach the run.
PageRun* CurrentRun;

// Stops at the first visible window of the dialog class, #32770, in this thread; returning FALSE
// ends the enumeration with the handle written through found.
BOOL CALLBACK FindPage(HWND window, LPARAM found)
{
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    if (strcmp(className, "#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    *(HWND*)found = window;
    return FALSE;
}

// On each tick before the page is found, enumerates this thread's windows; once found, later ticks
// only count toward the watchdog.
void CALLBACK DrivePage(HWND, UINT, UINT_PTR, DWORD)
{
    PageRun& run = *CurrentRun;
    if (run.dialog) {
        // After 200 further ticks of at least 10 ms a page that is still open is ended with a
        // result no case expects, so the test fails instead of hanging.
        if (++run.ticksSinceFound == 200)
            EndDialog(run.dialog, 4242);
        return;
    }
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindPage, (LPARAM)&dialog);
    if (!dialog)
        return;
    run.dialog = dialog;
    char caption[64] = "";
    GetWindowTextA(dialog, caption, sizeof caption);
    run.caption = caption;
    run.back = ControlText(dialog, IDC_BACK);
    run.next = ControlText(dialog, IDC_NEXT);
    run.cancel = ControlText(dialog, IDC_CANCEL);
    run.title = ControlText(dialog, IDC_TITLE);
    run.body = ControlText(dialog, IDC_BODY);
    run.backEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_BACK));
    run.nextEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_NEXT));
    run.cancelEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_CANCEL));
    // Read before any press is sent, so it shows where focus landed when the page opened.
    run.focus = GetDlgCtrlID(GetFocus());
    run.backIsDefault = IsDefaultButton(dialog, IDC_BACK);
    run.nextIsDefault = IsDefaultButton(dialog, IDC_NEXT);
    run.cancelIsDefault = IsDefaultButton(dialog, IDC_CANCEL);
    // The picture control's current bitmap; its width tells which picture the page put there.
    run.picture = (HBITMAP)SendDlgItemMessageA(dialog, IDC_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0);
    BITMAP shown;
    if (GetObjectA(run.picture, sizeof shown, &shown) == sizeof shown)
        run.pictureWidth = shown.bmWidth;
    // SendMessageA runs each click through the dialog procedure before the next one, so a question
    // raised by one click is answered before the following click arrives.
    for (int id : run.presses)
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

int ShowPage(PageRun* run)
{
    CurrentRun = run;
    // A thread timer with no window: its callback runs when the modal loop inside MessagePage
    // dispatches the WM_TIMER message.
    UINT_PTR timer = SetTimer(nullptr, 0, 10, DrivePage);
    int result = MessagePage();
    // Killed right after the page returns, so no tick can reach a cleared CurrentRun.
    KillTimer(nullptr, timer);
    CurrentRun = nullptr;
    return result;
}

}  // namespace

// IDCANCEL stands for Esc and the close box, IDOK and IDC_TITLE for commands the page must ignore;
// only Back, Next, and Cancel under the conditions ConfirmCancel sets may end the page, and the
// result is the id of the button that did so.
TEST_F(MessagePages, PageEndsOnlyThroughItsThreeButtons)
{
    struct Case {
        const char* name;
        const char* cancelLabel;
        std::vector<int> presses;
        std::vector<int> answers;
        int result;
        size_t questions;
    } cases[] = {
        {"Esc and the close box are ignored", "Cancel", {IDCANCEL, IDC_NEXT}, {}, IDC_NEXT, 0},
        {"Cancel answered No keeps the page", "Cancel", {IDC_CANCEL, IDC_BACK}, {IDNO}, IDC_BACK, 1},
        {"Cancel answered Yes ends it", "Cancel", {IDC_CANCEL}, {IDYES}, IDC_CANCEL, 1},
        {"Skip ends it at once", "Skip", {IDC_CANCEL}, {}, IDC_CANCEL, 0},
        {"other commands are ignored", "Cancel", {IDC_TITLE, IDOK, IDC_BACK}, {}, IDC_BACK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPageParameters(TRUE, TRUE, TRUE, "< Back", "Next >", c.cancelLabel, "Lumivane", "Body", IDC_NEXT, 0);
        MessageRecorder recorder;
        for (int answer : c.answers)
            recorder.Answer(answer);
        PageRun run;
        run.presses = c.presses;

        EXPECT_EQ(c.result, ShowPage(&run));

        // Each question must be owned by the page dialog that raised it.
        ASSERT_EQ(c.questions, recorder.Boxes().size());
        if (c.questions) {
            EXPECT_EQ(run.dialog, recorder.Boxes()[0].owner);
        }
    }
}

// Next is disabled and Back is named the default, so focus and the default style both move to
// Back.
TEST_F(MessagePages, PageOpensWithItsParameters)
{
    SetPageParameters(TRUE, FALSE, TRUE, "Repair", "Exit", "Cancel", "Lumivane", "Repair or exit?", IDC_BACK, 0);
    PageRun run;
    run.presses = {IDC_BACK};

    EXPECT_EQ(IDC_BACK, ShowPage(&run));

    EXPECT_EQ("Lumivane Setup v1.5", run.caption);
    EXPECT_EQ("Repair", run.back);
    EXPECT_EQ("Exit", run.next);
    EXPECT_EQ("Cancel", run.cancel);
    EXPECT_EQ("Lumivane", run.title);
    EXPECT_EQ("Repair or exit?", run.body);
    EXPECT_TRUE(run.backEnabled);
    EXPECT_FALSE(run.nextEnabled);
    EXPECT_TRUE(run.cancelEnabled);
    EXPECT_EQ(IDC_BACK, run.focus);
    EXPECT_TRUE(run.backIsDefault);
    EXPECT_FALSE(run.nextIsDefault);  // the template's default gives way
    EXPECT_FALSE(run.cancelIsDefault);
}

TEST_F(MessagePages, FocusGoesToTheDefaultButton)
{
    struct Case {
        int defaultButton;
        int focus;
    } cases[] = {{IDC_CANCEL, IDC_CANCEL}, {IDC_NEXT, IDC_NEXT}, {IDC_TITLE, IDC_NEXT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultButton);
        // Under the Skip label, Cancel ends the page without a question, which is what lets each
        // run close.
        SetPageParameters(TRUE, TRUE, TRUE, nullptr, nullptr, "Skip", nullptr, nullptr, c.defaultButton, 0);
        PageRun run;
        run.presses = {IDC_CANCEL};
        EXPECT_EQ(IDC_CANCEL, ShowPage(&run));
        EXPECT_EQ(c.focus, run.focus);
    }
}

// A bitmap given in the parameters replaces the template's picture while the page is open, and is
// freed when the page ends.
TEST_F(MessagePages, AnotherPictureIsShownAndReleasedWithThePage)
{
    SetPageParameters(FALSE, TRUE, TRUE, nullptr, nullptr, nullptr, nullptr, nullptr, 0, IDB_BACKGROUND);
    PageRun run;
    run.presses = {IDC_NEXT};

    EXPECT_EQ(IDC_NEXT, ShowPage(&run));

    EXPECT_EQ(640, run.pictureWidth);
    // GetObjectType returns 0 once the handle no longer names a GDI object.
    EXPECT_EQ(0u, GetObjectType(run.picture));  // released with the page

    SetPageParameters(FALSE, TRUE, TRUE, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    PageRun plain;
    plain.presses = {IDC_NEXT};
    EXPECT_EQ(IDC_NEXT, ShowPage(&plain));
    EXPECT_EQ(240, plain.pictureWidth);  // the template's own
}

namespace {
// Returning TRUE for WM_INITDIALOG lets the dialog manager set its default focus; the procedure
// leaves everything else to it.
INT_PTR CALLBACK PassiveDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}
}  // namespace

// Every wizard dialog carries the common controls, and its extra controls
// get their texts from the table.
TEST_F(MessagePages, DialogTemplatesGetTheirControlTexts)
{
    struct Row {
        int dialog;
        int control;
        const char* text;
    } rows[] = {
        {IDD_LICENCE, IDC_DO_NOT_ACCEPT, "I Do Not Accept"},
        {IDD_LICENCE, IDC_ACCEPT, "I Accept"},
        {IDD_INSTALL_FOLDER, IDC_LOCATION_LABEL, "Installation Location"},
        {IDD_START_MENU, IDC_ICONS_LABEL, "Location of Icons"},
        {IDD_START_MENU, IDC_COMPANY_GROUP, "All Programs\\Corvexa\\Lumivane"},
        {IDD_START_MENU, IDC_PRODUCT_GROUP, "All Programs\\Lumivane"},
        {IDD_START_MENU, IDC_DESKTOP_ICONS, "Add program icons to the desktop"},
        {IDD_ORPHANED_FILES, IDC_REMOVE_ORPHANS, "Remove all files from Lumivane installation location"},
        {IDD_UNINSTALL_REASON, IDC_REASON_INCOMPATIBLE, "Not compatible with my system"},
        {IDD_UNINSTALL_REASON, IDC_REASON_NOT_WANTED, "Not what I'm looking for"},
        {IDD_UNINSTALL_REASON, IDC_REASON_FEATURES, "Not as many features as I'm looking for"},
        {IDD_UNINSTALL_REASON, IDC_REASON_QUALITY, "Not high enough quality"},
        {IDD_UNINSTALL_REASON, IDC_REASON_PRICE, "Too expensive to buy"},
    };
    const int dialogs[] = {IDD_INSTALL_FOLDER, IDD_MESSAGE, IDD_LICENCE, IDD_START_MENU, IDD_ORPHANED_FILES,
                           IDD_UNINSTALL_REASON};
    // The row count must match the table's, so every row of the table is checked below.
    EXPECT_EQ((int)(sizeof rows / sizeof rows[0]), ControlTextRowCount);

    for (int id : dialogs) {
        SCOPED_TRACE(id);
        HWND dialog = CreateDialogParamA(WizardState.ProgramInstance, MAKEINTRESOURCEA(id), nullptr,
                                         PassiveDialogProc, 0);
        ASSERT_NE(nullptr, dialog);
        // Applied by hand, since the passive procedure does not apply the texts itself.
        ApplyControlTexts(id, dialog);

        for (const Row& row : rows) {
            if (row.dialog == id) {
                EXPECT_EQ(row.text, ControlText(dialog, row.control)) << row.control;
            }
        }
        const int common[] = {IDC_TITLE, IDC_BACK, IDC_NEXT, IDC_CANCEL, IDC_PICTURE};
        for (int control : common)
            EXPECT_NE(nullptr, GetDlgItem(dialog, control)) << control;
        // The licence dialog alone has no body control and opens with Next disabled.
        EXPECT_EQ(id != IDD_LICENCE, GetDlgItem(dialog, IDC_BODY) != nullptr);
        EXPECT_EQ(id != IDD_LICENCE, IsWindowEnabled(GetDlgItem(dialog, IDC_NEXT)) != FALSE);
        EXPECT_TRUE(IsDefaultButton(dialog, IDC_NEXT));

        HBITMAP picture = (HBITMAP)SendDlgItemMessageA(dialog, IDC_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0);
        BITMAP shown;
        ASSERT_EQ((int)sizeof shown, GetObjectA(picture, sizeof shown, &shown));
        EXPECT_EQ(240, shown.bmWidth);
        EXPECT_EQ(180, shown.bmHeight);
        DestroyWindow(dialog);
    }
}
