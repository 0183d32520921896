#include "install/copy_phase.h"

#include <stdio.h>
#include <string.h>

#include <commctrl.h>

#include "archive/compressed_library.h"
#include "archive/payload.h"
#include "foundation/file_access.h"
#include "foundation/general.h"
#include "foundation/platform.h"
#include "install/copy_progress.h"
#include "install/creation_journal.h"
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
// phase would ask twice per repaint, up to three repaints per file. The
// phase pumps no messages, so only a message box or a wait in its middle
// gives the screen a chance to change: after one it is read again.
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

// Under Wine a paint reaches the screen at once only while the thread has
// not lately asked for messages (then its window is flushed when it next
// asks): the copy, which now asks every frame, asks again right after it
// has painted, so that what it painted is on the screen before the next
// step, however long that takes.
static void PutPaintOnScreen()
{
    AnswerSentMessages();
}

static void RepaintWholeMainWindow()
{
    if (WizardState.MainWindow) {
        RefreshBackgroundWindow();
        PutPaintOnScreen();
    }
}

int DisplayFrameCheckpoint(DisplayFrameState* frame, LONGLONG now, int changed, int slowStep)
{
    if (now == gcNoClock) {
        frame->Pending = frame->Pending || changed;
        return frame->Pending;
    }
    LONGLONG gap = frame->Started ? now - frame->LastCheckpoint : 0;
    frame->LastGap = gap > 0 ? gap : 0;
    frame->LastCheckpoint = now;
    frame->Started = 1;
    if (frame->StepAhead > LibraryStepNone && frame->StepAhead < gcLibraryStepKinds)
        frame->StepCost[frame->StepAhead] = frame->LastGap;
    frame->StepAhead = slowStep;
    if (changed && !frame->Pending) {
        frame->Pending = 1;
        frame->PendingSince = now;
    }
    if (!frame->Pending)
        return 0;
    // What comes next may block for any time (a scanner holding the
    // creation, a slow drive): once the screen has stood for a frame, the
    // change goes out first.
    const int slow = slowStep > LibraryStepNone && slowStep < gcLibraryStepKinds;
    if (slow && now - frame->LastPaint >= gcDisplayFrameMicroseconds)
        return 1;
    // The next checkpoint is expected as far off as the last one was, or,
    // before a slow step, as far off as the last step of its kind took:
    // when waiting for it would show the oldest change later than a frame
    // after it was made, the changes go out now.
    const LONGLONG expected = slow ? frame->StepCost[slowStep] : frame->LastGap;
    return now - frame->PendingSince + expected >= gcDisplayFrameMicroseconds;
}

void DisplayFramePainted(DisplayFrameState* frame, LONGLONG now)
{
    frame->Pending = 0;
    if (now != gcNoClock)
        frame->LastPaint = now;
}

int DisplayFrameAnswerDue(DisplayFrameState* frame, LONGLONG now)
{
    if (now != gcNoClock && now - frame->LastAnswer < gcDisplayFrameMicroseconds)
        return 0;
    if (now != gcNoClock)
        frame->LastAnswer = now;
    return 1;
}

// What the copy phase has changed on the screen and not yet painted. A
// paint of the background window under Wine costs about a millisecond
// whatever it covers, and the bar repaints itself on every move: painting
// every change of every file would take longer than copying them. The
// changes are gathered here and painted together, at most once per frame.
static struct {
    int Active;               // RunCopyPhase is running: changes may wait
    DisplayFrameState Frame;
    int StatusChanged;        // the status strip
    int PercentChanged;       // the percentage box
    int PictureFrom;          // rows PictureFrom .. PictureTo - 1
    int PictureTo;
    int BarPosition;          // where the bar should be
    int BarShown;             // where it was last moved to
} Display;

// gcNoClock when the counter cannot be read.
static LONGLONG ClockMicroseconds()
{
    static LONGLONG frequency;
    if (!frequency) {
        LARGE_INTEGER answer;
        frequency = QueryPerformanceFrequency(&answer) && answer.QuadPart > 0 ? answer.QuadPart : 1000;
    }
    LARGE_INTEGER count;
    if (!Platform.QueryPerformanceCounter(&count) || count.QuadPart < 0)
        return gcNoClock;
    return count.QuadPart / frequency * 1000000 + count.QuadPart % frequency * 1000000 / frequency;
}

// Moves the bar when its position changed, invalidates what changed (the
// strip and the percentage box with erasing, the picture rows without) and
// has the window paint it all at once. A null window would make the
// invalidation reach every window on the desktop; without a background
// window there is simply nothing to repaint.
static void PaintDisplayChanges(LONGLONG now)
{
    if (Display.BarPosition != Display.BarShown && DisplayState.ProgressBar)
        SendMessageA(DisplayState.ProgressBar, PBM_SETPOS, (WPARAM)(WORD)Display.BarPosition, 0);
    Display.BarShown = Display.BarPosition;
    HWND window = WizardState.MainWindow;
    if (window) {
        const CopyPhaseLayout& layout = ScreenLayout();
        if (Display.StatusChanged) {
            RECT strip;
            GetClientRect(window, &strip);
            strip.top = layout.StatusTop;
            InvalidateRect(window, &strip, TRUE);
        }
        if (Display.PercentChanged)
            InvalidateRect(window, &layout.PercentBox, TRUE);
        if (Display.PictureTo > Display.PictureFrom) {
            RECT band = PictureRowsRectangle(layout.Picture, Display.PictureFrom, Display.PictureTo);
            InvalidateRect(window, &band, FALSE);
        }
        if (Display.StatusChanged || Display.PercentChanged || Display.PictureTo > Display.PictureFrom) {
            UpdateWindow(window);
            PutPaintOnScreen();
        }
    }
    Display.StatusChanged = 0;
    Display.PercentChanged = 0;
    Display.PictureFrom = Display.PictureTo = 0;
    DisplayFramePainted(&Display.Frame, now);
}

// A point where the copy has got somewhere: changed says whether the
// display changed there, slowStep whether a file is created, written or
// closed next. Outside the phase every change is painted at once.
static void DisplayCheckpoint(int changed, int slowStep)
{
    if (!Display.Active) {
        PaintDisplayChanges(gcNoClock);
        return;
    }
    LONGLONG now = ClockMicroseconds();
    if (DisplayFrameCheckpoint(&Display.Frame, now, changed, slowStep))
        PaintDisplayChanges(now);
    if (DisplayFrameAnswerDue(&Display.Frame, now))
        AnswerSentMessages();
}

// The extraction's own checkpoints: around the file steps, after every
// block, and while a block inflated ahead is waited for.
static void LibraryStepCheckpoint(int slowStep)
{
    DisplayCheckpoint(0, slowStep);
}

// Before the program stands still (a message box, a locked file),
// everything goes out.
static void PaintDisplayChangesNow()
{
    if (Display.Frame.Pending || Display.BarPosition != Display.BarShown)
        PaintDisplayChanges(ClockMicroseconds());
    // The screen may change while the program stands still.
    PhaseScreen.Known = 0;
    HoldPaintScreen(1);
}

// A box has closed over the window: what it covered is painted again at
// once, since no message is dispatched until the copy (and a failed copy's
// undo) has ended.
static void RepaintWhatABoxCovered()
{
    if (WizardState.MainWindow) {
        UpdateWindow(WizardState.MainWindow);
        PutPaintOnScreen();
    }
}

// Between the steps of taking a failed copy back: the thread stays alive
// to Windows (the repaint answers sent messages too), and the screen
// whole, however long the undo takes.
static void BetweenUndoSteps()
{
    if (DisplayFrameAnswerDue(&Display.Frame, ClockMicroseconds()))
        RepaintWhatABoxCovered();
}

void BeginCopyDisplay()
{
    memset(&Display, 0, sizeof Display);
    Display.Active = 1;
    DisplayState.CopyRunning = 1;
    HoldPaintScreen(1);
    LibraryCheckpoint = LibraryStepCheckpoint;
    BeforeProgramStandsStill = PaintDisplayChangesNow;
    AfterProgramStoodStill = RepaintWhatABoxCovered;
}

void EndCopyDisplay()
{
    PaintDisplayChangesNow();
    Display.Active = 0;
    DisplayState.CopyRunning = 0;
    LibraryCheckpoint = nullptr;
    BeforeProgramStandsStill = nullptr;
    AfterProgramStoodStill = nullptr;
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
    Display.PercentChanged = 1;
    Display.BarPosition = rows;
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
    if (Display.PictureTo <= Display.PictureFrom) {
        Display.PictureFrom = firstRow;
        Display.PictureTo = endRow;
        return;
    }
    if (firstRow < Display.PictureFrom)
        Display.PictureFrom = firstRow;
    if (endRow > Display.PictureTo)
        Display.PictureTo = endRow;
}

int UpdateProgress()
{
    int rowsBefore = CopyProgress.RowsShown;
    int rows = AdvanceProgress(&ColourPicture, &DisplayedPicture, DisplayState.PercentText,
                               sizeof DisplayState.PercentText);
    if (rows)
        SetProgressPosition(rows);
    RepaintPicture(rowsBefore, CopyProgress.RowsShown);
    DisplayCheckpoint(rows != 0, LibraryStepNone);
    return 1;
}

void SetStatusLabel(const char* text)
{
    DisplayState.StatusLabel = text;
    Display.StatusChanged = 1;
    DisplayCheckpoint(1, LibraryStepNone);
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
    Display.BarPosition = Display.BarShown = 0;
    RepaintWholeMainWindow();
    // The whole window has just been painted.
    DisplayFramePainted(&Display.Frame, ClockMicroseconds());
}

void DestroyProgressBar()
{
    if (DisplayState.ProgressBar)
        DestroyWindow(DisplayState.ProgressBar);
    DisplayState.ProgressBar = nullptr;
    RepaintWholeMainWindow();
}

int AskAboutFileInUse(const char* path)
{
    // One box for every way the copy meets a file in use; the name is cut
    // rather than the box refused when a path is longer than usual.
    char text[2 * MAX_PATH + 512];
    snprintf(text, sizeof text, ProgramTexts.FileInUseFormat, path);
    // A run without a person answers Cancel here: nobody would free the
    // file, so the copy fails as it would have at once.
    int answer = ShowMessageBox(WizardState.MainWindow, text, WizardState.ProgramCaption,
                                MB_RETRYCANCEL | MB_ICONWARNING);
    return answer == IDRETRY;
}

// Extraction with the copy phase's additions to the file layer: a file in
// use is asked about, and in a run that is not a repair whatever the copy
// creates is recorded, and taken back when the copy fails.
static int ExtractWatched()
{
    if (CopyFailureIsUndone() && !CreationJournal.Open)
        OpenCreationJournal();
    FileLayerWatch.RetryInUse = AskAboutFileInUse;
    int extracted = ExtractPayload(gcPayloadResource, gcPayloadDigestResource);
    FileLayerWatch.RetryInUse = nullptr;
    if (!extracted && CreationJournal.Open)
        UndoCreations(BetweenUndoSteps);
    CloseCreationJournal();
    return extracted;
}

int RunCopyPhase()
{
    MeasureScreen();
    CopyProgress.ProgressRows = DisplayedPicture.Height;
    CopyProgress.RowsShown = 0;
    PayloadProgress.SetStatusLabel = SetStatusLabel;
    PayloadProgress.UpdateProgress = UpdateProgress;
    BeginCopyDisplay();
    CreateProgressBar();
    CopyProgress.ProgressDone = 0;
    CopyProgress.ProgressTotal = (int)GetBinaryResourceSize(gcPayloadResource);
    // The bar goes on every way out: a frame left standing would claim a
    // copy that is not running.
    int copied = CopyProgress.ProgressTotal > 0 && ExtractWatched();
    if (copied) {
        CopyProgress.ProgressDone = CopyProgress.ProgressTotal;
        UpdateProgress();
    }
    EndCopyDisplay();
    DestroyProgressBar();
    if (copied)
        SetStatusLabel(ProgramTexts.BlankStatus);
    HoldPaintScreen(0);
    return copied;
}
