// Bitmap objects: a bitmap resource copied into memory, with its header,
// colour table and pixel rows, and either 24-bit rows expanded from the
// colour table or a palette made from it. The background window holds the
// background picture twice (the displayed copy and the colour copy, see
// background_window.h) and owns their release; the copy phase moves rows
// between the two.
//
// The work on pixels is done by small functions over plain memory (stride,
// expansion, greying), so that they can be checked without resources.
#pragma once

#include <windows.h>

struct BitmapObject {
    BYTE* MainBlock;        // header copy (40 bytes), colour table, rows as loaded
    RGBQUAD* ColourTable;   // right after the header copy
    BYTE* PixelRows;        // rows in use, bottom row first
    LONG DataSize;          // bytes of pixel data as loaded: height * stride
    LONG ColourCount;       // biClrUsed, or 2 to the power biBitCount
    HPALETTE Palette;       // null unless one was made
    LONG Width;
    LONG Height;            // bottom-up rows only
    LONG Stride;            // bytes from one row to the next in PixelRows
    float BytesPerPixel;    // biBitCount / 8; 3.0 after an expansion
    BOOL Paletted;          // a colour table of at most 256 entries was loaded
    BYTE* ExpandedBlock;    // the separate block of expanded rows, or null
};

// The header copy at the start of the main block: what painting hands to
// the system with PixelRows. Its biBitCount reads 24 after an expansion.
inline BITMAPINFOHEADER* BitmapHeader(const BitmapObject* object)
{
    return (BITMAPINFOHEADER*)object->MainBlock;
}

// Fills object from the RT_BITMAP resource resourceId of ProgramInstance.
// expand 1 asks for 24-bit rows (no palette); any other value for a palette
// of the colour table. Whatever the object held before is released first.
// 1 when the object was filled; 0 with the object empty after the failure
// has been shown (no memory, or a resource that is missing or cannot be
// read). A failed palette is shown too but still gives 1, without palette.
int LoadBitmapObject(int resourceId, BitmapObject* object, int expand);

// The same from a packed device-independent bitmap in memory (header,
// colour table, rows) of size bytes; LoadBitmapObject calls it with the
// resource. Only uncompressed, bottom-up bitmaps are taken.
int LoadBitmapFromMemory(const BYTE* packed, DWORD size, BitmapObject* object, int expand);

// Turns the object grey: its colour table and palette when it has a
// palette, otherwise its rows when they are 24 bits per pixel; anything else
// gets a message and stays as it is. An empty object (its loading failed and
// was reported) is left alone in silence. Always returns 1.
int MakeBitmapGrey(BitmapObject* object);

// Loads the background picture into both objects with expansion and greys
// one of them: the displayed copy in Setup and Add-on mode (the copy phase
// colours it in), the colour copy in Uninstall mode (the screen shows
// colours at once). Failures have been shown by the loading. Returns 1.
int LoadBackgroundPictures(int resourceId, BitmapObject* colourCopy, BitmapObject* displayedCopy);

// Deletes the object's palette, frees its blocks and zeroes it. An empty
// object is left as it is.
void ReleaseBitmapObject(BitmapObject* object);

// Bytes from one row of a device-independent bitmap to the next: width
// pixels of bitsPerPixel rounded up to whole 32-bit words.
LONG DibStride(LONG width, int bitsPerPixel);

// The shade of grey that replaces a colour: the truncated mean of the three.
BYTE GreyLevel(BYTE blue, BYTE green, BYTE red);

// Writes height rows of width 24-bit pixels (blue, green, red) to out,
// outStride bytes apart, from rows of colour indices of bitsPerPixel (1, 4 or
// 8) that lie stride bytes apart. An index beyond colourCount gives black.
void ExpandRows(const BYTE* rows, LONG stride, int bitsPerPixel, LONG width, LONG height,
                const RGBQUAD* colourTable, LONG colourCount, BYTE* out, LONG outStride);

// Greys height rows of width 24-bit pixels in place; rows lie
// DibStride(width, 24) bytes apart and their padding is not touched.
void GreyRows24(BYTE* rows, LONG width, LONG height);
