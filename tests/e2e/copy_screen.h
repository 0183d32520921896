// Reading the copy phase off the screen: where the background window puts
// the picture, the progress bar with its frame, the percentage and the
// status line; how far the picture has turned from grey to colour; and
// whether a box of the screen shows a given text or the raised frame exactly
// as the background window draws them (drawn again here with the same font
// and calls into a bitmap of the screen's kind, then compared pixel for
// pixel).
//
// The copy runs without pumping messages, so nothing here sends the program
// a message: everything is read from window queries and screen captures.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "robot/robot.h"

namespace copyscreen {

// A picture as RGB values, rows top-down.
struct Picture {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;
    COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Bitmap id of the program file (loaded as data, never run), in colour.
bool LoadProgramPicture(const std::string& programPath, int id, Picture* picture);

// Where the background window draws during the copy on a cx x cy screen
// with a picture of w x h.
struct Layout {
    RECT picture;     // centred
    RECT bar;         // the progress bar window
    RECT frame;       // the raised frame around it
    RECT percentBox;  // where the percentage is drawn
    RECT statusBox;   // the status line: the strip from cy - 20 down
    RECT band;        // wiped black while there is no bar
};
Layout CopyLayout(int cx, int cy, int w, int h);

// The pixel at screen position x, y of a capture that may be part of the
// screen; CLR_INVALID outside it.
COLORREF ScreenPixel(const robot::Screenshot& shot, int x, int y);

// The part area (screen coordinates) of shot.
robot::Screenshot Crop(const robot::Screenshot& shot, const RECT& area);

// Rows of the picture, counted from its bottom, that show the colour
// picture while every row above them is grey: the rows the copy has
// coloured in. -1 with the reason in problem when the picture at place is
// neither.
int ColouredRows(const robot::Screenshot& shot, const Picture& colour, const RECT& place,
                 std::string* problem);

// Whether area shows nothing but black.
bool IsBlack(const robot::Screenshot& shot, const RECT& area);

// Whether box shows text exactly as the background window draws it there:
// DrawTextA with format, in its bold 12-pixel "MS Sans Serif", light grey,
// over black.
bool ShowsText(const robot::Screenshot& shot, const RECT& box, UINT format, const std::string& text);

// Whether frame shows the raised edge with its face the window draws around
// the bar, everywhere outside hole (the bar window, which covers it).
bool ShowsFrame(const robot::Screenshot& shot, const RECT& frame, const RECT& hole);

// How far the bar is filled: the last column of bar, counted from its left
// edge, that shows the highlight colour on the bar's middle row; 0 when
// none does.
int BarFill(const robot::Screenshot& shot, const RECT& bar);

// One capture of the screen while a copy runs, and what it shows.
struct CopyFrame {
    DWORD tick = 0;            // GetTickCount at the capture
    int colouredRows = -1;     // see ColouredRows
    std::string problem;       // why colouredRows is -1
    bool barWindow = false;    // child 1016 of the background window at its place
    bool frame = false;        // ShowsFrame
    int barFill = 0;           // BarFill
    robot::Screenshot percent; // the percentage box
    robot::Screenshot status;  // the status line
};

// What WatchCopy saw. first, middle and last keep whole captures of the
// frames in progress (some rows coloured, not all) nearest to the start,
// the middle and the end of the picture.
struct CopyWatch {
    std::vector<CopyFrame> frames;
    robot::Screenshot first, middle, last;
    int inProgress = 0;  // frames with 0 < colouredRows < picture height
};

// Captures the screen over and over until done() (tried between captures)
// returns true or timeoutMs has passed. background is the program's
// background window; colour the picture it colours in.
CopyWatch WatchCopy(HWND background, const Picture& colour, const std::function<bool()>& done,
                    DWORD timeoutMs);

// The text of items that box of shot shows (ShowsText); empty when none.
std::string FindShownText(const robot::Screenshot& shot, const RECT& box, UINT format,
                          const std::vector<std::string>& items);

}  // namespace copyscreen
