/*
 * Checks how bitmaps are loaded from the program's resources or from packed bytes in memory, how
 * colour indices are expanded to 24-bit rows, how pictures are greyed, and how failures are
 * reported. The fixture resets shared program and platform state and zeroes two BitmapObject
 * slots, so each test loads into them and TearDown releases them. PackedBitmap builds hand-made
 * packed bitmaps to reach cases the resources do not contain, and RationedGlobalAlloc, swapped
 * into the Platform table, makes a chosen allocation fail. Dialog texts are observed through a
 * MessageRecorder.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "foundation/general.h"
#include "foundation/platform.h"
#include "resources/resource.h"
#include "shell/bitmaps.h"
#include "shell/program_state.h"
#include "support/message_recorder.h"

namespace {

// The one text every refused or missing bitmap is expected to report, whatever the reason.
const char UnreadableText[] = "A picture could not be read from the program's resources.";

class Bitmaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        ResetGeneralState();
        ResetPlatformCalls();
        ProgramMode = SetupMode;
        WizardState.ProgramInstance = GetModuleHandleA(nullptr);
        SelectProgramCaption();
        // Both slots start zeroed so that TearDown has only null blocks to release for a slot that
        // a test never loaded.
        memset(&first, 0, sizeof first);
        memset(&second, 0, sizeof second);
    }
    void TearDown() override
    {
        // Released before the program state is reset, since a test may leave either slot loaded,
        // loaded twice in a loop, or empty after a failure.
        ReleaseBitmapObject(&first);
        ReleaseBitmapObject(&second);
        ProgramMode = SetupMode;
        ResetPlatformCalls();
        ResetProgramState();
    }
    BitmapObject first;
    BitmapObject second;
};

// A packed device-independent bitmap as a resource holds it. rows are given
// top row first, each already padded to its stride; they are stored bottom
// row first.
struct PackedBitmap {
    // The defaults describe a 1 x 1, 8-bit, uncompressed bitmap with no colour table; each test
    // changes only what its case needs.
    int width = 1;
    int height = 1;
    int bits = 8;
    // Left at 0 unless a test sets it, so the header then declares no explicit colour count and
    // the loader must derive one from the depth.
    DWORD clrUsed = 0;
    DWORD compression = BI_RGB;
    std::vector<RGBQUAD> table;
    std::vector<std::vector<BYTE>> rows;

    // Lays out the header, then the colour table, then the rows in reverse, so the last row given
    // is the first one stored. No padding is added and biSizeImage stays 0, so each row must
    // already hold its full stride.
    std::vector<BYTE> Build() const
    {
        BITMAPINFOHEADER header;
        memset(&header, 0, sizeof header);
        header.biSize = sizeof header;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = (WORD)bits;
        header.biCompression = compression;
        header.biClrUsed = clrUsed;
        // The buffer starts at exactly header plus table; the rows are appended after it.
        std::vector<BYTE> out(sizeof header + table.size() * sizeof(RGBQUAD));
        memcpy(out.data(), &header, sizeof header);
        if (!table.empty())
            memcpy(out.data() + sizeof header, table.data(), table.size() * sizeof(RGBQUAD));
        // Counts down from the last row, so rows[0], the top row, ends up last in the data.
        for (size_t i = rows.size(); i-- > 0;)
            out.insert(out.end(), rows[i].begin(), rows[i].end());
        return out;
    }
};

// RGBQUAD stores blue first and red third, so the arguments are reordered to match the layout that
// the loader reads.
RGBQUAD Colour(BYTE red, BYTE green, BYTE blue)
{
    return RGBQUAD{blue, green, red, 0};
}

// Entry i is (i*7, 255-i, i*3) in red, green and blue, with the BYTE casts wrapping past 255; the
// entries differ enough for a wrong index to show as a wrong colour.
std::vector<RGBQUAD> ColourTable(int count)
{
    std::vector<RGBQUAD> table;
    for (int i = 0; i < count; i++)
        table.push_back(Colour((BYTE)(i * 7), (BYTE)(255 - i), (BYTE)(i * 3)));
    return table;
}

// A pixel is grey when its three bytes are equal; byte order does not matter for this test.
bool IsGrey(const BYTE* pixel)
{
    return pixel[0] == pixel[1] && pixel[1] == pixel[2];
}

}  // namespace

// Means truncate: 10+20+31 is 61, and 61/3 gives 20; 1+1+2 is 4, giving 1; 200+100+0 gives 100.
// Black and white stay as they are, and the three 0xEE padding bytes at the end of each row must
// survive.
TEST(BitmapRows, GreyIsTheTruncatedMeanAndThePaddingStays)
{
    // Three pixels of three bytes: a 12-byte stride with 3 padding bytes.
    BYTE rows[2][12] = {
        {10, 20, 31, 0, 0, 0, 255, 255, 255, 0xEE, 0xEE, 0xEE},
        {1, 1, 2, 200, 100, 0, 0, 0, 1, 0xEE, 0xEE, 0xEE},
    };
    // Only the width and height are passed, so the 12-byte stride has to be derived from a width
    // of 3 pixels, not given.
    GreyRows24(&rows[0][0], 3, 2);

    const BYTE expected[2][12] = {
        {20, 20, 20, 0, 0, 0, 255, 255, 255, 0xEE, 0xEE, 0xEE},
        {1, 1, 1, 100, 100, 100, 0, 0, 0, 0xEE, 0xEE, 0xEE},
    };
    EXPECT_EQ(0, memcmp(expected, rows, sizeof rows));
}

// A row takes width times bits, rounded up to 32 bits: 33 one-bit pixels are 33 bits, which is two
// words or 8 bytes; 9 four-bit pixels are 36 bits, also 8 bytes; 3 pixels at 24 bits are 72 bits,
// which is 12 bytes.
TEST(BitmapRows, StrideIsRoundedUpToWholeWords)
{
    struct Case {
        LONG width;
        int bits;
        LONG stride;
    } cases[] = {
        {640, 8, 640}, {640, 24, 1920}, {240, 8, 240}, {3, 24, 12}, {1, 1, 4},
        {33, 1, 8},    {3, 4, 4},       {9, 4, 8},     {5, 8, 8},   {2, 32, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.stride, DibStride(c.width, c.bits)) << c.width << " x " << c.bits;
}

// Loading with expansion turns the 8-bit background into 24-bit rows. The object stays marked
// paletted with 256 colours, yet gets no palette handle, and DataSize still measures the 640 x 480
// index rows.
TEST_F(Bitmaps, BackgroundPictureExpandsTo24BitRowsWithoutPalette)
{
    ASSERT_EQ(1, LoadBitmapObject(IDB_BACKGROUND, &first, 1));

    EXPECT_EQ(256, first.ColourCount);
    EXPECT_TRUE(first.Paletted);
    EXPECT_EQ(nullptr, first.Palette);
    EXPECT_EQ(640, first.Width);
    EXPECT_EQ(480, first.Height);
    EXPECT_EQ(1920, first.Stride);
    EXPECT_EQ(3.0f, first.BytesPerPixel);
    EXPECT_EQ(640 * 480, first.DataSize);
    EXPECT_EQ(24, BitmapHeader(&first)->biBitCount);
    // The colour table sits right after the 40-byte BITMAPINFOHEADER at the start of the main
    // block.
    EXPECT_EQ((BYTE*)first.MainBlock + 40, (BYTE*)first.ColourTable);

    // The index rows stay in the main block behind the colour table; every
    // expanded pixel is the table entry its index names.
    const BYTE* indices = first.MainBlock + 40 + 256 * 4;
    int mismatches = 0;
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            const RGBQUAD& entry = first.ColourTable[indices[y * 640 + x]];
            const BYTE* pixel = first.PixelRows + y * 1920 + x * 3;
            if (pixel[0] != entry.rgbBlue || pixel[1] != entry.rgbGreen || pixel[2] != entry.rgbRed)
                mismatches++;
        }
    }
    EXPECT_EQ(0, mismatches);
}

// Without expansion the 8-bit rows stay in the main block after the 256-entry table, and a palette
// is built from that table.
TEST_F(Bitmaps, LoadingWithoutExpansionMakesAPaletteInTableOrder)
{
    ASSERT_EQ(1, LoadBitmapObject(IDB_PAGE_PICTURE, &first, 0));

    EXPECT_TRUE(first.Paletted);
    ASSERT_NE(nullptr, first.Palette);
    EXPECT_EQ(256, first.ColourCount);
    EXPECT_EQ(240, first.Stride);
    EXPECT_EQ(1.0f, first.BytesPerPixel);
    EXPECT_EQ(8, BitmapHeader(&first)->biBitCount);
    EXPECT_EQ(first.MainBlock + 40 + 256 * 4, first.PixelRows);

    // Asking for 257 entries and getting 256 shows that the palette holds exactly the table's
    // entries, no more.
    PALETTEENTRY entries[257];
    ASSERT_EQ(256u, GetPaletteEntries(first.Palette, 0, 257, entries));
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(first.ColourTable[i].rgbRed, entries[i].peRed) << i;
        EXPECT_EQ(first.ColourTable[i].rgbGreen, entries[i].peGreen) << i;
        EXPECT_EQ(first.ColourTable[i].rgbBlue, entries[i].peBlue) << i;
        EXPECT_EQ(0, entries[i].peFlags) << i;
    }
}

// Greying a paletted picture rewrites its colour table to truncated means and builds a new palette
// handle; the table is copied first because it is changed in place.
TEST_F(Bitmaps, GreyingAPaletteGreysTheTableAndReplacesThePalette)
{
    ASSERT_EQ(1, LoadBitmapObject(IDB_PAGE_PICTURE, &first, 0));
    std::vector<RGBQUAD> before(first.ColourTable, first.ColourTable + 256);
    HPALETTE colourPalette = first.Palette;
    MessageRecorder recorder;

    EXPECT_EQ(1, MakeBitmapGrey(&first));

    EXPECT_TRUE(recorder.Boxes().empty());
    ASSERT_NE(nullptr, first.Palette);
    // A different handle shows the palette was rebuilt and not merely edited.
    EXPECT_NE(colourPalette, first.Palette);
    PALETTEENTRY entries[256];
    ASSERT_EQ(256u, GetPaletteEntries(first.Palette, 0, 256, entries));
    for (int i = 0; i < 256; i++) {
        BYTE grey = (BYTE)((before[i].rgbBlue + before[i].rgbGreen + before[i].rgbRed) / 3);
        EXPECT_EQ(grey, first.ColourTable[i].rgbRed) << i;
        EXPECT_EQ(grey, first.ColourTable[i].rgbGreen) << i;
        EXPECT_EQ(grey, first.ColourTable[i].rgbBlue) << i;
        EXPECT_EQ(grey, entries[i].peRed) << i;
        EXPECT_EQ(grey, entries[i].peBlue) << i;
    }
}

// The background pictures differ only where one of them was greyed, and the
// picture is colourful enough for the difference to be seen.
TEST_F(Bitmaps, BackgroundPicturesGreyTheDisplayedCopyExceptInUninstallMode)
{
    // AddOnMode takes the setup path: only UninstallMode greys the colour copy instead of the
    // displayed one.
    const ProgramModeKind modes[] = {SetupMode, AddOnMode, UninstallMode};
    for (ProgramModeKind mode : modes) {
        SCOPED_TRACE(mode);
        ProgramMode = mode;
        BitmapObject& colourCopy = first;
        BitmapObject& displayedCopy = second;
        // Both copies come from the same resource; the mode only decides which of the two is
        // greyed afterwards.
        ASSERT_EQ(1, LoadBackgroundPictures(IDB_BACKGROUND, &colourCopy, &displayedCopy));

        BitmapObject& grey = mode == UninstallMode ? colourCopy : displayedCopy;
        BitmapObject& colour = mode == UninstallMode ? displayedCopy : colourCopy;
        int colourful = 0, wrong = 0;
        for (int y = 0; y < 480; y++) {
            for (int x = 0; x < 640; x++) {
                const BYTE* c = colour.PixelRows + y * 1920 + x * 3;
                const BYTE* g = grey.PixelRows + y * 1920 + x * 3;
                // Counts pixels whose channels differ by more than 40; more than half must be
                // colourful, or a greying step applied to the wrong copy could go unnoticed.
                if (abs(c[2] - c[1]) > 40 || abs(c[1] - c[0]) > 40)
                    colourful++;
                // Each grey pixel must equal the truncated mean of the same pixel in the colour
                // copy.
                if (!IsGrey(g) || g[0] != (c[0] + c[1] + c[2]) / 3)
                    wrong++;
            }
        }
        EXPECT_EQ(0, wrong);
        EXPECT_GT(colourful, 640 * 480 / 2);
    }
}

// True-colour rows follow the header directly with no colour table. Greying works on 24-bit rows;
// a 32-bit bitmap is left untouched, and the refusal is reported in a box yet still returns 1.
TEST_F(Bitmaps, TrueColourBitmapsKeepNoColourTableAndGreyOnlyAt24Bits)
{
    PackedBitmap bitmap;
    bitmap.width = 3;
    bitmap.height = 1;
    bitmap.bits = 24;
    // Three 24-bit pixels fill 9 bytes, padded to a 12-byte stride.
    bitmap.rows = {{10, 20, 31, 0, 0, 0, 255, 255, 255, 0, 0, 0}};
    std::vector<BYTE> packed = bitmap.Build();
    MessageRecorder recorder;

    ASSERT_EQ(1, LoadBitmapFromMemory(packed.data(), (DWORD)packed.size(), &first, 1));
    EXPECT_FALSE(first.Paletted);
    EXPECT_EQ(nullptr, first.Palette);
    EXPECT_EQ(first.MainBlock + 40, first.PixelRows);
    EXPECT_EQ(12, first.Stride);
    EXPECT_EQ(1 << 24, first.ColourCount);
    EXPECT_EQ(3.0f, first.BytesPerPixel);

    MakeBitmapGrey(&first);
    // Only the 9 pixel bytes are compared; the padding is not part of the check.
    const BYTE greyRow[] = {20, 20, 20, 0, 0, 0, 255, 255, 255};
    EXPECT_EQ(0, memcmp(greyRow, first.PixelRows, sizeof greyRow));
    EXPECT_TRUE(recorder.Boxes().empty());

    bitmap.bits = 32;
    // Four bytes per pixel, the fourth left as 0 in each.
    bitmap.rows = {{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}};
    packed = bitmap.Build();
    ASSERT_EQ(1, LoadBitmapFromMemory(packed.data(), (DWORD)packed.size(), &second, 1));
    EXPECT_FALSE(second.Paletted);
    EXPECT_EQ(1, MakeBitmapGrey(&second));
    // The 32-bit rows must be byte for byte what was packed.
    EXPECT_EQ(0, memcmp(bitmap.rows[0].data(), second.PixelRows, 12));
    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ("Unable to make a monochrome bitmap, the bitmap is not paletted or 24 bits per pixel.",
              recorder.Boxes()[0].text);
    EXPECT_EQ("Lumivane Setup v1.5", recorder.Boxes()[0].caption);
    EXPECT_EQ((UINT)MB_ICONERROR, recorder.Boxes()[0].style);
}

// Four-bit rows are unpacked high nibble first: 0x12 0x30 gives indices 1, 2, 3 and 0xF0 0x50
// gives 15, 0, 5. Since rows are stored bottom up, stored row 0 is 15, 0, 5. Three 4-bit pixels
// fit one 4-byte stride, while the expanded rows need 12 bytes.
TEST_F(Bitmaps, ExpansionUnpacksNarrowIndicesAndBlacksOutIndicesBeyondTheTable)
{
    PackedBitmap fourBit;
    fourBit.width = 3;
    fourBit.height = 2;
    fourBit.bits = 4;
    fourBit.table = ColourTable(16);
    fourBit.rows = {{0x12, 0x30, 0, 0}, {0xF0, 0x50, 0, 0}};  // top row first
    std::vector<BYTE> packed = fourBit.Build();
    ASSERT_EQ(1, LoadBitmapFromMemory(packed.data(), (DWORD)packed.size(), &first, 1));
    EXPECT_EQ(12, first.Stride);
    const int bottomUp[2][3] = {{15, 0, 5}, {1, 2, 3}};
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 3; x++) {
            const RGBQUAD& want = fourBit.table[bottomUp[y][x]];
            const BYTE* pixel = first.PixelRows + y * 12 + x * 3;
            EXPECT_EQ(want.rgbBlue, pixel[0]) << x << "," << y;
            EXPECT_EQ(want.rgbRed, pixel[2]) << x << "," << y;
        }
    }

    // Two colours declared, but the rows use index 5.
    PackedBitmap shortTable;
    shortTable.width = 2;
    shortTable.clrUsed = 2;
    shortTable.table = {Colour(255, 0, 0), Colour(0, 255, 0)};
    shortTable.rows = {{1, 5, 0, 0}};
    packed = shortTable.Build();
    ASSERT_EQ(1, LoadBitmapFromMemory(packed.data(), (DWORD)packed.size(), &second, 1));
    // Index 1 is the green entry, written blue, green, red as 0, 255, 0; index 5 lies beyond the
    // two declared colours and comes out black.
    const BYTE expected[] = {0, 255, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(expected, second.PixelRows, sizeof expected));
}

// A declared count of 300 is over what an 8-bit index can address, so the bitmap is neither given
// a palette nor expanded; its whole table is copied and the rows follow all 300 entries.
TEST_F(Bitmaps, MoreThan256ColoursAreCopiedButNeitherPalettedNorExpanded)
{
    PackedBitmap bitmap;
    bitmap.width = 4;
    bitmap.clrUsed = 300;
    bitmap.table = ColourTable(300);
    bitmap.rows = {{1, 2, 3, 4}};
    std::vector<BYTE> packed = bitmap.Build();

    ASSERT_EQ(1, LoadBitmapFromMemory(packed.data(), (DWORD)packed.size(), &first, 1));
    EXPECT_FALSE(first.Paletted);
    EXPECT_EQ(nullptr, first.Palette);
    EXPECT_EQ(300, first.ColourCount);
    EXPECT_EQ(8, BitmapHeader(&first)->biBitCount);
    EXPECT_EQ(first.MainBlock + 40 + 300 * 4, first.PixelRows);
    EXPECT_EQ(0, memcmp(bitmap.table.data(), first.ColourTable, 300 * 4));
}

// Each case starts from a valid 4 x 2, 8-bit bitmap and breaks one thing. Every case must fail
// with 0, leave the object's blocks null and show exactly one box with the common text.
TEST_F(Bitmaps, BitmapsThatCannotBeHeldAreRefusedWithOneMessage)
{
    PackedBitmap good;
    good.width = 4;
    good.height = 2;
    good.table = ColourTable(256);
    good.rows = {{1, 2, 3, 4}, {5, 6, 7, 8}};

    struct Case {
        const char* name;
        PackedBitmap bitmap;
        int cutBytes;
    };
    std::vector<Case> cases;
    // Dropping a single trailing byte is enough for the rows to fall short of height times stride.
    cases.push_back({"rows cut short", good, 1});
    // Cuts all but 20 bytes, leaving half of the 40-byte header.
    cases.push_back({"only half a header", good, (int)good.Build().size() - 20});
    Case compressed = {"run-length compressed", good, 0};
    compressed.bitmap.compression = BI_RLE8;
    cases.push_back(compressed);
    Case topDown = {"top-down rows", good, 0};
    // A negative height would mean rows stored top row first.
    topDown.bitmap.height = -2;
    cases.push_back(topDown);
    Case empty = {"no width", good, 0};
    empty.bitmap.width = 0;
    cases.push_back(empty);
    Case oddDepth = {"2 bits per pixel", good, 0};
    oddDepth.bitmap.bits = 2;
    cases.push_back(oddDepth);
    Case hugeTable = {"colour table beyond the data", good, 0};
    // A declared colour count this large would put the table far past the end of the given bytes.
    hugeTable.bitmap.clrUsed = 0x40000000;
    cases.push_back(hugeTable);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> packed = c.bitmap.Build();
        MessageRecorder recorder;
        // cutBytes shortens only the size that is reported; the buffer itself stays whole.
        EXPECT_EQ(0, LoadBitmapFromMemory(packed.data(), (DWORD)(packed.size() - c.cutBytes), &first, 1));
        EXPECT_EQ(nullptr, first.MainBlock);
        EXPECT_EQ(nullptr, first.PixelRows);
        ASSERT_EQ(1u, recorder.Boxes().size());
        EXPECT_EQ(UnreadableText, recorder.Boxes()[0].text);
        EXPECT_EQ((UINT)MB_ICONERROR, recorder.Boxes()[0].style);
    }
}

// An id with no resource behind it fails to load, reports once, and leaves the main block null.
TEST_F(Bitmaps, MissingResourceIsReportedAndLeavesTheObjectEmpty)
{
    MessageRecorder recorder;
    EXPECT_EQ(0, LoadBitmapObject(999, &first, 1));
    EXPECT_EQ(nullptr, first.MainBlock);
    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ(UnreadableText, recorder.Boxes()[0].text);

    // Greying what failed to load is a quiet no-op: the failure was shown.
    EXPECT_EQ(1, MakeBitmapGrey(&first));
    EXPECT_EQ(1u, recorder.Boxes().size());
}

namespace {
// Counts the allocations still allowed; the post-decrement lets exactly that many succeed before
// each later call returns null.
int AllocationsLeft;
HGLOBAL WINAPI RationedGlobalAlloc(UINT flags, SIZE_T bytes)
{
    if (AllocationsLeft-- <= 0)
        return nullptr;
    return GlobalAlloc(flags, bytes);
}
}  // namespace

// Without memory for a block the object must come out empty, so that the
// painting skips it and greying leaves it alone, whichever block failed.
TEST_F(Bitmaps, NoMemoryLeavesAnEmptyObjectAfterTheAllocatorsMessage)
{
    // Granting 0 fails the first allocation and granting 1 fails the second, so both blocks get a
    // turn at failing.
    for (int granted = 0; granted < 2; granted++) {
        SCOPED_TRACE(granted);
        AllocationsLeft = granted;
        // The recorder is made before Platform.GlobalAlloc is replaced, so when it goes out of
        // scope at the end of each round the real allocator is back.
        MessageRecorder recorder;  // resets the platform table when it goes
        Platform.GlobalAlloc = RationedGlobalAlloc;

        EXPECT_EQ(0, LoadBitmapObject(IDB_BACKGROUND, &first, 1));
        EXPECT_EQ(nullptr, first.MainBlock);
        EXPECT_EQ(nullptr, first.ExpandedBlock);
        EXPECT_EQ(nullptr, first.PixelRows);
        ASSERT_EQ(1u, recorder.Boxes().size());
        // The box comes from the allocation failure, not from the unreadable-picture path, so only
        // its opening words are checked.
        EXPECT_NE(std::string::npos, recorder.Boxes()[0].text.find("Unable to allocate"));

        EXPECT_EQ(1, MakeBitmapGrey(&first));
        EXPECT_EQ(1u, recorder.Boxes().size());
    }
}
