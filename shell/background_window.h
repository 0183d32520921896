// The program's two windows of its own.
//
// The background window (class LVSMainWindow) is black, borderless and
// topmost and covers the screen for the whole run: the product picture in
// the middle, the copyright and status lines at the bottom and, while the
// copy phase runs, a frame with the percentage around its progress bar. It
// owns, from WM_CREATE to WM_DESTROY, the title and text fonts the pages use
// and the two copies of the background picture; every page is a modal
// dialog owned by it, and the wizard driver runs inside its WM_USER.
//
// The status window (class StatusWindow) is a small centred window with one
// line of text, shown while start-up prepares the run.
#pragma once

#include <windows.h>

#include "shell/bitmaps.h"

// The background picture: the displayed copy is what the window paints (grey
// at first in Setup and Add-on mode); the colour copy keeps the colours the
// copy phase copies into it row by row. Empty outside the window's life.
extern BitmapObject DisplayedPicture;
extern BitmapObject ColourPicture;

// The fonts of the background window: MS Sans Serif bold, 24 high for page
// titles, 12 high for page bodies and everything the window draws. Null
// outside the window's life or when a font could not be made (texts then
// use the default font).
HFONT TitleFont();
HFONT TextFont();

// Registers LVSMainWindow. The class atom, or 0 on failure (nothing shown).
ATOM RegisterBackgroundWindowClass();

// Creates the background window over the whole screen, shows it with
// showCommand and paints it. The window, or null (nothing shown). The caller
// stores it as WizardState.MainWindow.
HWND CreateBackgroundWindow(int showCommand);

LRESULT CALLBACK BackgroundWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Where the painting puts each layer on a screen of cx by cy pixels with a
// picture of w by h. Halves and quarters truncate towards zero, so on a
// screen smaller than the picture the origin is negative and the system
// clips it.
struct BackgroundLayout {
    int PictureX, PictureY;   // top left corner of the picture
    int CopyrightTop;         // the copyright line is centred from here down
    int StatusTop;            // the status line likewise
    RECT ProgressFrame;       // three pixels around the copy phase's bar
    RECT PercentBox;          // the percentage, right of the frame
    RECT WipeBand;            // blacked out when there is no bar
};
BackgroundLayout ComputeBackgroundLayout(int cx, int cy, int w, int h);

// Paints every layer of the window from DisplayedPicture and DisplayState.
void PaintBackgroundWindow(HWND window);

// The window's erase into dc: black everywhere but where the paint will
// draw the picture. dc's clipping is left as it was found.
void EraseBackgroundWindow(HWND window, HDC dc);

// With hold set, the paints keep the screen size and colour depth they
// find first instead of asking the system on every paint (under Wine each
// answer is a trip to the display driver); 0 lets them ask again. Setting
// it again forgets what was found. The copy phase holds them while it runs:
// it pumps no messages, and it sets the hold again whenever it stands still
// (a message box, a wait for a locked file), since the screen may change
// then.
void HoldPaintScreen(int hold);

// Erases and repaints all of MainWindow at once, so that nothing of a
// closed page stays on the screen behind a long step.
void RefreshBackgroundWindow();

// Shows text, centred in a width by height window in the middle of the
// screen. The text is not copied: it must outlive the window. Returns 1
// (when the window cannot be made, there is simply none).
int ShowStatusWindow(const char* text, int width, int height);

// Destroys the status window if there is one. Returns 1.
int CloseStatusWindow();

// The status window, or null when none is shown.
HWND StatusWindowHandle();
