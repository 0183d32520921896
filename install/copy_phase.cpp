#include "install/copy_phase.h"

#include <stdio.h>
#include <string.h>

#include <commctrl.h>
#include <restartmanager.h>

#include "archive/compressed_library.h"
#include "archive/payload.h"
#include "foundation/file_access.h"
#include "foundation/general.h"
#include "foundation/platform.h"
#include "foundation/run_log.h"
#include "install/copy_progress.h"
#include "install/creation_journal.h"
#include "install/system_library.h"
#include "shell/background_window.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "shell/run_options.h"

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
            // That answered the sent messages too: the next answer is due a
            // frame from now.
            if (now != gcNoClock)
                Display.Frame.LastAnswer = now;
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

// A run without a person waits for one file at a time: the file it is
// waiting for and how long it has waited.
static struct {
    char Path[MAX_PATH];
    DWORD WaitedMilliseconds;
} InUseWait;

// Nobody will close the program that holds the file: it is given a while
// to let go (an editor saving, a scanner reading), then the file is written
// beside it and replaces it at the next restart.
static int WaitOrReplaceAtRestart(const char* path)
{
    if (strcmp(InUseWait.Path, path) != 0) {
        lstrcpynA(InUseWait.Path, path, MAX_PATH);
        InUseWait.WaitedMilliseconds = 0;
        LogLine("In use: %s; waiting up to %d s for it to be released", path, gcInUseWaitMilliseconds / 1000);
    }
    if (InUseWait.WaitedMilliseconds < gcInUseWaitMilliseconds) {
        if (BeforeProgramStandsStill)
            BeforeProgramStandsStill();
        Platform.Sleep(gcInUseWaitStepMilliseconds);
        InUseWait.WaitedMilliseconds += gcInUseWaitStepMilliseconds;
        return FileInUseRetry;
    }
    return FileInUseReplaceAtRestart;
}

void ResetFileInUseWait()
{
    memset(&InUseWait, 0, sizeof InUseWait);
}

int NameFileHolders(const char* path, char* names, int size)
{
    typedef DWORD(WINAPI * StartSessionCall)(DWORD*, DWORD, WCHAR*);
    typedef DWORD(WINAPI * RegisterCall)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
    typedef DWORD(WINAPI * GetListCall)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
    typedef DWORD(WINAPI * EndSessionCall)(DWORD);
    names[0] = '\0';
    WCHAR wide[MAX_PATH];
    if (size <= 0 || !MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH))
        return 0;
    // Not on every Windows (none before Vista): looked up, never imported.
    HMODULE library = LoadSystemLibrary("rstrtmgr.dll");
    if (!library)
        return 0;
    StartSessionCall startSession = (StartSessionCall)GetProcAddress(library, "RmStartSession");
    RegisterCall registerResources = (RegisterCall)GetProcAddress(library, "RmRegisterResources");
    GetListCall getList = (GetListCall)GetProcAddress(library, "RmGetList");
    EndSessionCall endSession = (EndSessionCall)GetProcAddress(library, "RmEndSession");
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {0};
    if (!startSession || !registerResources || !getList || !endSession || startSession(&session, 0, key)) {
        FreeLibrary(library);
        return 0;
    }
    static RM_PROCESS_INFO holders[8];
    UINT needed = 0;
    UINT count = sizeof holders / sizeof holders[0];
    DWORD reasons = 0;
    LPCWSTR files[1] = {wide};
    DWORD listed = registerResources(session, 1, files, 0, nullptr, 0, nullptr);
    if (listed == ERROR_SUCCESS)
        listed = getList(session, &needed, &count, holders, &reasons);
    endSession(session);
    FreeLibrary(library);
    // More holders than the list has room for fill in nothing: the question
    // then names none, as where the system cannot say.
    if (listed != ERROR_SUCCESS)
        return 0;
    int length = 0;
    for (UINT at = 0; at < count && at < sizeof holders / sizeof holders[0]; at++) {
        char name[CCH_RM_MAX_APP_NAME + 1];
        if (!WideCharToMultiByte(CP_ACP, 0, holders[at].strAppName, -1, name, sizeof name, nullptr, nullptr)
            || !name[0])
            continue;
        int added = snprintf(names + length, size - length, "%s%s", length ? ", " : "", name);
        if (added < 0 || added >= size - length) {
            names[length] = '\0';
            break;
        }
        length += added;
    }
    return length > 0;
}

int AskAboutFileInUse(const char* path)
{
    if (RunOptions.Silent)
        return WaitOrReplaceAtRestart(path);
    // One box for every way the copy meets a file in use; the name is cut
    // rather than the box refused when a path is longer than usual. The
    // programs that hold the file are named where the system can say.
    char holders[512];
    char named[MAX_PATH + 600];
    if (NameFileHolders(path, holders, sizeof holders)) {
        char heldBy[600];
        snprintf(heldBy, sizeof heldBy, ProgramTexts.FileInUseHeldBy, holders);
        snprintf(named, sizeof named, "%s\n\n%s", path, heldBy);
    } else {
        lstrcpynA(named, path, sizeof named);
    }
    char text[2 * MAX_PATH + 1024];
    snprintf(text, sizeof text, ProgramTexts.FileInUseFormat, named);
    int answer = ShowMessageBox(WizardState.MainWindow, text, WizardState.ProgramCaption,
                                MB_RETRYCANCEL | MB_ICONWARNING);
    // Cancel: the person has seen the file named; the copy fails without a
    // second box about the same file.
    return answer == IDRETRY ? FileInUseRetry : FileInUseGiveUp;
}

// Extraction with the copy phase's additions to the file layer: a file in
// use is asked about, and in a run that is not a repair whatever the copy
// creates is recorded, and taken back when the copy fails.
static int ExtractWatched()
{
    if (CopyFailureIsUndone() && !CreationJournal.Open)
        OpenCreationJournal();
    ResetFileInUseWait();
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
    LogBenchMark("copy phase begins");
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
    LogBenchMark("copy phase ends");
    return copied;
}
