#include "e2e/background_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace e2e {

namespace {

// The background picture is 640 x 480, centred; the copyright line is drawn
// from cy - 47 in RGB(200, 200, 150), the status line (blank at start-up)
// from cy - 20, and the band from cy - 83 to cy - 62 is wiped black while
// there is no progress bar.
const int kPictureWidth = 640, kPictureHeight = 480;
const COLORREF kCopyrightColour = RGB(200, 200, 150);
const int kTextRows = 14;  // a line of the 12-pixel text font

bool IsBlack(COLORREF pixel)
{
    return pixel == RGB(0, 0, 0);
}

bool IsGrey(COLORREF pixel)
{
    return GetRValue(pixel) == GetGValue(pixel) && GetGValue(pixel) == GetBValue(pixel);
}

// A pixel of the copyright text: its colour, or at the smoothed edges of
// the glyphs a blend of it with what lies below, black or the grey picture.
// Red and green stay equal in such a blend and blue stays below them.
bool IsCopyrightInk(COLORREF pixel)
{
    const int r = GetRValue(pixel), g = GetGValue(pixel), b = GetBValue(pixel);
    return r == g && b < r;
}

std::string At(int x, int y)
{
    return " at " + std::to_string(x) + "," + std::to_string(y);
}

}  // namespace

void ExpectBackgroundWindow(HWND background, steps::Program program)
{
    ASSERT_NE(background, nullptr) << "no background window";
    EXPECT_EQ(robot::ClassName(background), steps::kBackgroundClass);
    EXPECT_EQ(robot::WindowText(background), steps::ProgramCaption(program));
    EXPECT_TRUE(robot::IsTopmost(background));
    const LONG style = robot::WindowStyle(background);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME));
    const RECT place = robot::WindowRectangle(background);
    EXPECT_EQ(place.left, 0);
    EXPECT_EQ(place.top, 0);
    EXPECT_EQ(place.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(place.bottom, GetSystemMetrics(SM_CYSCREEN));
}

std::string BackgroundProblem(const robot::Screenshot& shot, bool greyPicture)
{
    const int cx = shot.width, cy = shot.height;
    const RECT picture = {(cx - kPictureWidth) / 2, (cy - kPictureHeight) / 2,
                          (cx - kPictureWidth) / 2 + kPictureWidth,
                          (cy - kPictureHeight) / 2 + kPictureHeight};
    const int copyrightTop = cy - 47, bandTop = cy - 83, bandBottom = cy - 62;

    long pictureArea = 0, pictureLit = 0, colourful = 0, copyrightPixels = 0;
    int copyrightLeft = cx, copyrightRight = -1;
    bool edgeLit[4] = {false, false, false, false};  // left, top, right, bottom
    for (int y = 0; y < cy; ++y) {
        for (int x = 0; x < cx; ++x) {
            const COLORREF pixel = shot.Pixel(x, y);
            if (y >= bandTop && y < bandBottom) {
                if (!IsBlack(pixel))
                    return "the band of the progress frame is not black" + At(x, y);
                continue;
            }
            const bool inCopyrightLine = y >= copyrightTop && y < copyrightTop + kTextRows;
            if (inCopyrightLine && IsCopyrightInk(pixel)) {
                copyrightPixels += pixel == kCopyrightColour;
                copyrightLeft = std::min(copyrightLeft, x);
                copyrightRight = std::max(copyrightRight, x);
                continue;
            }
            const bool inPicture = x >= picture.left && x < picture.right &&
                                   y >= picture.top && y < picture.bottom;
            if (!inPicture) {
                if (!IsBlack(pixel))
                    return "not black outside the picture" + At(x, y);
                continue;
            }
            ++pictureArea;
            if (greyPicture && !IsGrey(pixel))
                return "a coloured pixel in the grey picture" + At(x, y);
            if (!IsGrey(pixel))
                ++colourful;
            if (!IsBlack(pixel)) {
                ++pictureLit;
                edgeLit[0] |= x == std::max<int>(picture.left, 0);
                edgeLit[1] |= y == std::max<int>(picture.top, 0);
                edgeLit[2] |= x == std::min<int>(picture.right, cx) - 1;
                edgeLit[3] |= y == std::min<int>(picture.bottom, cy) - 1;
            }
        }
    }
    if (pictureLit < pictureArea / 2)
        return "the picture is missing or mostly black";
    if (!(edgeLit[0] && edgeLit[1] && edgeLit[2] && edgeLit[3]))
        return "the picture does not reach the edges of its centred place";
    if (!greyPicture && colourful < pictureArea / 100)
        return "the picture is not in colour";
    if (copyrightPixels < 50)
        return "no copyright line in its colour";
    // Drawn centred across the screen; the ink may sit a pixel off.
    if (std::abs((copyrightLeft + copyrightRight + 1) - cx) > 6)
        return "the copyright line is not centred: ink from " + std::to_string(copyrightLeft) +
               " to " + std::to_string(copyrightRight);
    return std::string();
}

void CheckScreenBehind(HWND front, bool greyPicture, const std::string& name)
{
    robot::Screenshot shot;
    const RECT place = robot::WindowRectangle(front);
    const int middleX = (place.left + place.right) / 2, middleY = (place.top + place.bottom) / 2;
    ASSERT_TRUE(robot::WaitFor([&] {
        return robot::CaptureScreen(&shot) && !IsBlack(shot.Pixel(middleX, middleY));
    })) << "the window in front was never drawn";
    EXPECT_TRUE(robot::CaptureAndSave(name + "_front", &shot));

    ASSERT_TRUE(robot::MoveWindowTo(front, -4000, -4000));
    std::string problem = "nothing captured";
    robot::WaitFor([&] {
        return robot::CaptureScreen(&shot) &&
               (problem = BackgroundProblem(shot, greyPicture)).empty();
    });
    EXPECT_TRUE(robot::SaveBitmapFile(shot, robot::ScreenshotFolder() + "\\" + name + ".bmp"));
    EXPECT_EQ(problem, "") << "see " << name << ".bmp";
}

}  // namespace e2e
