#include "install/copy_phase.h"

#include <stdio.h>
#include <string.h>

#include <commctrl.h>

#include "archive/payload.h"
#include "install/copy_progress.h"
#include "shell/background_window.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"

CopyPhaseLayout ComputeCopyPhaseLayout(int cx, int cy, int w, int h)
{
    CopyPhaseLayout layout;
    layout.Bar.left = cx / 4;
    layout.Bar.top = cy - 80;
    layout.Bar.right = cx / 4 + cx / 2;
    layout.Bar.bottom = cy - 80 + 15;
    // Wider than the box the painting draws the percentage in, so that a
    // longer text of the previous step is wiped as well.
    layout.PercentBox.left = 3 * (cx / 4) + 8;
    layout.PercentBox.right = 3 * (cx / 4) + 108;
    layout.PercentBox.top = cy - 80;
    layout.PercentBox.bottom = cy - 62;
    layout.Picture.left = (cx - w) / 2;
    layout.Picture.top = (cy - h) / 2;
    layout.Picture.right = layout.Picture.left + w;
    layout.Picture.bottom = layout.Picture.top + h;
    layout.StatusTop = cy - 20;
    return layout;
}

// The screen as the copy phase found it. Under Wine every GetSystemMetrics
// call for the screen size asks the display driver (0.1-0.2 ms), and the
// phase would ask twice per repaint, up to three repaints per file; nothing
// moves the screen while the phase runs, since it pumps no messages.
static struct {
    int Known;
    CopyPhaseLayout Layout;
} PhaseScreen;

static void MeasureScreen()
{
    PhaseScreen.Layout = ComputeCopyPhaseLayout(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                                DisplayedPicture.Width, DisplayedPicture.Height);
    PhaseScreen.Known = 1;
}

static const CopyPhaseLayout& ScreenLayout()
{
    if (!PhaseScreen.Known)
        MeasureScreen();
    return PhaseScreen.Layout;
}

// A null window would make the invalidation reach every window on the
// desktop; without a background window there is simply nothing to repaint.
static void RepaintMainWindowPart(const RECT* part, BOOL erase)
{
    if (!WizardState.MainWindow)
        return;
    InvalidateRect(WizardState.MainWindow, part, erase);
    UpdateWindow(WizardState.MainWindow);
}

static void RepaintWholeMainWindow()
{
    if (WizardState.MainWindow)
        RefreshBackgroundWindow();
}

int ProgressRowsReached(int rows, int done, int total)
{
    if (rows <= 0 || total <= 0 || done <= 0)
        return 0;
    if (done >= total)
        return rows;
    float reached = (float)rows * (float)done / (float)total;
    int n = (int)reached;
    return n > rows ? rows : n;
}

void FormatProgressPercent(int done, int total, char* text, int size)
{
    int percent = 0;
    if (total > 0 && done >= total)
        percent = 100;
    else if (total > 0 && done > 0)
        percent = (int)((double)done * 100.0 / (double)total);
    snprintf(text, size, "%d%%", percent);
}

int PictureHas24BitRows(const BitmapObject* picture)
{
    return picture->MainBlock && picture->PixelRows && picture->Width > 0 && picture->Height > 0
           && BitmapHeader(picture)->biBitCount == 24;
}

// Bytes from one 24-bit row to the next: the row rounded up to whole words.
static LONG RowStride24(LONG width)
{
    return (width * 3 + 3) & ~3;
}

void CopyPictureRows(const BitmapObject* colour, BitmapObject* displayed, int firstRow, int endRow)
{
    LONG height = colour->Height < displayed->Height ? colour->Height : displayed->Height;
    LONG width = colour->Width < displayed->Width ? colour->Width : displayed->Width;
    if (firstRow < 0)
        firstRow = 0;
    if (endRow > height)
        endRow = height;
    LONG fromStride = RowStride24(colour->Width);
    LONG toStride = RowStride24(displayed->Width);
    for (int row = endRow - 1; row >= firstRow; row--)
        memcpy(displayed->PixelRows + row * toStride, colour->PixelRows + row * fromStride, width * 3);
}

int AdvanceProgress(const BitmapObject* colour, BitmapObject* displayed, char* percentText, int size)
{
    int n = ProgressRowsReached(CopyProgress.ProgressRows, CopyProgress.ProgressDone, CopyProgress.ProgressTotal);
    // Until a new row is reached the percentage stays as it is, even when
    // its whole number has moved on: bar, text and picture change together.
    if (n <= CopyProgress.RowsShown)
        return 0;
    FormatProgressPercent(CopyProgress.ProgressDone, CopyProgress.ProgressTotal, percentText, size);
    // Any other depth stays grey. RowsShown then stays put, so the bar and
    // the percentage keep moving on later calls.
    if (PictureHas24BitRows(colour) && PictureHas24BitRows(displayed)) {
        CopyPictureRows(colour, displayed, CopyProgress.RowsShown, n);
        CopyProgress.RowsShown = n;
    }
    return n;
}

void SetProgressPosition(int rows)
{
    RECT percentBox = ScreenLayout().PercentBox;
    RepaintMainWindowPart(&percentBox, TRUE);
    if (DisplayState.ProgressBar)
        SendMessageA(DisplayState.ProgressBar, PBM_SETPOS, (WPARAM)(WORD)rows, 0);
}

RECT PictureRowsRectangle(const RECT& picture, int firstRow, int endRow)
{
    // Row 0 is the bottom line of the picture on the screen.
    RECT band = picture;
    band.top = picture.bottom - endRow;
    band.bottom = picture.bottom - firstRow;
    return band;
}

void RepaintPicture(int firstRow, int endRow)
{
    // The rows below are on the screen already and the rows above have not
    // changed: handing the whole picture to the display after every file
    // would cost far more than the copying itself.
    if (endRow <= firstRow)
        return;
    RECT band = PictureRowsRectangle(ScreenLayout().Picture, firstRow, endRow);
    RepaintMainWindowPart(&band, FALSE);
}


int UpdateProgress()
{
    int rowsBefore = CopyProgress.RowsShown;
    int rows = AdvanceProgress(&ColourPicture, &DisplayedPicture, DisplayState.PercentText,
                               sizeof DisplayState.PercentText);
    if (rows)
        SetProgressPosition(rows);
    RepaintPicture(rowsBefore, CopyProgress.RowsShown);
    return 1;
}

void SetStatusLabel(const char* text)
{
    DisplayState.StatusLabel = text;
    if (!WizardState.MainWindow)
        return;
    RECT strip;
    GetClientRect(WizardState.MainWindow, &strip);
    strip.top = ScreenLayout().StatusTop;
    RepaintMainWindowPart(&strip, TRUE);
}

void CreateProgressBar()
{
    const CopyPhaseLayout& layout = ScreenLayout();
    DisplayState.ProgressBar =
        CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, layout.Bar.left, layout.Bar.top,
                        layout.Bar.right - layout.Bar.left, layout.Bar.bottom - layout.Bar.top,
                        WizardState.MainWindow, (HMENU)(INT_PTR)gcProgressBarId, WizardState.ProgramInstance,
                        nullptr);
    if (!DisplayState.ProgressBar)
        return;
    // The picture carried is 480 rows high; the 16-bit range is plenty.
    SendMessageA(DisplayState.ProgressBar, PBM_SETRANGE, 0, MAKELPARAM(0, CopyProgress.ProgressRows));
    SendMessageA(DisplayState.ProgressBar, PBM_SETSTEP, 1, 0);
    DisplayState.PercentText[0] = '\0';
    RepaintWholeMainWindow();
}

void DestroyProgressBar()
{
    if (DisplayState.ProgressBar)
        DestroyWindow(DisplayState.ProgressBar);
    DisplayState.ProgressBar = nullptr;
    RepaintWholeMainWindow();
}

int RunCopyPhase()
{
    MeasureScreen();
    CopyProgress.ProgressRows = DisplayedPicture.Height;
    CopyProgress.RowsShown = 0;
    PayloadProgress.SetStatusLabel = SetStatusLabel;
    PayloadProgress.UpdateProgress = UpdateProgress;
    CreateProgressBar();
    CopyProgress.ProgressDone = 0;
    CopyProgress.ProgressTotal = (int)GetBinaryResourceSize(gcPayloadResource);
    // The bar goes on every way out: a frame left standing would claim a
    // copy that is not running.
    if (CopyProgress.ProgressTotal <= 0 || !ExtractPayload(gcPayloadResource, gcPayloadDigestResource)) {
        DestroyProgressBar();
        return 0;
    }
    CopyProgress.ProgressDone = CopyProgress.ProgressTotal;
    UpdateProgress();
    DestroyProgressBar();
    SetStatusLabel(ProgramTexts.BlankStatus);
    return 1;
}
