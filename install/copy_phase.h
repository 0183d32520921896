// The copy phase: the payload archive is checked and expanded into
// InstallFolder while the background window shows how far it has got, in
// three ways at once: a progress bar across the lower middle of the screen,
// a percentage to its right, and the background picture, which starts grey
// and gains its colours row by row from the bottom up. The status line names
// the entry being copied.
//
// Extraction (archive/payload.h) reaches the display through
// PayloadProgress; RunCopyPhase installs SetStatusLabel and UpdateProgress
// there. The counters live in CopyProgress (install/copy_progress.h); the
// bar, the percentage and the status line in DisplayState, which the
// background window paints from.
//
// Everything runs on the one UI thread without pumping messages, so every
// visible change is forced out with UpdateWindow. While the phase runs the
// changes (status strip, percentage box, new picture rows, bar position)
// are gathered and painted together, at most about once per frame
// (gcDisplayFrameMicroseconds) and, as a rule, within a frame after they
// were made (a change waits at most until the next chance): extraction
// gives a chance to paint before and after every entry and after every
// block, and everything waiting is painted before the program stands still
// (a message box, a wait for a locked file).
// The last state is always painted before the bar goes. Only the picture
// rows, the percentage box and the status strip are repainted during the
// copy; the whole window only when the bar comes and goes. With no
// MainWindow (tests) nothing is invalidated.
#pragma once

#include <windows.h>

#include "shell/bitmaps.h"

// The progress bar's control id on the background window.
enum { gcProgressBarId = 1016 };

// Runs the whole phase: bar up, payload checked and extracted into
// InstallFolder, bar at 100% and the picture in full colour, bar down,
// status line blank. 1 when every entry is in place; 0 when the payload
// resource is missing or empty (nothing shown) or after extraction has shown
// why it stopped. The bar is gone either way. What a failed copy wrote stays
// in a repair; in any other run (CopyFailureIsUndone) every file and folder
// the run created (install/creation_journal.h) is taken back before the
// phase returns. A file another program holds open is asked about, or
// waited for and replaced at the next restart (AskAboutFileInUse), while the
// phase runs.
int RunCopyPhase();

// How long a run without a person waits for a file in use, and in what
// steps, before the file is replaced at the next restart instead.
enum { gcInUseWaitMilliseconds = 10000, gcInUseWaitStepMilliseconds = 500 };

// The copy's answer about a file in use (a FileInUseAnswer of the file
// layer). With a person: ProgramTexts.FileInUseFormat naming path (and the
// programs holding it, NameFileHolders, after a blank line), Retry and
// Cancel, over MainWindow; FileInUseRetry for Retry, FileInUseGiveUp for
// Cancel (the copy fails without a second box). Silently: FileInUseRetry
// after a Platform.Sleep of a step until the file has been waited for
// gcInUseWaitMilliseconds (the wait restarts for another path), then
// FileInUseReplaceAtRestart (the file layer notes the restart as needed once
// the replacement is scheduled).
int AskAboutFileInUse(const char* path);

// Forgets the file a silent run was waiting for (RunCopyPhase starts so).
void ResetFileInUseWait();

// The programs holding path open, as the Restart Manager (rstrtmgr.dll from
// the system folder) lists them, joined with ", " into names (size bytes,
// cut at a whole name). 1 when at least one was named; 0 with names empty
// when the system cannot say.
int NameFileHolders(const char* path, char* names, int size);

// Creates the bar (class msctls_progress32, id 1016) at cx/4, cy - 80,
// cx/2 by 15 on MainWindow with the range 0..ProgressRows and step 1,
// empties the percentage and repaints the whole window. When the bar cannot
// be made the phase goes on without bar, frame or percentage.
void CreateProgressBar();

// Destroys the bar, if any, and repaints the whole window (the frame and
// percentage go with it).
void DestroyProgressBar();

// Recomputes the display from ProgressDone and ProgressTotal (see
// AdvanceProgress) and marks what changed for repainting; paints when a
// frame is due (at once outside RunCopyPhase). Always 1.
int UpdateProgress();

// Marks the percentage box for repainting and rows as the bar's position.
void SetProgressPosition(int rows);

// Marks the rows firstRow up to endRow (not included) of the picture, row 0
// being its bottom line, for repainting without erasing; nothing when there
// are none. UpdateProgress marks just the rows it coloured in.
void RepaintPicture(int firstRow, int endRow);

// The screen rectangle of those rows within the picture's rectangle.
RECT PictureRowsRectangle(const RECT& picture, int firstRow, int endRow);

// Makes text the status line and repaints the strip at the bottom of the
// screen (at once outside RunCopyPhase, within a frame while it runs). The
// text is not copied: it must stay valid until the next call.
void SetStatusLabel(const char* text);

// RunCopyPhase's display around the extraction: from BeginCopyDisplay on,
// changes wait for their frame (and the paints keep the screen's size and
// colour depth); EndCopyDisplay paints what still waits, so the last state
// of the copy is always on the screen, and lets later changes be painted
// as they come. The caller releases the screen with HoldPaintScreen(0).
void BeginCopyDisplay();
void EndCopyDisplay();

// The copy phase's frames: changes made at checkpoints wait to be painted
// together. Times in microseconds.
enum { gcDisplayFrameMicroseconds = 16000 };

struct DisplayFrameState {
    int Started;              // a checkpoint has been passed
    int Pending;              // changes are waiting to be painted
    LONGLONG PendingSince;    // when the oldest waiting change was made
    LONGLONG LastCheckpoint;  // when the latest checkpoint was passed
    LONGLONG LastGap;         // time between the two latest checkpoints
};

// Passes a checkpoint at now, where the display changed when changed is
// set. 1 when the waiting changes must be painted now: the next checkpoint,
// expected as far off as the last one was, would come more than a frame
// after the oldest of them was made. The caller then paints and calls
// DisplayFramePainted.
int DisplayFrameCheckpoint(DisplayFrameState* frame, LONGLONG now, int changed);
void DisplayFramePainted(DisplayFrameState* frame);

// Rows of the picture that progress has reached: rows * done / total in
// single precision, truncated, and kept within 0..rows. A total of 0 or less
// reaches no row; done at or beyond total reaches every row, so a finished
// copy never stops a row short through rounding.
int ProgressRowsReached(int rows, int done, int total);

// The percentage done * 100 / total, truncated and kept within 0..100, as
// text followed by "%" in text (size bytes). A total of 0 or less gives "0%".
void FormatProgressPercent(int done, int total, char* text, int size);

// 1 when the picture holds 24-bit rows that can be copied.
int PictureHas24BitRows(const BitmapObject* picture);

// Copies rows firstRow .. endRow - 1 (row 0 is the bottom line) from colour
// into displayed, the highest row first. Each row is width * 3 bytes; the
// padding after it is not touched. Rows outside either picture are passed
// over. Both pictures must be 24-bit (PictureHas24BitRows).
void CopyPictureRows(const BitmapObject* colour, BitmapObject* displayed, int firstRow, int endRow);

// The arithmetic of UpdateProgress without the screen: when progress has
// reached a row beyond RowsShown, writes the new percentage into
// percentText (size bytes), colours in the rows newly reached (24-bit
// pictures only; RowsShown then moves on, otherwise it stays where it was so
// the next call tries again) and returns the row count to move the bar to.
// Returns 0, with nothing changed, when no new row was reached.
int AdvanceProgress(const BitmapObject* colour, BitmapObject* displayed, char* percentText, int size);

// Where the copy phase paints on a screen of cx by cy pixels.
struct CopyPhaseLayout {
    RECT Bar;          // the progress bar
    RECT PercentBox;   // invalidated when the percentage changes
    RECT Picture;      // the picture of width w by height h, centred
    int StatusTop;     // the status strip runs from here to the bottom
};
CopyPhaseLayout ComputeCopyPhaseLayout(int cx, int cy, int w, int h);
