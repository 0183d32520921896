// Checks of the background window shared by the end-to-end test programs:
// the window itself, and what it shows on the screen behind a page.
#pragma once

#include <windows.h>

#include <string>

#include "robot/robot.h"
#include "robot/steps.h"

namespace e2e {

// The background window as start-up makes it: topmost, borderless, over the
// whole screen, captioned for the program (gtest expectations).
void ExpectBackgroundWindow(HWND background, steps::Program program);

// What is wrong with a screen that shows the background window alone, or an
// empty text when it is right: the 640 x 480 picture centred (grey with
// greyPicture, else in colour), black elsewhere, the copyright line centred
// from cy - 47, the blank status line, and the band from cy - 83 to cy - 62
// wiped black as it is while there is no progress bar.
std::string BackgroundProblem(const robot::Screenshot& shot, bool greyPicture);

// Saves a screenshot of front (a page or a message box) over the background
// as name_front.bmp, moves front aside, waits for the background to show
// right, saves it as name.bmp and expects no problem in it. Runs on a thread
// of the desktop the program is on.
void CheckScreenBehind(HWND front, bool greyPicture, const std::string& name);

}  // namespace e2e
