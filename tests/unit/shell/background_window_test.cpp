#include <gtest/gtest.h>

#include <string.h>

#include "foundation/general.h"
#include "foundation/platform.h"
#include "resources/resource.h"
#include "shell/background_window.h"
#include "shell/program_state.h"
#include "wizard/message_page.h"

TEST(BackgroundLayout, LayersFollowTheScreenWithTruncatingHalves)
{
    struct Case {
        int cx, cy;
        int pictureX, pictureY, copyrightTop, statusTop;
        RECT frame, percent;
    } cases[] = {
        {1024, 768, 192, 144, 721, 748, {253, 685, 771, 706}, {776, 688, 816, 706}},
        {640, 480, 0, 0, 433, 460, {157, 397, 483, 418}, {488, 400, 528, 418}},
        // Smaller than the picture: negative origins, truncated towards zero.
        {601, 399, -19, -40, 352, 379, {147, 316, 453, 337}, {458, 319, 498, 337}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cx);
        BackgroundLayout layout = ComputeBackgroundLayout(c.cx, c.cy, 640, 480);
        EXPECT_EQ(c.pictureX, layout.PictureX);
        EXPECT_EQ(c.pictureY, layout.PictureY);
        EXPECT_EQ(c.copyrightTop, layout.CopyrightTop);
        EXPECT_EQ(c.statusTop, layout.StatusTop);
        EXPECT_TRUE(EqualRect(&c.frame, &layout.ProgressFrame));
        EXPECT_TRUE(EqualRect(&c.percent, &layout.PercentBox));
        RECT band = {0, c.frame.top, c.cx, c.frame.bottom};
        EXPECT_TRUE(EqualRect(&band, &layout.WipeBand));
    }
}

namespace {

class BackgroundWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        ResetGeneralState();
        ResetPlatformCalls();
        WizardState.ProgramInstance = GetModuleHandleA(nullptr);
        SelectProgramCaption();
        static ATOM registered = RegisterBackgroundWindowClass();
        ASSERT_NE(0, registered);
    }
    void TearDown() override
    {
        if (IsWindow(WizardState.MainWindow))
            DestroyWindow(WizardState.MainWindow);
        DrainQuit();
        ProgramMode = SetupMode;
        ResetProgramState();
    }
    // A shown, fully painted window as MainWindow, and the layout of the
    // 640 x 480 picture on this screen.
    static BackgroundLayout ShowPaintedWindow()
    {
        WizardState.MainWindow = CreateBackgroundWindow(SW_SHOWNORMAL);
        EXPECT_NE(nullptr, WizardState.MainWindow);
        RefreshBackgroundWindow();
        return ComputeBackgroundLayout(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 640, 480);
    }

    // The window's end posts WM_QUIT; left in the queue it would end the
    // next modal loop of this test program at once.
    static bool DrainQuit(WPARAM* code = nullptr)
    {
        MSG message;
        if (!PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
            return false;
        if (code)
            *code = message.wParam;
        return true;
    }
};

void ExpectFont(HFONT font, LONG height)
{
    LOGFONTA described;
    ASSERT_EQ((int)sizeof described, GetObjectA(font, sizeof described, &described));
    EXPECT_EQ(height, described.lfHeight);
    EXPECT_EQ(700, described.lfWeight);
    EXPECT_STREQ("MS Sans Serif", described.lfFaceName);
}

bool AllGrey(const BitmapObject& picture)
{
    for (LONG y = 0; y < picture.Height; y++) {
        for (LONG x = 0; x < picture.Width; x++) {
            const BYTE* p = picture.PixelRows + y * picture.Stride + x * 3;
            if (p[0] != p[1] || p[1] != p[2])
                return false;
        }
    }
    return true;
}

INT_PTR CALLBACK OpeningOnlyProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    InitPageControls(dialog);
    return FALSE;
}

}  // namespace

TEST_F(BackgroundWindow, OwnsFontsAndPicturesFromCreationToDestruction)
{
    const ProgramModeKind modes[] = {SetupMode, UninstallMode};
    for (ProgramModeKind mode : modes) {
        SCOPED_TRACE(mode);
        ProgramMode = mode;
        HWND window = CreateBackgroundWindow(SW_SHOWNORMAL);
        ASSERT_NE(nullptr, window);
        WizardState.MainWindow = window;

        RECT area;
        GetWindowRect(window, &area);
        RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        EXPECT_TRUE(EqualRect(&screen, &area));
        EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
        ExpectFont(TitleFont(), 24);
        ExpectFont(TextFont(), 12);
        ASSERT_NE(nullptr, DisplayedPicture.PixelRows);
        ASSERT_NE(nullptr, ColourPicture.PixelRows);
        EXPECT_EQ(mode != UninstallMode, AllGrey(DisplayedPicture));
        EXPECT_EQ(mode == UninstallMode, AllGrey(ColourPicture));

        // Pages take their title and body fonts from the window.
        HWND page = CreateDialogParamA(WizardState.ProgramInstance, MAKEINTRESOURCEA(IDD_MESSAGE), window,
                                       OpeningOnlyProc, 0);
        ASSERT_NE(nullptr, page);
        EXPECT_EQ((LRESULT)TitleFont(), SendDlgItemMessageA(page, IDC_TITLE, WM_GETFONT, 0, 0));
        EXPECT_EQ((LRESULT)TextFont(), SendDlgItemMessageA(page, IDC_BODY, WM_GETFONT, 0, 0));
        DestroyWindow(page);

        DestroyWindow(window);
        EXPECT_EQ(nullptr, TitleFont());
        EXPECT_EQ(nullptr, TextFont());
        EXPECT_EQ(nullptr, DisplayedPicture.MainBlock);
        EXPECT_EQ(nullptr, DisplayedPicture.ExpandedBlock);
        EXPECT_EQ(nullptr, ColourPicture.MainBlock);
        WPARAM code = 99;
        EXPECT_TRUE(DrainQuit(&code));
        EXPECT_EQ(0u, code);
    }
}

// While the copy runs it answers what is sent to the window: a close sent
// then must not take the window (and the pictures the copy colours in)
// away under it. Before and after, a close closes.
TEST_F(BackgroundWindow, RefusesToCloseWhileTheCopyRuns)
{
    const struct {
        int copyRunning;
        bool staysOpen;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copyRunning);
        HWND window = CreateBackgroundWindow(SW_SHOWNORMAL);
        ASSERT_NE(nullptr, window);
        WizardState.MainWindow = window;
        DisplayState.CopyRunning = c.copyRunning;
        SendMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(c.staysOpen, IsWindow(window) != 0);
        EXPECT_EQ(c.staysOpen, DisplayedPicture.MainBlock != nullptr);
        DisplayState.CopyRunning = 0;
        if (IsWindow(window))
            DestroyWindow(window);
        DrainQuit();
    }
}

// The picture lands centred and upright: screen pixels match the displayed
// copy, whose rows are stored bottom row first.
TEST_F(BackgroundWindow, PaintsThePictureCentredAndUpright)
{
    BackgroundLayout layout = ShowPaintedWindow();
    HWND window = WizardState.MainWindow;
    ASSERT_NE(nullptr, window);
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    HDC dc = GetDC(window);
    const POINT samples[] = {{0, 0}, {639, 0}, {320, 240}, {17, 401}, {600, 479}};
    for (const POINT& s : samples) {
        int x = layout.PictureX + s.x, y = layout.PictureY + s.y;
        if (x < 0 || y < 0 || x >= cx || y >= cy - 90)
            continue;  // off the screen or under the bottom lines
        const BYTE* p = DisplayedPicture.PixelRows + (479 - s.y) * 1920 + s.x * 3;
        EXPECT_EQ(RGB(p[2], p[1], p[0]), GetPixel(dc, x, y)) << s.x << "," << s.y;
    }
    ReleaseDC(window, dc);
}

// The erase leaves the picture to the paint (erased first, its rows would
// flash black), blackens everything else, and hands the paint its DC with
// the clipping it had.
TEST_F(BackgroundWindow, ErasingLeavesThePictureToThePaint)
{
    BackgroundLayout layout = ShowPaintedWindow();
    HWND window = WizardState.MainWindow;
    ASSERT_NE(nullptr, window);
    ASSERT_GT(layout.PictureX, 0);  // room left of the picture on this screen
    HDC dc = GetDC(window);
    const POINT inside = {layout.PictureX + 320, layout.PictureY + 240};
    const POINT outside = {layout.PictureX / 2, layout.PictureY + 240};
    const COLORREF picture = GetPixel(dc, inside.x, inside.y);
    ASSERT_NE(RGB(0, 0, 0), picture);
    SetPixel(dc, outside.x, outside.y, RGB(255, 0, 0));

    RECT clipBefore, clipAfter;
    GetClipBox(dc, &clipBefore);
    EXPECT_NE(0, SendMessageA(window, WM_ERASEBKGND, (WPARAM)dc, 0));
    GetClipBox(dc, &clipAfter);
    EXPECT_TRUE(EqualRect(&clipBefore, &clipAfter));
    EXPECT_EQ(picture, GetPixel(dc, inside.x, inside.y));
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, outside.x, outside.y));
    // The picture area is still open to drawing after the erase.
    SetPixel(dc, inside.x, inside.y, RGB(0, 255, 0));
    EXPECT_EQ(RGB(0, 255, 0), GetPixel(dc, inside.x, inside.y));
    ReleaseDC(window, dc);
}

TEST_F(BackgroundWindow, StatusWindowIsCentredAndGoesAway)
{
    for (int round = 0; round < 2; round++) {  // the class is registered again
        SCOPED_TRACE(round);
        EXPECT_EQ(1, ShowStatusWindow("Initialising the setup program, please wait ...", 400, 50));
        HWND status = StatusWindowHandle();
        ASSERT_NE(nullptr, status);
        RECT area;
        GetWindowRect(status, &area);
        EXPECT_EQ((GetSystemMetrics(SM_CXSCREEN) - 400) / 2, area.left);
        EXPECT_EQ((GetSystemMetrics(SM_CYSCREEN) - 50) / 2, area.top);
        EXPECT_EQ(400, area.right - area.left);
        EXPECT_EQ(50, area.bottom - area.top);
        EXPECT_TRUE(IsWindowVisible(status));

        EXPECT_EQ(1, CloseStatusWindow());
        EXPECT_FALSE(IsWindow(status));
        EXPECT_EQ(nullptr, StatusWindowHandle());
    }
    EXPECT_EQ(1, CloseStatusWindow());
}
