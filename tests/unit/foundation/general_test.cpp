/*
 * Tests several general pieces. Caption selection follows ProgramMode. ShowError's box must carry
 * the run's owner, caption and style, and a real box is dismissed by a helper process. The
 * memory-block allocator keeps a slot table and a running total, and stored names must unscramble.
 * The General fixture resets program state, general state and platform calls before and after each
 * case, so tracked blocks, totals and a replaced Platform.GlobalAlloc never carry into the next
 * case. Cases that need to inspect boxes construct a MessageRecorder and read them from it.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "foundation/general.h"
#include "foundation/platform.h"
#include "foundation/scramble_key.h"
#include "scrambled_names.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "support/helper_commands.h"
#include "support/message_recorder.h"

TEST(ProgramState, CaptionFollowsTheMode)
{
    // SelectProgramCaption reads ProgramMode when it is called, so each mode is set before the
    // call. The add-on case is read through ProgramCaptionCopy, the setup case through
    // ProgramCaption.
    ProgramMode = AddOnMode;
    SelectProgramCaption();
    EXPECT_STREQ("Lumivane Add-On Setup", WizardState.ProgramCaptionCopy);
    ProgramMode = SetupMode;
    SelectProgramCaption();
    EXPECT_STREQ("Lumivane Setup v1.5", WizardState.ProgramCaption);
}

// The style every error box is expected to carry, compared as a whole number.
static const UINT ErrorStyle = 0x50030;

// Every case starts from a fresh run: no caption, no window, empty accounts.
class General : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        ResetGeneralState();
        ResetPlatformCalls();
    }
    void TearDown() override
    {
        ResetPlatformCalls();
        ResetProgramState();
        ResetGeneralState();
    }
};

TEST_F(General, ErrorBoxHasTheCaptionOwnerAndStyleOfTheRun)
{
    // A real popup window, so that the box has a non-null owner to report. It is set as MainWindow
    // before the caption is selected.
    HWND window = CreateWindowA("STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    WizardState.MainWindow = window;
    SelectProgramCaption();
    MessageRecorder recorder;

    ShowError("Something went wrong.");

    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ(window, recorder.Boxes()[0].owner);
    EXPECT_EQ("Something went wrong.", recorder.Boxes()[0].text);
    EXPECT_EQ("Lumivane Setup v1.5", recorder.Boxes()[0].caption);
    EXPECT_EQ(ErrorStyle, recorder.Boxes()[0].style);
    DestroyWindow(window);
}

TEST_F(General, ErrorBoxBeforeStartUpHasAnEmptyCaptionNotANullOne)
{
    // No SelectProgramCaption runs after the reset. The box must still get "" as caption and a
    // null owner.
    MessageRecorder recorder;
    ShowError("Early failure.");
    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ(nullptr, recorder.Boxes()[0].owner);
    EXPECT_EQ("", recorder.Boxes()[0].caption);
}

// If the helper never finds the box, this closes it so that the test fails
// instead of waiting for the CTest timeout.
static const char RealBoxCaption[] = "Lumivane foundation test box";
// Set only by CloseBoxAfterTimeout. Seeing it false afterwards means the helper, not the watchdog,
// closed the box.
static bool WatchdogFired = false;

// A thread timer with no window is dispatched by the message loop MessageBoxA runs on this thread.
// "#32770" is the dialog class, and the caption picks the box out.
static void CALLBACK CloseBoxAfterTimeout(HWND, UINT, UINT_PTR, DWORD)
{
    WatchdogFired = true;
    HWND box = FindWindowA("#32770", RealBoxCaption);
    if (box)
        PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// The real MessageBoxA, dismissed from a second process that finds the box by
// its caption, checks its text and presses OK.
TEST_F(General, RealErrorBoxIsShownAndCanBeDismissed)
{
    // The helper and the watchdog both find the box by this caption.
    WizardState.ProgramCaption = RealBoxCaption;
    HANDLE helper = StartHelper("--press-ok", RealBoxCaption, "Real box from ShowError.");
    ASSERT_NE(nullptr, helper);
    WatchdogFired = false;
    // 40000 ms. The timer is killed before WatchdogFired is checked.
    UINT_PTR watchdog = SetTimer(nullptr, 0, 40000, CloseBoxAfterTimeout);

    ShowError("Real box from ShowError.");

    KillTimer(nullptr, watchdog);
    EXPECT_FALSE(WatchdogFired);
    // The helper's result must be 0, meaning it found the box, its text matched and OK was
    // pressed.
    EXPECT_EQ(0, FinishHelper(helper));
}

static bool IsZeroFilled(const void* block, int size)
{
    const unsigned char* bytes = (const unsigned char*)block;
    for (int i = 0; i < size; i++) {
        if (bytes[i])
            return false;
    }
    return true;
}

TEST_F(General, BlocksAreZeroFilledAndCountedForEverEvenWhenUntracked)
{
    MessageRecorder recorder;
    // The second argument chooses tracking. The tracked block takes slot 0; the untracked one gets
    // no slot (-1).
    void* tracked = AllocMemoryBlock(4000, 1);
    void* untracked = AllocMemoryBlock(96, 0);
    ASSERT_NE(nullptr, tracked);
    ASSERT_NE(nullptr, untracked);
    EXPECT_TRUE(IsZeroFilled(tracked, 4000));
    EXPECT_TRUE(IsZeroFilled(untracked, 96));
    EXPECT_EQ(0, TrackedBlockSlot(tracked));
    EXPECT_EQ(-1, TrackedBlockSlot(untracked));
    // 4000 + 96 = 4096. The total stays at 4096 after both frees, so it counts everything handed
    // out, not what is live.
    EXPECT_EQ(4096, AllocatedTotal());

    EXPECT_EQ(nullptr, FreeMemoryBlock(tracked));
    EXPECT_EQ(nullptr, FreeMemoryBlock(untracked));
    // FreeMemoryBlock returns null for a tracked block, an untracked block and null itself.
    EXPECT_EQ(nullptr, FreeMemoryBlock(nullptr));
    EXPECT_EQ(0, TrackedBlockCount());
    EXPECT_EQ(4096, AllocatedTotal());
    EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(General, FreeingEmptiesOnlyItsSlotAndTheNextBlockTakesTheLowestFree)
{
    void* blocks[4];
    for (int i = 0; i < 4; i++)
        blocks[i] = AllocMemoryBlock(16, 1);
    // Freeing slot 1 leaves blocks 0, 2 and 3 in their slots. The untracked allocation then takes
    // no slot, and the next tracked block fills slot 1, the lowest free.
    FreeMemoryBlock(blocks[1]);
    EXPECT_EQ(0, TrackedBlockSlot(blocks[0]));
    EXPECT_EQ(2, TrackedBlockSlot(blocks[2]));
    EXPECT_EQ(3, TrackedBlockSlot(blocks[3]));
    EXPECT_EQ(3, TrackedBlockCount());

    void* untracked = AllocMemoryBlock(16, 0);
    void* next = AllocMemoryBlock(16, 1);
    EXPECT_EQ(1, TrackedBlockSlot(next));
    FreeMemoryBlock(untracked);
    FreeMemoryBlock(next);
    for (int i : {0, 2, 3})
        FreeMemoryBlock(blocks[i]);
    EXPECT_EQ(0, TrackedBlockCount());
}

TEST_F(General, FullTableIsReportedOnceAndTheBlockIsStillHandedOut)
{
    SelectProgramCaption();
    MessageRecorder recorder;
    std::vector<void*> blocks;
    for (int i = 0; i < gcMemoryBlocks; i++)
        blocks.push_back(AllocMemoryBlock(8, 1));
    EXPECT_TRUE(recorder.Boxes().empty());

    // With every slot in use, the extra block is reported once and still handed out untracked
    // (-1). The total counts it: 8 * (gcMemoryBlocks + 1).
    char* extra = (char*)AllocMemoryBlock(8, 1);

    ASSERT_NE(nullptr, extra);
    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ("You need to increase the gcMemoryBlocks constant in GENERAL", recorder.Boxes()[0].text);
    EXPECT_EQ("Lumivane Setup v1.5", recorder.Boxes()[0].caption);
    EXPECT_EQ(ErrorStyle, recorder.Boxes()[0].style);
    EXPECT_EQ(-1, TrackedBlockSlot(extra));
    EXPECT_EQ(8 * (gcMemoryBlocks + 1), AllocatedTotal());
    strcpy(extra, "usable");
    EXPECT_STREQ("usable", extra);

    FreeMemoryBlock(extra);
    EXPECT_EQ(gcMemoryBlocks, TrackedBlockCount());
    for (void* block : blocks)
        FreeMemoryBlock(block);
    // Freeing all the blocks adds no second box.
    EXPECT_EQ(1u, recorder.Boxes().size());
}

// The system is asked for a megabyte it cannot give; everything else is the
// real GlobalAlloc.
static HGLOBAL WINAPI RefuseOneMegabyte(UINT flags, SIZE_T bytes)
{
    // Fails only an exact 1048576-byte request and passes all other sizes to the real GlobalAlloc.
    return bytes == 1048576 ? nullptr : GlobalAlloc(flags, bytes);
}

TEST_F(General, FailedRequestNamesItsSizeAndEverythingHandedOutSoFar)
{
    Platform.GlobalAlloc = RefuseOneMegabyte;
    MessageRecorder recorder;
    void* freedEarlier = AllocMemoryBlock(1000000, 1);
    void* live = AllocMemoryBlock(1100000, 1);
    FreeMemoryBlock(freedEarlier);

    EXPECT_EQ(nullptr, AllocMemoryBlock(1048576, 1));

    ASSERT_EQ(1u, recorder.Boxes().size());
    // 1000000 + 1100000 = 2100000 bytes, freed block included. 2100000 / 1024 = 2050.78, shown as
    // 2050 k.
    EXPECT_EQ("Unable to allocate the required amount of memory (1048576 bytes).\r\n\r\n"
              "There has been 2050 k allocated so far.",
              recorder.Boxes()[0].text);
    EXPECT_EQ(ErrorStyle, recorder.Boxes()[0].style);
    // The refused request adds nothing to the total or to the slot count; only the live block
    // remains tracked.
    EXPECT_EQ(2100000, AllocatedTotal());
    EXPECT_EQ(1, TrackedBlockCount());
    FreeMemoryBlock(live);
}

TEST_F(General, NegativeSizeIsRefusedLikeAFailedRequest)
{
    MessageRecorder recorder;
    // A negative size gets the same box as a refused request, with the size shown as given and no
    // slot taken.
    EXPECT_EQ(nullptr, AllocMemoryBlock(-5, 1));
    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ("Unable to allocate the required amount of memory (-5 bytes).\r\n\r\n"
              "There has been 0 k allocated so far.",
              recorder.Boxes()[0].text);
    EXPECT_EQ(0, TrackedBlockCount());
}

// Pretends to hand out gigabytes (never written to or freed) so that the
// total passes what a signed 32-bit count holds.
static unsigned char PretendBlock[16];
static HGLOBAL WINAPI PretendHugeBlocks(UINT, SIZE_T bytes)
{
    // Every size but 1048576 gets the same static address, so nothing of the pretended size is
    // ever allocated.
    return bytes == 1048576 ? nullptr : (HGLOBAL)PretendBlock;
}

TEST_F(General, TotalStopsAtItsLargestValueInsteadOfTurningNegative)
{
    Platform.GlobalAlloc = PretendHugeBlocks;
    MessageRecorder recorder;
    for (int i = 0; i < 3; i++)
        AllocMemoryBlock(1 << 30, 0);
    // Three times 2^30 is 3221225472, above 0x7FFFFFFF (2147483647), so the total must stop at
    // that value.
    EXPECT_EQ(0x7FFFFFFF, AllocatedTotal());
    AllocMemoryBlock(1048576, 0);
    ASSERT_EQ(1u, recorder.Boxes().size());
    // 2147483647 / 1024 = 2097151.99, shown as 2097151 k.
    EXPECT_EQ("Unable to allocate the required amount of memory (1048576 bytes).\r\n\r\n"
              "There has been 2097151 k allocated so far.",
              recorder.Boxes()[0].text);
}

// Stores text the way the scramble tool does, terminator included.
static std::vector<unsigned char> Scrambled(const std::string& text)
{
    std::vector<unsigned char> stored;
    // Each byte, the terminator too, is XORed with the key byte for its position. Applying the
    // same XOR again reads it back.
    for (size_t i = 0; i <= text.size(); i++)
        stored.push_back((unsigned char)text.c_str()[i] ^ ScrambleKeyByte((unsigned int)i));
    return stored;
}

TEST(Unscramble, StoredNamesFromTheBuildReadBack)
{
    // ProductKeyPath and InstallFolderValue come from scrambled_names.h as produced for the build.
    EXPECT_STREQ("Software\\Corvexa\\Lumivane", Unscramble(ProductKeyPath));
    EXPECT_STREQ("InstallFolder", Unscramble(InstallFolderValue));
}

TEST(Unscramble, TextsReadBackWhateverTheirBytes)
{
    const std::string texts[] = {
        "",
        "A",
        std::string(63, 'x'),
        // Byte 0 equals its key byte, so it is stored as zero.
        std::string(1, (char)gcScrambleKeyOffset) + "after a stored zero",
        "\xE9t\xE9 \xA7 code page 1252",
    };
    for (const std::string& text : texts) {
        std::vector<unsigned char> stored = Scrambled(text);
        char out[gcUnscrambleBufferSize];
        // UnscrambleInto returns the buffer it was given.
        EXPECT_EQ(out, UnscrambleInto(stored.data(), out, sizeof out));
        EXPECT_EQ(text, std::string(out)) << "text of length " << text.size();
    }
    EXPECT_EQ(0, Scrambled(std::string(1, (char)gcScrambleKeyOffset))[0]);
}

TEST(Unscramble, TextLongerThanTheLimitIsCutAndNothingIsWrittenBeyondIt)
{
    std::vector<unsigned char> stored = Scrambled("0123456789");
    char out[12];
    memset(out, '#', sizeof out);
    // A limit of 6 gives five characters and a terminator, leaving out[6] untouched. A limit of 0
    // writes nothing, not even the terminator.
    UnscrambleInto(stored.data(), out, 6);
    EXPECT_STREQ("01234", out);
    EXPECT_EQ('#', out[6]);
    UnscrambleInto(stored.data(), out + 11, 0);
    EXPECT_EQ('#', out[11]);
}

TEST_F(General, FifthUnscrambleReusesTheBufferOfTheFirst)
{
    std::vector<unsigned char> stored[5];
    const char* results[5];
    for (int i = 0; i < 5; i++) {
        stored[i] = Scrambled("text " + std::to_string(i + 1));
        results[i] = Unscramble(stored[i].data());
    }
    // The fifth call reuses the first call's buffer, so results[0] now reads "text 5". The second
    // to fourth results keep their own buffers and texts.
    EXPECT_EQ(results[0], results[4]);
    EXPECT_STREQ("text 5", results[0]);
    for (int i = 1; i < 5; i++) {
        EXPECT_EQ("text " + std::to_string(i + 1), std::string(results[i]));
        for (int j = 1; j < i; j++)
            EXPECT_NE(results[i], results[j]);
    }
}
