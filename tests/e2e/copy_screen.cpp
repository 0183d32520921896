/*
 * Reads the background window's copy phase off screen captures alone, never by sending it a
 * message. CopyLayout gives the rectangles for the screen size, and the readers take a capture and
 * one rectangle each: ColouredRows for the picture, ShowsFrame and BarFill for the bar, Crop for
 * the percentage and status boxes. ShowsText and ShowsFrame redraw the expected pixels through
 * Render into a bitmap of the screen's kind, and SameInside compares them with the capture.
 * WatchCopy repeats the capture, keeps one CopyFrame per successful capture, and keeps whole
 * captures only for frames in progress.
 */
#include "e2e/copy_screen.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace copyscreen {

namespace {

// A pixel with three equal channels counts as grey; ColouredRows takes grey rows as the part not
// yet coloured in.
bool IsGrey(COLORREF pixel)
{
    return GetRValue(pixel) == GetGValue(pixel) && GetGValue(pixel) == GetBValue(pixel);
}

int Width(const RECT& r)
{
    return r.right - r.left;
}

int Height(const RECT& r)
{
    return r.bottom - r.top;
}

// The background window's text font, made the same way.
HFONT CreateTextFont()
{
    LOGFONTA font;
    memset(&font, 0, sizeof font);
    // A positive lfHeight asks GDI for a cell height of 12 pixels; the zeroed fields leave
    // everything else at its default.
    font.lfHeight = 12;
    font.lfWeight = FW_BOLD;
    font.lfOutPrecision = OUT_STROKE_PRECIS;
    font.lfClipPrecision = CLIP_STROKE_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    lstrcpynA(font.lfFaceName, "MS Sans Serif", LF_FACESIZE);
    return CreateFontIndirectA(&font);
}

// Runs draw on a black bitmap of the screen's kind, width x height, and
// reads it back as a capture placed at left, top. A bitmap compatible with
// the screen goes through the same display driver as the window's own
// painting, so the same calls give the same pixels.
template <class Draw>
bool Render(int left, int top, int width, int height, Draw draw, robot::Screenshot* shot)
{
    *shot = robot::Screenshot();
    // If any of the three GDI objects cannot be made, nothing is drawn and false is returned;
    // whatever was made is still freed below.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    bool done = false;
    if (screen && memory && bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        RECT all = {0, 0, width, height};
        FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        draw(memory, all);
        GdiFlush();
        // GetDIBits needs the bitmap out of any device context, so the old object goes back first;
        // GdiFlush has already pushed the batched drawing into the bitmap.
        SelectObject(memory, previous);

        BITMAPINFO info = robot::TopDownBitmapInfo(width, height);
        // Sized for 3 bytes a pixel with rows rounded up to a multiple of 4: a width of 641 gives
        // 1923 bytes, rounded to 1924.
        std::vector<unsigned char> bits(static_cast<size_t>((width * 3 + 3) & ~3) * height);
        // GetDIBits returns the number of lines copied; any shorter count leaves shot empty.
        if (GetDIBits(memory, bitmap, 0, height, bits.data(), &info, DIB_RGB_COLORS) == height) {
            robot::FillScreenshot(bits.data(), left, top, width, height, shot);
            done = true;
        }
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    if (screen)
        ReleaseDC(nullptr, screen);
    return done;
}

// Compares each pixel of drawn with the capture at the same screen position, skipping those inside
// hole; a drawn pixel outside the capture meets CLR_INVALID and fails the match.
bool SameInside(const robot::Screenshot& shot, const robot::Screenshot& drawn, const RECT* hole)
{
    for (int y = 0; y < drawn.height; ++y) {
        for (int x = 0; x < drawn.width; ++x) {
            const int sx = drawn.left + x, sy = drawn.top + y;
            if (hole && sx >= hole->left && sx < hole->right && sy >= hole->top && sy < hole->bottom)
                continue;
            if (ScreenPixel(shot, sx, sy) != drawn.Pixel(x, y))
                return false;
        }
    }
    return true;
}

}  // namespace

// Only an uncompressed 8- or 24-bit bitmap resource is read; any other kind, or a missing
// resource, returns false with picture left empty.
bool LoadProgramPicture(const std::string& programPath, int id, Picture* picture)
{
    *picture = Picture();
    HMODULE module = LoadLibraryExA(programPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return false;
    bool loaded = false;
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    HGLOBAL handle = resource ? LoadResource(module, resource) : nullptr;
    const auto* header = handle ? static_cast<const BITMAPINFOHEADER*>(LockResource(handle)) : nullptr;
    if (header && (header->biBitCount == 8 || header->biBitCount == 24) &&
        header->biCompression == BI_RGB) {
        const int width = header->biWidth, height = std::abs(header->biHeight);
        const bool bottomUp = header->biHeight > 0;
        // An 8-bit bitmap's palette holds biClrUsed entries, or 256 when that is 0; a 24-bit one
        // has none, so its bits start right after the header.
        const int colours = header->biBitCount == 8 ? (header->biClrUsed ? header->biClrUsed : 256) : 0;
        const auto* palette = reinterpret_cast<const RGBQUAD*>(
            reinterpret_cast<const unsigned char*>(header) + header->biSize);
        const auto* bits = reinterpret_cast<const unsigned char*>(palette + colours);
        // Each row is padded to a multiple of 32 bits: width 640 at 24 bits gives 1920 bytes,
        // width 3 at 8 bits gives 4.
        const int stride = ((width * header->biBitCount + 31) / 32) * 4;
        picture->width = width;
        picture->height = height;
        picture->pixels.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            // A positive biHeight stores the rows bottom-up, so row y is read from height - 1 - y.
            const unsigned char* row = bits + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride;
            for (int x = 0; x < width; ++x) {
                COLORREF pixel;
                if (header->biBitCount == 8) {
                    const RGBQUAD& c = palette[row[x]];
                    pixel = RGB(c.rgbRed, c.rgbGreen, c.rgbBlue);
                } else {
                    // 24-bit rows store each pixel as blue, green, red.
                    pixel = RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                }
                picture->pixels[static_cast<size_t>(y) * width + x] = pixel;
            }
        }
        loaded = true;
    }
    FreeLibrary(module);
    return loaded;
}

// With cx 1024, cy 768 and a 640 x 480 picture: picture 192,144 to 832,624; bar 256,688 to
// 768,703; frame 253,685 to 771,706; band rows 685 to 705 across the full width.
Layout CopyLayout(int cx, int cy, int w, int h)
{
    Layout layout;
    layout.picture = {(cx - w) / 2, (cy - h) / 2, (cx - w) / 2 + w, (cy - h) / 2 + h};
    layout.bar = {cx / 4, cy - 80, cx / 4 + cx / 2, cy - 80 + 15};
    layout.frame = {cx / 4 - 3, cy - 83, cx / 4 - 3 + cx / 2 + 6, cy - 62};
    layout.percentBox = {layout.frame.right + 5, layout.frame.top + 3, layout.frame.right + 45,
                         layout.frame.bottom};
    layout.statusBox = {0, cy - 20, cx, cy};
    layout.band = {0, cy - 83, cx, cy - 62};
    return layout;
}

// The capture's own origin is subtracted, so a capture cropped to part of the screen is read with
// screen coordinates.
COLORREF ScreenPixel(const robot::Screenshot& shot, int x, int y)
{
    return shot.Pixel(x - shot.left, y - shot.top);
}

robot::Screenshot Crop(const robot::Screenshot& shot, const RECT& area)
{
    robot::Screenshot part;
    part.left = area.left;
    part.top = area.top;
    part.width = Width(area);
    part.height = Height(area);
    part.bgr.reserve(static_cast<size_t>(part.width) * part.height * 3);
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const COLORREF pixel = ScreenPixel(shot, x, y);
            part.bgr.push_back(GetBValue(pixel));
            part.bgr.push_back(GetGValue(pixel));
            part.bgr.push_back(GetRValue(pixel));
        }
    }
    return part;
}

// First counts rows from the bottom that match the colour picture exactly, then requires every row
// above them to be wholly grey. With height 480 and 100 matching rows, rows 379 to 0 must be grey
// and 100 is returned; an all-grey picture gives 0 and an all-colour one 480.
int ColouredRows(const robot::Screenshot& shot, const Picture& colour, const RECT& place,
                 std::string* problem)
{
    problem->clear();
    auto rowIsColour = [&](int row) {
        for (int x = 0; x < colour.width; ++x)
            if (ScreenPixel(shot, place.left + x, place.top + row) != colour.At(x, row))
                return false;
        return true;
    };
    int coloured = 0;
    while (coloured < colour.height && rowIsColour(colour.height - 1 - coloured))
        ++coloured;
    for (int row = colour.height - 1 - coloured; row >= 0; --row) {
        for (int x = 0; x < colour.width; ++x) {
            const COLORREF pixel = ScreenPixel(shot, place.left + x, place.top + row);
            if (pixel == CLR_INVALID || !IsGrey(pixel)) {
                *problem = "picture row " + std::to_string(row) + " (screen " +
                           std::to_string(place.top + row) + ") is neither grey nor in colour, " +
                           std::to_string(coloured) + " rows coloured below it";
                return -1;
            }
        }
    }
    return coloured;
}

bool IsBlack(const robot::Screenshot& shot, const RECT& area)
{
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (ScreenPixel(shot, x, y) != RGB(0, 0, 0))
                return false;
    return true;
}

bool ShowsText(const robot::Screenshot& shot, const RECT& box, UINT format, const std::string& text)
{
    // Made once and kept for the whole test process.
    static HFONT font = CreateTextFont();
    robot::Screenshot drawn;
    const bool rendered = Render(box.left, box.top, Width(box), Height(box),
                                 [&](HDC dc, RECT all) {
                                     HGDIOBJ previous = SelectObject(dc, font);
                                     SetBkMode(dc, TRANSPARENT);
                                     SetTextColor(dc, RGB(200, 200, 200));
                                     DrawTextA(dc, text.c_str(), -1, &all, format);
                                     SelectObject(dc, previous);
                                 },
                                 &drawn);
    return rendered && SameInside(shot, drawn, nullptr);
}

bool ShowsFrame(const robot::Screenshot& shot, const RECT& frame, const RECT& hole)
{
    robot::Screenshot drawn;
    const bool rendered =
        Render(frame.left, frame.top, Width(frame), Height(frame),
               [](HDC dc, RECT all) { DrawEdge(dc, &all, EDGE_RAISED, BF_RECT | BF_MIDDLE); }, &drawn);
    return rendered && SameInside(shot, drawn, &hole);
}

// Scans the middle row from the right; the first highlight pixel met sets the result, so a
// highlight at bar.left + 99 gives 100 even if columns to its left differ.
int BarFill(const robot::Screenshot& shot, const RECT& bar)
{
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    const int y = (bar.top + bar.bottom) / 2;
    for (int x = bar.right - 1; x >= bar.left; --x)
        if (ScreenPixel(shot, x, y) == highlight)
            return x - bar.left + 1;
    return 0;
}

CopyWatch WatchCopy(HWND background, const Picture& colour, const std::function<bool()>& done,
                    DWORD timeoutMs)
{
    CopyWatch watch;
    const Layout layout = CopyLayout(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                     colour.width, colour.height);
    int nearestMiddle = INT_MAX;
    const DWORD start = GetTickCount();
    // done() is tried before each capture. A failed capture records no frame but still counts
    // against the timeout.
    while (!done() && GetTickCount() - start < timeoutMs) {
        // The bar is looked up before the capture: the copy removes it
        // right after it has drawn its last state, so a capture showing the
        // copy still running was taken while the bar was there.
        CopyFrame frame;
        // barWindow is true only when child 1016 is visible and sits exactly on layout.bar.
        HWND bar = GetDlgItem(background, 1016);
        RECT place = {};
        frame.barWindow = bar && IsWindowVisible(bar) && GetWindowRect(bar, &place) &&
                          EqualRect(&place, &layout.bar);
        robot::Screenshot shot;
        if (!robot::CaptureScreen(&shot))
            continue;
        frame.tick = GetTickCount();
        frame.colouredRows = ColouredRows(shot, colour, layout.picture, &frame.problem);
        frame.frame = ShowsFrame(shot, layout.frame, layout.bar);
        frame.barFill = BarFill(shot, layout.bar);
        frame.percent = Crop(shot, layout.percentBox);
        frame.status = Crop(shot, layout.statusBox);
        // Only frames strictly between none and all rows coloured count as in progress; a -1 from
        // ColouredRows is excluded too.
        if (frame.colouredRows > 0 && frame.colouredRows < colour.height) {
            ++watch.inProgress;
            // An empty capture has width 0, which marks first as not yet taken.
            if (watch.first.width == 0)
                watch.first = shot;
            // For height 480 the target is 240 rows; the strict comparison keeps the earliest of
            // equally near frames.
            const int fromMiddle = std::abs(frame.colouredRows - colour.height / 2);
            if (fromMiddle < nearestMiddle) {
                nearestMiddle = fromMiddle;
                watch.middle = shot;
            }
            watch.last = std::move(shot);
        }
        watch.frames.push_back(std::move(frame));
    }
    return watch;
}

std::string FindShownText(const robot::Screenshot& shot, const RECT& box, UINT format,
                          const std::vector<std::string>& items)
{
    // A black box returns empty text without rendering; otherwise the first item in order that
    // matches is returned.
    if (IsBlack(shot, box))
        return std::string();
    for (const std::string& item : items)
        if (ShowsText(shot, box, format, item))
            return item;
    return std::string();
}

}  // namespace copyscreen
