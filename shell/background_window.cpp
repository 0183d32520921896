/*
 * Runs the screen-covering background window and a small centred status window. The background
 * window's procedure makes the fonts and both picture copies on WM_CREATE, and on WM_DESTROY frees
 * them and posts the quit message, so these resources exist only while the window does. Its
 * WM_USER starts the wizard; a false result destroys the main window. Painting has two steps that
 * share PaintScreen: the erase blacks out everything except the picture's rectangle, then the
 * paint blits the picture only when the update rectangle reaches it and draws the text lines and
 * progress frame from DisplayState on top. The status window keeps only the caller's text pointer
 * and its handle, in StatusWindowState.
 */
#include "shell/background_window.h"

#include <string.h>

#include <commctrl.h>

#include "resources/resource.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "wizard/wizard_driver.h"

BitmapObject DisplayedPicture;
BitmapObject ColourPicture;

static const char BackgroundClassName[] = "LVSMainWindow";
static const char StatusClassName[] = "StatusWindow";

// Both handles are null until WM_CREATE and again after WM_DESTROY. TitleFont and TextFont hand
// out these same handles, which DeleteBackgroundFonts deletes, so callers must not delete them.
static struct {
    HFONT Title;
    HFONT Text;
} BackgroundFonts;

static struct {
    HWND Window;
    const char* Text;  // the caller's; not copied
} StatusWindowState;

HFONT TitleFont()
{
    return BackgroundFonts.Title;
}

HFONT TextFont()
{
    return BackgroundFonts.Text;
}

// A positive lfHeight asks for a character cell of that many logical units (24 for titles, 12 for
// text). The zeroed struct leaves width and escapement at 0 and the charset at ANSI_CHARSET.
// lstrcpynA truncates the face name to fit LF_FACESIZE with its terminator. The result is null
// when no font could be made.
static HFONT CreateBoldFont(int height)
{
    LOGFONTA font;
    memset(&font, 0, sizeof font);
    font.lfHeight = height;
    font.lfWeight = FW_BOLD;
    font.lfItalic = 0;
    font.lfOutPrecision = OUT_STROKE_PRECIS;
    font.lfClipPrecision = CLIP_STROKE_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    lstrcpynA(font.lfFaceName, "MS Sans Serif", LF_FACESIZE);
    return CreateFontIndirectA(&font);
}

static void DeleteBackgroundFonts()
{
    if (BackgroundFonts.Title)
        DeleteObject(BackgroundFonts.Title);
    if (BackgroundFonts.Text)
        DeleteObject(BackgroundFonts.Text);
    // Nulling after the deletes makes a second call harmless, which CreateBackgroundFonts relies
    // on when it calls this first.
    BackgroundFonts.Title = nullptr;
    BackgroundFonts.Text = nullptr;
}

static void CreateBackgroundFonts()
{
    // Deleting first means a repeated WM_CREATE does not leak the fonts of the earlier one.
    DeleteBackgroundFonts();
    BackgroundFonts.Title = CreateBoldFont(24);
    BackgroundFonts.Text = CreateBoldFont(12);
}

ATOM RegisterBackgroundWindowClass()
{
    WNDCLASSEXA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = BackgroundWindowProc;
    windowClass.hInstance = WizardState.ProgramInstance;
    windowClass.hIcon = LoadIconA(WizardState.ProgramInstance, MAKEINTRESOURCEA(IDI_PROGRAM));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // The window erases itself (WM_ERASEBKGND); the brush is what a default
    // erase would use.
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    // The resources hold no menu of this name, so the window shows none.
    windowClass.lpszMenuName = "MyMainMenu";
    windowClass.lpszClassName = BackgroundClassName;
    return RegisterClassExA(&windowClass);
}

HWND CreateBackgroundWindow(int showCommand)
{
    // WS_POPUP gives no border or caption. The size is the screen size read at creation, with no
    // parent window. WS_EX_TOPMOST keeps the window above ordinary windows.
    HWND window = CreateWindowExA(WS_EX_TOPMOST, BackgroundClassName, WizardState.ProgramCaptionCopy, WS_POPUP,
                                  0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                                  nullptr, WizardState.ProgramInstance, nullptr);
    if (!window)
        return nullptr;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return window;
}

static void SetUpBackgroundWindow()
{
    CreateBackgroundFonts();
    LoadBackgroundPictures(IDB_BACKGROUND, &ColourPicture, &DisplayedPicture);
    // Registers the common control window classes so the pages and the copy phase can create such
    // controls later.
    InitCommonControls();
}

static void TearDownBackgroundWindow()
{
    DeleteBackgroundFonts();
    ReleaseBitmapObject(&DisplayedPicture);
    ReleaseBitmapObject(&ColourPicture);
    // Destroying the background window ends the message loop with exit code 0, so closing it ends
    // the program.
    PostQuitMessage(0);
}

LRESULT CALLBACK BackgroundWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        SetUpBackgroundWindow();
        return 0;
    case WM_DESTROY:
        TearDownBackgroundWindow();
        return 0;
    case WM_ERASEBKGND:
        // Returning nonzero tells the system the background is erased, so the class brush is not
        // applied again.
        EraseBackgroundWindow(window, (HDC)wParam);
        return 1;
    case WM_PAINT:
        PaintBackgroundWindow(window);
        return 0;
    case WM_CLOSE:
        // The copy answers sent messages as it goes: a close sent then
        // (another program, the system) must not pull the window and its
        // pictures away from under it.
        if (DisplayState.CopyRunning)
            return 0;
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_USER:
        // The wizard is running already when the copy answers one sent.
        if (DisplayState.CopyRunning)
            return 0;
        // When RunWizard returns false, DestroyWindow on WizardState.MainWindow goes through
        // WM_DESTROY, which releases the fonts and pictures and posts the quit message.
        if (!RunWizard())
            DestroyWindow(WizardState.MainWindow);
        return 1;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

BackgroundLayout ComputeBackgroundLayout(int cx, int cy, int w, int h)
{
    BackgroundLayout layout;
    layout.PictureX = (cx - w) / 2;
    layout.PictureY = (cy - h) / 2;
    layout.CopyrightTop = cy - 47;
    layout.StatusTop = cy - 20;
    // The copy phase puts its bar at cx/4, cy - 80, cx/2 wide and 15 high.
    layout.ProgressFrame.left = cx / 4 - 3;
    layout.ProgressFrame.top = cy - 83;
    layout.ProgressFrame.right = cx / 4 - 3 + cx / 2 + 6;
    layout.ProgressFrame.bottom = cy - 62;
    layout.PercentBox.left = layout.ProgressFrame.right + 5;
    layout.PercentBox.top = layout.ProgressFrame.top + 3;
    layout.PercentBox.right = layout.ProgressFrame.right + 45;
    layout.PercentBox.bottom = layout.ProgressFrame.bottom;
    layout.WipeBand.left = 0;
    layout.WipeBand.top = cy - 83;
    layout.WipeBand.right = cx;
    layout.WipeBand.bottom = cy - 62;
    return layout;
}

static void PaintPicture(HDC dc, const BackgroundLayout& layout)
{
    const BitmapObject* picture = &DisplayedPicture;
    HPALETTE previous = nullptr;
    if (picture->Palette) {
        // Selecting the picture's palette as a foreground palette and realizing it maps its
        // colours into the system palette before the blit. The previous palette is put back
        // afterwards.
        previous = SelectPalette(dc, picture->Palette, FALSE);
        RealizePalette(dc);
    }
    SetDIBitsToDevice(dc, layout.PictureX, layout.PictureY, picture->Width, picture->Height, 0, 0, 0,
                      picture->Height, picture->PixelRows, (const BITMAPINFO*)BitmapHeader(picture),
                      DIB_RGB_COLORS);
    if (picture->Palette)
        SelectPalette(dc, previous, FALSE);
}

// DrawTextA in the text font (the default font when it could not be made).
static void DrawInTextFont(HDC dc, const char* text, RECT* box, UINT format, COLORREF colour)
{
    if (!text)
        return;
    // When the text font is missing, the DC's current font is used and nothing needs restoring.
    HGDIOBJ previous = BackgroundFonts.Text ? SelectObject(dc, BackgroundFonts.Text) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextA(dc, text, -1, box, format);
    if (previous)
        SelectObject(dc, previous);
}

// Held comes from HoldPaintScreen. Known becomes 1 only while Held is set and a measurement has
// been taken.
static struct {
    int Held;
    int Known;
    int Width, Height, BitsPerPixel;
} PaintScreen;

void HoldPaintScreen(int hold)
{
    PaintScreen.Held = hold;
    PaintScreen.Known = 0;
}

static void MeasurePaintScreen(HDC dc)
{
    if (PaintScreen.Held && PaintScreen.Known)
        return;
    PaintScreen.Width = GetSystemMetrics(SM_CXSCREEN);
    PaintScreen.Height = GetSystemMetrics(SM_CYSCREEN);
    PaintScreen.BitsPerPixel = GetDeviceCaps(dc, BITSPIXEL);
    // With no hold, Known stays 0 and every paint measures again. With a hold, the first
    // measurement sticks until HoldPaintScreen is called again.
    PaintScreen.Known = PaintScreen.Held;
}

static RECT PictureRectangle(const BackgroundLayout& layout)
{
    RECT picture = {layout.PictureX, layout.PictureY, layout.PictureX + DisplayedPicture.Width,
                    layout.PictureY + DisplayedPicture.Height};
    return picture;
}

// Pictures on displays of fewer than 256 colours would be a mess of
// dithering; the background then stays black. So does it where the
// picture could not be loaded.
static int PictureIsDrawn()
{
    return PaintScreen.BitsPerPixel >= 8 && DisplayedPicture.PixelRows;
}

void EraseBackgroundWindow(HWND window, HDC dc)
{
    RECT client;
    GetClientRect(window, &client);
    MeasurePaintScreen(dc);
    // The paint that follows blits the picture whole wherever it reaches
    // it: erasing it first would flash its rows black in between. The
    // clipping is the paint's too, so it is put back.
    int saved = SaveDC(dc);
    if (PictureIsDrawn()) {
        // Uses the same arguments as the paint, so the excluded rectangle is exactly where the
        // blit will land.
        BackgroundLayout layout = ComputeBackgroundLayout(PaintScreen.Width, PaintScreen.Height,
                                                          DisplayedPicture.Width, DisplayedPicture.Height);
        RECT picture = PictureRectangle(layout);
        ExcludeClipRect(dc, picture.left, picture.top, picture.right, picture.bottom);
    }
    FillRect(dc, &client, (HBRUSH)GetStockObject(BLACK_BRUSH));
    // SaveDC returns 0 on failure; in that case the exclusion stays in the DC.
    if (saved)
        RestoreDC(dc, saved);
}

void PaintBackgroundWindow(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    MeasurePaintScreen(dc);
    BackgroundLayout layout = ComputeBackgroundLayout(PaintScreen.Width, PaintScreen.Height,
                                                      DisplayedPicture.Width, DisplayedPicture.Height);

    // The copy phase repaints the status line and the percentage after
    // every file; a paint that does not reach the picture leaves it be, and
    // spares the blit of all of it.
    RECT picture = PictureRectangle(layout);
    RECT reached;
    // rcPaint is the update rectangle. IntersectRect returns nonzero only when it overlaps the
    // picture.
    if (PictureIsDrawn() && IntersectRect(&reached, &picture, &paint.rcPaint))
        PaintPicture(dc, layout);

    // Each text box runs from its top to the client's bottom edge. DT_CENTER centres the text
    // horizontally, and without DT_SINGLELINE or DT_VCENTER the text sits at the top of the box.
    RECT line = client;
    line.top = layout.CopyrightTop;
    DrawInTextFont(dc, ProgramTexts.CopyrightNotice, &line, DT_CENTER, RGB(200, 200, 150));
    line.top = layout.StatusTop;
    DrawInTextFont(dc, DisplayState.StatusLabel, &line, DT_CENTER, RGB(200, 200, 200));

    if (DisplayState.ProgressBar) {
        // BF_MIDDLE also fills the frame's interior with the face colour; the bar itself lies
        // inside that interior.
        DrawEdge(dc, &layout.ProgressFrame, EDGE_RAISED, BF_RECT | BF_MIDDLE);
        DrawInTextFont(dc, DisplayState.PercentText, &layout.PercentBox, 0, RGB(200, 200, 200));
    } else {
        // Wipes the frame an earlier copy phase left.
        FillRect(dc, &layout.WipeBand, (HBRUSH)GetStockObject(BLACK_BRUSH));
    }
    EndPaint(window, &paint);
}

void RefreshBackgroundWindow()
{
    RECT client;
    GetClientRect(WizardState.MainWindow, &client);
    // Passing TRUE makes the system send WM_ERASEBKGND before WM_PAINT. UpdateWindow sends the
    // paint at once instead of waiting for the queue.
    InvalidateRect(WizardState.MainWindow, &client, TRUE);
    UpdateWindow(WizardState.MainWindow);
}

// Only WM_PAINT is handled here. DefWindowProcA erases with the class brush, and the text is read
// from StatusWindowState on every paint, so that pointer must stay valid while the window exists.
static LRESULT CALLBACK StatusWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProcA(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    if (StatusWindowState.Text)
        DrawTextA(dc, StatusWindowState.Text, -1, &client, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    EndPaint(window, &paint);
    return 1;
}

static void RegisterStatusWindowClass()
{
    WNDCLASSEXA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = StatusWindowProc;
    windowClass.hInstance = WizardState.ProgramInstance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // System colour brushes are given as the colour index plus one.
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = StatusClassName;
    // A second registration fails harmlessly: the class is already there.
    RegisterClassExA(&windowClass);
}

int ShowStatusWindow(const char* text, int width, int height)
{
    RegisterStatusWindowClass();
    StatusWindowState.Text = text;
    // Centres the window; a window wider or taller than the screen gets a negative origin.
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    StatusWindowState.Window =
        CreateWindowExA(WS_EX_WINDOWEDGE | WS_EX_TOPMOST, StatusClassName, WizardState.ProgramCaptionCopy,
                        WS_POPUP | WS_DLGFRAME, x, y, width, height, WizardState.MainWindow, nullptr,
                        WizardState.ProgramInstance, nullptr);
    if (StatusWindowState.Window) {
        ShowWindow(StatusWindowState.Window, SW_SHOWNORMAL);
        UpdateWindow(StatusWindowState.Window);
    }
    return 1;
}

int CloseStatusWindow()
{
    if (StatusWindowState.Window)
        DestroyWindow(StatusWindowState.Window);
    // Clearing the handle makes StatusWindowHandle report null and a second close do nothing.
    StatusWindowState.Window = nullptr;
    return 1;
}

HWND StatusWindowHandle()
{
    return StatusWindowState.Window;
}
