/*
 * Loads packed device-independent bitmaps into BitmapObject records and reworks their pixels.
 * Loading validates the header and the sizes first, then copies the header, colour table and rows
 * into one allocated block. For a table of at most 256 entries it then either expands the rows to
 * 24 bits in a second block or builds a palette. Greying works on whichever form the object ended
 * up in. Loading releases what the object held first, so an object must be zeroed or previously
 * loaded. Failures are reported in message boxes owned by WizardState.MainWindow.
 */
#include "shell/bitmaps.h"

#include <string.h>

#include "foundation/general.h"
#include "shell/program_state.h"

// Bitmaps beyond this many pixels a side are refused: with it, no size
// computed below can overflow a signed 32-bit count.
enum { gcLargestBitmapSide = 16384 };

namespace {

// Where the parts of a packed bitmap lie and how large they are.
struct BitmapLayout {
    DWORD HeaderBytes;   // biSize: the colour table follows
    int BitsPerPixel;
    LONG Width;
    LONG Height;
    LONG ColourCount;
    LONG TableBytes;
    LONG Stride;
    LONG DataSize;
};

// Used for the captions of the greying messages only; falls back to the caption copy when
// ProgramCaption is null.
const char* MessageCaption()
{
    return WizardState.ProgramCaption ? WizardState.ProgramCaption : WizardState.ProgramCaptionCopy;
}

void ShowUnreadableBitmap()
{
    ShowMessageBox(WizardState.MainWindow, "A picture could not be read from the program's resources.",
                         "Error", MB_ICONERROR);
}

// 1 with the layout when the bitmap is one this unit can hold: an
// uncompressed bottom-up bitmap whose parts all lie within size bytes.
int MeasureBitmap(const BYTE* packed, DWORD size, BitmapLayout* layout)
{
    if (!packed || size < sizeof(BITMAPINFOHEADER))
        return 0;
    BITMAPINFOHEADER header;
    // Copied out rather than cast, so a resource pointer of any alignment can be read.
    memcpy(&header, packed, sizeof header);
    int bits = header.biBitCount;
    // A biSize larger than 40 (a newer header) is accepted; only its first 40 bytes are kept. A
    // biHeight of zero or below is refused, which excludes top-down bitmaps.
    if (header.biSize < sizeof header || header.biSize > size || header.biCompression != BI_RGB)
        return 0;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return 0;
    if (header.biWidth <= 0 || header.biWidth > gcLargestBitmapSide || header.biHeight <= 0 ||
        header.biHeight > gcLargestBitmapSide)
        return 0;

    LONG colourCount;
    if (header.biClrUsed)
        colourCount = header.biClrUsed > 0x7FFFFFFF ? 0x7FFFFFFF : (LONG)header.biClrUsed;
    else
        colourCount = bits < 31 ? (LONG)1 << bits : 0x7FFFFFFF;  // 2^32 does not fit

    LONGLONG tableBytes = bits <= 8 ? (LONGLONG)colourCount * 4 : 0;
    LONG stride = DibStride(header.biWidth, bits);
    LONGLONG dataSize = (LONGLONG)stride * header.biHeight;
    // Worked example: a 640 by 480 bitmap at 8 bits with biClrUsed 0 needs 40 + 1024 + 640 * 480 =
    // 308264 bytes within size.
    if ((LONGLONG)header.biSize + tableBytes + dataSize > (LONGLONG)size)
        return 0;
    // The main block's size must fit the allocator's int.
    if ((LONGLONG)sizeof header + tableBytes + dataSize > 0x7FFFFFFF)
        return 0;

    layout->HeaderBytes = header.biSize;
    layout->BitsPerPixel = bits;
    layout->Width = header.biWidth;
    layout->Height = header.biHeight;
    layout->ColourCount = colourCount;
    layout->TableBytes = (LONG)tableBytes;
    layout->Stride = stride;
    layout->DataSize = (LONG)dataSize;
    return 1;
}

// A palette of the first count entries of the colour table, or null.
HPALETTE CreatePaletteFromTable(const RGBQUAD* table, LONG count)
{
    // palNumEntries is a WORD, so count must stay at or below 65535; the only caller passes at
    // most 256.
    LOGPALETTE* entries =
        (LOGPALETTE*)LocalAlloc(LMEM_FIXED, sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
    if (!entries)
        return nullptr;
    entries->palVersion = 0x300;
    entries->palNumEntries = (WORD)count;
    for (LONG i = 0; i < count; i++) {
        entries->palPalEntry[i].peRed = table[i].rgbRed;
        entries->palPalEntry[i].peGreen = table[i].rgbGreen;
        entries->palPalEntry[i].peBlue = table[i].rgbBlue;
        entries->palPalEntry[i].peFlags = 0;
    }
    HPALETTE palette = CreatePalette(entries);
    // CreatePalette keeps its own copy of the entries, so the buffer is freed straight away.
    LocalFree(entries);
    return palette;
}

void ReplacePalette(BitmapObject* object, HPALETTE palette)
{
    // The old palette is deleted before the new one is stored; the new one may be null.
    if (object->Palette)
        DeleteObject(object->Palette);
    object->Palette = palette;
}

// Replaces the loaded index rows by 24-bit rows in a block of their own. The
// colour table and the index rows stay in the main block.
int ExpandBitmapObject(BitmapObject* object)
{
    BITMAPINFOHEADER* header = BitmapHeader(object);
    LONG stride = DibStride(object->Width, 24);
    // The size fits in an int: at the largest side allowed, 16384 rows of 49152 bytes make
    // 805306368 bytes.
    BYTE* rows = (BYTE*)AllocMemoryBlock(object->Height * stride, 0);
    if (!rows)
        return 0;
    ExpandRows(object->PixelRows, object->Stride, header->biBitCount, object->Width, object->Height,
               object->ColourTable, object->ColourCount, rows, stride);
    object->ExpandedBlock = rows;
    object->PixelRows = rows;
    object->BytesPerPixel = 3.0f;
    object->Stride = stride;
    // The header is edited in place so that the blit reads the new rows as 24-bit pixels.
    header->biBitCount = 24;
    header->biSizeImage = object->Height * stride;
    return 1;
}

}  // namespace

LONG DibStride(LONG width, int bitsPerPixel)
{
    // Worked example: 100 pixels at 24 bits is 2400 bits, rounded up to 75 words, giving 300
    // bytes. At 1 bit it is 100 bits, giving 16 bytes. The 64-bit product avoids overflow.
    return (LONG)((((LONGLONG)width * bitsPerPixel + 31) / 32) * 4);
}

BYTE GreyLevel(BYTE blue, BYTE green, BYTE red)
{
    // The sum is at most 765, so the mean always fits a byte. For example, (10, 20, 31) gives 61 /
    // 3 = 20.
    return (BYTE)((blue + green + red) / 3);
}

void ExpandRows(const BYTE* rows, LONG stride, int bitsPerPixel, LONG width, LONG height,
                const RGBQUAD* colourTable, LONG colourCount, BYTE* out, LONG outStride)
{
    unsigned mask = (1u << bitsPerPixel) - 1;
    for (LONG y = 0; y < height; y++) {
        const BYTE* source = rows + (size_t)y * stride;
        BYTE* target = out + (size_t)y * outStride;
        for (LONG x = 0; x < width; x++) {
            // Pixels narrower than a byte are packed from the high bits down.
            unsigned bit = (unsigned)x * bitsPerPixel;
            // Worked example at 4 bits: pixel 0 shifts right by 4 to get the high nibble, and
            // pixel 1 shifts by 0 to get the low nibble. The formula holds only for bit counts
            // that divide 8.
            unsigned index = (source[bit >> 3] >> (8 - bitsPerPixel - (bit & 7))) & mask;
            BYTE* pixel = target + x * 3;
            if ((LONG)index < colourCount) {
                pixel[0] = colourTable[index].rgbBlue;
                pixel[1] = colourTable[index].rgbGreen;
                pixel[2] = colourTable[index].rgbRed;
            } else {
                pixel[0] = pixel[1] = pixel[2] = 0;
            }
        }
    }
}

void GreyRows24(BYTE* rows, LONG width, LONG height)
{
    // The stride is recomputed here, so the rows must be laid out exactly as ExpandBitmapObject
    // lays them.
    LONG stride = DibStride(width, 24);
    for (LONG y = 0; y < height; y++) {
        BYTE* pixel = rows + (size_t)y * stride;
        for (LONG x = 0; x < width; x++, pixel += 3)
            pixel[0] = pixel[1] = pixel[2] = GreyLevel(pixel[0], pixel[1], pixel[2]);
    }
}

void ReleaseBitmapObject(BitmapObject* object)
{
    if (object->Palette)
        DeleteObject(object->Palette);
    FreeMemoryBlock(object->ExpandedBlock);
    FreeMemoryBlock(object->MainBlock);
    // Every pointer becomes null, so the object reads as empty; MakeBitmapGrey tests MainBlock for
    // that.
    memset(object, 0, sizeof *object);
}

int LoadBitmapFromMemory(const BYTE* packed, DWORD size, BitmapObject* object, int expand)
{
    ReleaseBitmapObject(object);
    BitmapLayout layout;
    if (!MeasureBitmap(packed, size, &layout)) {
        ShowUnreadableBitmap();
        return 0;
    }

    BYTE* block = (BYTE*)AllocMemoryBlock(
        (int)(sizeof(BITMAPINFOHEADER) + layout.TableBytes + layout.DataSize), 0);
    if (!block)
        return 0;
    memcpy(block, packed, sizeof(BITMAPINFOHEADER));
    // The copy is handed to the system with the table right behind it, so a
    // larger header of the resource shrinks to the 40 bytes kept.
    ((BITMAPINFOHEADER*)block)->biSize = sizeof(BITMAPINFOHEADER);
    // The table is read from behind the resource's own header length, not from behind the 40
    // bytes.
    memcpy(block + sizeof(BITMAPINFOHEADER), packed + layout.HeaderBytes, layout.TableBytes);
    memcpy(block + sizeof(BITMAPINFOHEADER) + layout.TableBytes,
           packed + layout.HeaderBytes + layout.TableBytes, layout.DataSize);

    object->MainBlock = block;
    object->ColourTable = (RGBQUAD*)(block + sizeof(BITMAPINFOHEADER));
    object->PixelRows = block + sizeof(BITMAPINFOHEADER) + layout.TableBytes;
    object->DataSize = layout.DataSize;
    object->ColourCount = layout.ColourCount;
    object->Width = layout.Width;
    object->Height = layout.Height;
    object->Stride = layout.Stride;
    // For example, 8 bits gives 1.0, 4 bits gives 0.5 and 1 bit gives 0.125.
    object->BytesPerPixel = layout.BitsPerPixel * 0.125f;
    object->Paletted = FALSE;

    // Bitmaps of 16, 24 or 32 bits have no table, so they keep their rows as loaded; so does an
    // oversized table. Paletted stays FALSE for both.
    if (!layout.TableBytes || layout.ColourCount > 256)
        return 1;
    object->Paletted = TRUE;

    if (expand == 1) {
        if (ExpandBitmapObject(object))
            return 1;
        // A failed expansion empties the whole object, so a half-expanded object is never
        // returned.
        ReleaseBitmapObject(object);
        return 0;
    }
    object->Palette = CreatePaletteFromTable(object->ColourTable, object->ColourCount);
    if (!object->Palette)
        ShowMessageBox(WizardState.MainWindow, "Could not create the palette for the bitmap.", "Error",
                             MB_ICONERROR);
    return 1;
}

int LoadBitmapObject(int resourceId, BitmapObject* object, int expand)
{
    // An RT_BITMAP resource holds the packed bitmap without a file header, which is the form
    // LoadBitmapFromMemory reads.
    HRSRC found = FindResourceA(WizardState.ProgramInstance, MAKEINTRESOURCEA(resourceId), RT_BITMAP);
    HGLOBAL loaded = found ? LoadResource(WizardState.ProgramInstance, found) : nullptr;
    const BYTE* packed = loaded ? (const BYTE*)LockResource(loaded) : nullptr;
    if (!packed) {
        ReleaseBitmapObject(object);
        ShowUnreadableBitmap();
        return 0;
    }
    return LoadBitmapFromMemory(packed, SizeofResource(WizardState.ProgramInstance, found), object, expand);
}

int MakeBitmapGrey(BitmapObject* object)
{
    if (!object->MainBlock)
        return 1;
    BITMAPINFOHEADER* header = BitmapHeader(object);
    // An expanded object has no palette, and its header reads 24 bits, so the next branch greys
    // its rows. A palette that could not be made leads to the message branch instead.
    if (object->Palette) {
        for (LONG i = 0; i < object->ColourCount; i++) {
            RGBQUAD* entry = &object->ColourTable[i];
            entry->rgbRed = entry->rgbGreen = entry->rgbBlue =
                GreyLevel(entry->rgbBlue, entry->rgbGreen, entry->rgbRed);
        }
        ReplacePalette(object, CreatePaletteFromTable(object->ColourTable, object->ColourCount));
        if (!object->Palette)
            ShowMessageBox(WizardState.MainWindow, "Unable to create a palette for the desired graphic.",
                                 MessageCaption(), MB_ICONERROR);
    } else if (header->biBitCount == 24) {
        GreyRows24(object->PixelRows, header->biWidth, header->biHeight);
    } else {
        ShowMessageBox(WizardState.MainWindow,
                             "Unable to make a monochrome bitmap, the bitmap is not paletted or 24 bits per pixel.",
                             MessageCaption(), MB_ICONERROR);
    }
    return 1;
}

int LoadBackgroundPictures(int resourceId, BitmapObject* colourCopy, BitmapObject* displayedCopy)
{
    // The results are ignored: a failed load leaves the object empty, MakeBitmapGrey passes over
    // an empty object, and PictureIsDrawn keeps an empty displayed copy off the screen.
    LoadBitmapObject(resourceId, colourCopy, 1);
    LoadBitmapObject(resourceId, displayedCopy, 1);
    MakeBitmapGrey(ProgramMode == UninstallMode ? colourCopy : displayedCopy);
    return 1;
}
