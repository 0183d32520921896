/*
 * Tests the compressed file library reader through its global LibraryReader. Each test builds a
 * library with BuildLibrary, opens it either in place from memory or from a file written to the
 * scratch folder, then walks it with RewindLibrary and NextLibraryEntry or looks entries up by
 * name, and extracts into the scratch folder. Every message box is recorded and compared as whole
 * text. The fixture's TearDown closes the library and checks that the reader holds no file, no
 * directory copy and no tracked block, so each test also checks cleanup. A table of damaged
 * libraries, swapped allocation calls and direct calls to the name checks and InflateBlock cover
 * the failure paths.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "archive/compressed_library.h"
#include "archive/inflate_ahead.h"
#include "archive_files.h"
#include "foundation/folder_removal.h"
#include "foundation/general.h"
#include "foundation/platform.h"
#include "library_builder.h"
#include "shell/program_state.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"

// The box texts below are compared whole against the recorded text, so any change to the reader's
// wording has to be copied here letter for letter.
static const std::string UnknownVersion = "Unknown compressed file library version.";
static const std::string NameTooLarge =
    "The filename is too large for the compressed file structures to manage.";
static const std::string NotFound = "Could not locate the file in the compressed file library.";
static const std::string BadBlockId = "Bad compressed block ID found in the compressed file library.";
static const std::string BadInflation =
    "Bad LZW compression information found in the compressed file library.";
static const std::string UnknownMethod = "Unknown compression method use in the compressed file library.";
static const std::string BadBlockSize = "Bad compressed block size found in the compressed file library.";
static const std::string BadName = "Bad filename found in the compressed file library.";
static const std::string Outside =
    "The compressed file library names a file outside the installation folder.";
static const std::string Truncated = "Unexpected end found in the compressed file library.";

// Every reader test works in a scratch folder, opens at most one library and
// must leave no tracked buffer behind, whatever happened.
class LibraryTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for every test, so each test starts with a fresh scratch folder
    // and an empty recorder.
    LibraryTest() : scratch("archive") {}

    void SetUp() override
    {
        // The reader and the message code keep global state, so it is reset before every test
        // rather than relying on the previous test to have cleaned up.
        ResetGeneralState();
        ResetProgramState();
        SelectProgramCaption();
    }

    void TearDown() override
    {
        // CloseLibrary runs even when the test already closed the library or never opened one, so
        // it must cope with nothing being open. This makes the three checks hold for every test,
        // including one cut short by a failed ASSERT.
        CloseLibrary();
        EXPECT_EQ(nullptr, LibraryReader.LibraryFile);
        EXPECT_EQ(nullptr, LibraryReader.DirectoryCopy);
        EXPECT_EQ(0, TrackedBlockCount());
        ResetPlatformCalls();
    }

    // The bytes stay in the fixture: a memory library is read in place.
    int Open(const std::vector<unsigned char>& bytes, bool fromFile = false)
    {
        // A memory library is read in place, so the pointer passed to OpenLibrary has to stay
        // valid until CloseLibrary in TearDown. A temporary vector would leave the reader pointing
        // at freed bytes.
        bytes_ = bytes;
        if (!fromFile)
            return OpenLibrary(nullptr, bytes_.data(), (DWORD)bytes_.size());
        // The file variant opens by path with no memory buffer. Both variants go through the same
        // reader, so a test run both ways compares the two sources.
        WriteWholeFile(scratch.Path("library.cfl"), bytes_);
        return OpenLibrary(scratch.Path("library.cfl").c_str(), nullptr, 0);
    }

    // The trailing backslash makes the result usable both as the extraction destination and as the
    // "{folder}" substitute in failure messages. For example, "{folder}First.txt" becomes the
    // scratch path followed by a backslash and First.txt.
    std::string Folder() const { return scratch.Path() + "\\"; }

    int Extract(const char* name, const std::vector<const char*>& preserved = {})
    {
        // A null name extracts the current entry. preserved.data() with a count of 0 means nothing
        // is kept.
        return ExtractLibraryEntry(name, Folder().c_str(), preserved.data(), (int)preserved.size());
    }

    std::vector<std::string> Texts() const
    {
        // The texts of all boxes, in the order they were shown. Failure tests compare this against
        // a single message, so a second box fails the test just as a missing one does.
        std::vector<std::string> texts;
        for (const RecordedBox& box : recorder.Boxes())
            texts.push_back(box.text);
        return texts;
    }

    ScratchFolder scratch;
    MessageRecorder recorder;
    std::vector<unsigned char> bytes_;
};

static std::vector<TestEntry> RoundTripEntries()
{
    // Five shapes: a compressed entry of one block, a 25-byte stored one, an empty one with no
    // block, one of three blocks, and one full block forced to be stored.
    std::vector<TestEntry> entries(5);
    entries[0].Name = "Lumivane Viewer.exe";
    entries[0].Data = PatternBytes(70000, 1);
    entries[1].Name = "Help\\Tiny.txt";  // too short to compress: stored
    entries[1].Data = TextBytes("twenty-five bytes exactly");
    entries[2].Name = "Data Root\\Empty.dat";
    entries[3].Name = "Data Root\\Big\\Model.bin";  // three blocks
    entries[3].Data = PatternBytes(2500000, 2);
    entries[4].Name = "Forced Stored.bin";  // a whole stored block
    entries[4].Data = PatternBytes(1048576, 3);
    entries[4].Method = ForceStored;
    // Entry i is moved i days (86400 s in 100 ns ticks) plus i ticks from the default time. For
    // example, entry 2 gains 1728000000002. This gives every file a different time and shows an
    // error of a single tick.
    for (size_t i = 0; i < entries.size(); i++)
        entries[i].FileTime += i * 86400ull * 10000000ull + i;
    return entries;
}

// The bool parameter selects the source: false reads the library in place from memory, true from a
// file.
class LibraryRoundTrip : public LibraryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LibraryRoundTrip, ExtractsEveryEntryByteForByteWithItsTime)
{
    const std::vector<TestEntry> entries = RoundTripEntries();
    ASSERT_EQ(1, Open(BuildLibrary(entries).Bytes, GetParam()));
    ASSERT_EQ(1, RewindLibrary());
    for (const TestEntry& entry : entries) {
        SCOPED_TRACE(entry.Name);
        ASSERT_EQ(1, NextLibraryEntry());
        EXPECT_STREQ(entry.Name.c_str(), LibraryReader.CurrentRecord.Name);
        // The block count is the size rounded up to whole blocks. With TestBlockSize 1048576,
        // 2500000 bytes gives 3, 25 gives 1 and the empty entry gives 0.
        EXPECT_EQ((entry.Data.size() + TestBlockSize - 1) / TestBlockSize,
                  LibraryReader.CurrentRecord.BlockCount);
        ASSERT_EQ(1, Extract(nullptr));
        const std::string path = scratch.Path(entry.Name);
        // Times first: reading the content may move the last-access time.
        // (Wine derives the creation time from the others, so only Windows
        // tells a missing creation time apart.)
        FileTimes times = TimesOf(path);
        // All three times must equal the entry's time, not just the last-write time.
        EXPECT_EQ(entry.FileTime, times.Creation);
        EXPECT_EQ(entry.FileTime, times.LastAccess);
        EXPECT_EQ(entry.FileTime, times.LastWrite);
        bool exists = false;
        EXPECT_TRUE(ReadWholeFile(path, &exists) == entry.Data);
        EXPECT_TRUE(exists);
    }
    EXPECT_EQ(0, NextLibraryEntry());
    EXPECT_TRUE(recorder.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(FromMemoryAndFile, LibraryRoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The parameter names become the test name suffixes Memory and File.
                             return std::string(info.param ? "File" : "Memory");
                         });

// One set of block buffers serves every entry from the first one written
// to the close, however many entries and blocks pass through it; a kept
// file takes none. Read in place in one pass, the library's blocks are
// inflated ahead: the workers' buffers, two per worker, replace the
// reader's pair.
TEST_F(LibraryTest, BlockBuffersLastFromTheFirstWrittenEntryToTheClose)
{
    std::vector<TestEntry> entries = RoundTripEntries();
    // The kept entry goes first, so the baseline taken after the first NextLibraryEntry is still
    // untouched when the kept file is passed over.
    entries.insert(entries.begin(), TestEntry{"Kept\\Mine.txt", TextBytes("library")});
    const struct {
        const char* label;
        bool fromFile;
        // How many extra tracked blocks the extraction pass is expected to hold, counted from that
        // baseline.
        int buffers;
    } cases[] = {
        {"from a file: the reader's pair", true, 2},
        {"in memory: the workers' buffers", false, gcInflateSlotsPerWorker * InflateWorkerCount()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The kept file is remade with "mine" on each case, so the preserved fragment has an
        // existing file to keep.
        scratch.MakeFile("Kept\\Mine.txt", "mine");
        ASSERT_EQ(1, Open(BuildLibrary(entries).Bytes, c.fromFile));
        ASSERT_EQ(1, RewindLibrary());
        ASSERT_EQ(1, NextLibraryEntry());
        const int blocksBefore = TrackedBlockCount();
        const int totalBefore = AllocatedTotal();
        // The fragment is lower case while the entry is "Kept\\Mine.txt": fragments match
        // regardless of case.
        ASSERT_EQ(1, Extract(nullptr, {"kept\\"}));
        EXPECT_EQ(blocksBefore, TrackedBlockCount()) << "a kept file needs no buffers";
        EXPECT_EQ(totalBefore, AllocatedTotal());
        while (NextLibraryEntry()) {
            ASSERT_EQ(1, Extract(nullptr));
            // The count stays at the same value for every later entry and block, so buffers are
            // allocated once at the first written entry and reused, not allocated per entry.
            EXPECT_EQ(blocksBefore + c.buffers, TrackedBlockCount()) << LibraryReader.CurrentRecord.Name;
            // Each buffer is one library block in size. For example, the file case expects 2 *
            // gcLibraryBlockSize more bytes than the baseline.
            EXPECT_EQ(totalBefore + c.buffers * gcLibraryBlockSize, AllocatedTotal())
                << LibraryReader.CurrentRecord.Name;
        }
        EXPECT_EQ("mine", scratch.ReadText("Kept\\Mine.txt"));
        CloseLibrary();
        // Closing gives back exactly the buffers the pass took and clears both reader pointers.
        EXPECT_EQ(blocksBefore, TrackedBlockCount());
        EXPECT_EQ(nullptr, LibraryReader.StoredBuffer);
        EXPECT_EQ(nullptr, LibraryReader.OutputBuffer);
        EXPECT_TRUE(recorder.Boxes().empty());
    }
}

// Many entries of every shape, more blocks than the workers have buffers,
// with kept files among them (their blocks, inflated ahead all the same,
// are passed over): every written file has its bytes, every kept one its
// own.
TEST_F(LibraryTest, BlocksInflatedAheadReachTheirOwnFiles)
{
    std::vector<TestEntry> entries;
    // Ten names (i % 4 == 1: 1, 5, ..., 37) go to the Kept folder and are created first with
    // "mine". The sizes cycle through 0, 1, 1, 2 and 3 blocks, and i % 7 == 3 (3, 10, 17, 24, 31,
    // 38) forces stored blocks. The seed i + 100 gives every file different content, so bytes
    // delivered to the wrong file are noticed.
    for (int i = 0; i < 40; i++) {
        TestEntry entry;
        char name[64];
        wsprintfA(name, "%s\\File %02d.bin", i % 4 == 1 ? "Kept" : "Data", i);
        entry.Name = name;
        const size_t sizes[] = {0, 25, 70000, 1048576 + 5, 2 * 1048576 + 3};
        entry.Data = PatternBytes(sizes[i % 5], (uint32_t)i + 100);
        if (i % 7 == 3)
            entry.Method = ForceStored;
        entries.push_back(entry);
        if (i % 4 == 1)
            scratch.MakeFile(entry.Name, "mine");
    }
    // Opened from memory and walked in one pass, which is the case where the reader inflates
    // ahead.
    ASSERT_EQ(1, Open(BuildLibrary(entries).Bytes));
    ASSERT_EQ(1, RewindLibrary());
    for (const TestEntry& entry : entries) {
        ASSERT_EQ(1, NextLibraryEntry());
        ASSERT_EQ(1, Extract(nullptr, {"kept\\"})) << entry.Name;
    }
    // Read ahead is still on after all 40 entries, so neither the kept files nor the mixed shapes
    // turned it off. This is checked before the close.
    EXPECT_EQ(1, LibraryReader.InflatingAhead);
    CloseLibrary();
    for (const TestEntry& entry : entries) {
        SCOPED_TRACE(entry.Name);
        // The first five characters are compared with "Kept\\", the folder the kept names were
        // built with.
        if (entry.Name.compare(0, 5, "Kept\\") == 0)
            EXPECT_EQ("mine", scratch.ReadText(entry.Name));
        else
            EXPECT_TRUE(ReadWholeFile(scratch.Path(entry.Name)) == entry.Data);
    }
    EXPECT_TRUE(recorder.Boxes().empty());
}

// Entries usually come grouped by folder, but not always: every entry's
// folders are made whatever the order, and a library opened again after
// the folders were removed makes them afresh.
TEST_F(LibraryTest, MakesTheFoldersOfEveryEntryInAnyOrder)
{
    // A, then A\B, A again, C, and A\B again, so the entries of a folder are not contiguous.
    const char* names[] = {"A\\1.txt", "A\\B\\2.txt", "A\\3.txt", "C\\4.txt", "A\\B\\5.txt"};
    std::vector<TestEntry> entries;
    for (const char* name : names) {
        entries.emplace_back();
        entries.back().Name = name;
        entries.back().Data = TextBytes(name);
    }
    const std::vector<unsigned char> library = BuildLibrary(entries).Bytes;
    // The second pass opens the library again after DeleteFolderTree removed A and C. Folders
    // remembered from the first open must not stop them from being made again.
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(1, Open(library));
        ASSERT_EQ(1, RewindLibrary());
        while (NextLibraryEntry())
            ASSERT_EQ(1, Extract(nullptr));
        CloseLibrary();
        for (const char* name : names)
            EXPECT_TRUE(ReadWholeFile(scratch.Path(name)) == TextBytes(name)) << name;
        DeleteFolderTree(scratch.Path("A").c_str());
        DeleteFolderTree(scratch.Path("C").c_str());
    }
    EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(LibraryTest, ReplacesAnExistingFile)
{
    TestEntry entry;
    entry.Name = "Readme.txt";
    entry.Data = TextBytes("new");
    // The old content is longer than "new". The exact comparison after extraction shows the file
    // is replaced whole, with no old bytes left past the new end.
    scratch.MakeFile("Readme.txt", "the old, longer content");
    ASSERT_EQ(1, Open(BuildLibrary({entry}).Bytes));
    ASSERT_EQ(1, Extract("Readme.txt"));
    EXPECT_TRUE(ReadWholeFile(scratch.Path("Readme.txt")) == entry.Data);
}

TEST_F(LibraryTest, FindsNamesWithoutRegardToAsciiCase)
{
    std::vector<TestEntry> entries(3);
    entries[0].Name = "Help\\Lumivane.chm";
    entries[1].Name = "Data Root\\Environments\\Clouds\\Clouds 01.jpg";
    entries[1].Data = TextBytes("clouds");
    entries[2].Name = "Caf\xE9.txt";
    BuiltLibrary library = BuildLibrary(entries);
    ASSERT_EQ(1, Open(library.Bytes));

    struct Lookup {
        const char* Name;
        int Entry;  // -1: none
    };
    // The full path matches regardless of ASCII case. A prefix or a longer name finds nothing, and
    // '/' is not taken for '\\'. \xE9 matches only itself, not \xC9. The empty name finds nothing.
    const Lookup lookups[] = {
        {"data root\\ENVIRONMENTS\\clouds\\clouds 01.JPG", 1},
        {"HELP\\LUMIVANE.CHM", 0},
        {"Help\\Lumivane.ch", -1},
        {"Help\\Lumivane.chm2", -1},
        {"Help/Lumivane.chm", -1},
        {"CAF\xE9.TXT", 2},
        {"CAF\xC9.TXT", -1},  // only ASCII letters are folded
        {"", -1},
    };
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(lookup.Name);
        // FindLibraryEntry returns the found record's data position, here read back from the built
        // bytes, or 0 when nothing is found.
        DWORD expected = lookup.Entry < 0
                             ? 0
                             : GetU32(library.Bytes,
                                      library.Entries[lookup.Entry].RecordOffset + TestDataPositionOffset);
        EXPECT_EQ(expected, FindLibraryEntry(lookup.Name));
        if (lookup.Entry >= 0) {
            // A successful lookup also loads that record, with its stored spelling, into
            // CurrentRecord.
            EXPECT_EQ(entries[lookup.Entry].Name, LibraryReader.CurrentRecord.Name);
        }
    }

    // Extracted by a differently cased name, the folders and the file still get the record's
    // spelling, as StoredSpelling reads it from the file system.
    ASSERT_EQ(1, Extract("data root\\ENVIRONMENTS\\clouds\\clouds 01.JPG"));
    EXPECT_EQ("Environments", StoredSpelling(scratch.Path("Data Root\\Environments")));
    EXPECT_EQ("Clouds 01.jpg", StoredSpelling(scratch.Path("Data Root\\Environments\\Clouds\\Clouds 01.jpg")));
    EXPECT_TRUE(ReadWholeFile(scratch.Path(entries[1].Name)) == entries[1].Data);
    EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(LibraryTest, NextStopsAfterEntryCountUntilRewind)
{
    std::vector<TestEntry> entries(3);
    entries[0].Name = "One";
    entries[1].Name = "Two";
    entries[2].Name = "Three";
    ASSERT_EQ(1, Open(BuildLibrary(entries).Bytes));
    for (int pass = 0; pass < 2; pass++) {
        ASSERT_EQ(1, RewindLibrary());
        for (const TestEntry& entry : entries) {
            ASSERT_EQ(1, NextLibraryEntry());
            EXPECT_EQ(entry.Name, LibraryReader.CurrentRecord.Name);
        }
        // Past the last entry NextLibraryEntry keeps returning 0 and leaves the last record in
        // CurrentRecord.
        EXPECT_EQ(0, NextLibraryEntry());
        EXPECT_EQ(0, NextLibraryEntry());
        EXPECT_EQ("Three", std::string(LibraryReader.CurrentRecord.Name));
    }
    // A lookup moves the directory position; a rewind starts over.
    EXPECT_NE(0u, FindLibraryEntry("Two"));
    ASSERT_EQ(1, RewindLibrary());
    ASSERT_EQ(1, NextLibraryEntry());
    EXPECT_EQ("One", std::string(LibraryReader.CurrentRecord.Name));
    EXPECT_TRUE(recorder.Boxes().empty());
}

// 101 records take three copy steps of at most 50 records at open.
TEST_F(LibraryTest, SpoolsADirectoryOfSeveralChunks)
{
    // Opened from a file so the directory is copied in chunks. Record 100, extracted below by a
    // differently cased name, lies in the third chunk.
    std::vector<TestEntry> entries(101);
    for (size_t i = 0; i < entries.size(); i++) {
        char name[32];
        wsprintfA(name, "Files\\File %03d.txt", (int)i);
        entries[i].Name = name;
        entries[i].Data = TextBytes(name);
    }
    ASSERT_EQ(1, Open(BuildLibrary(entries).Bytes, true));
    ASSERT_EQ(1, RewindLibrary());
    for (const TestEntry& entry : entries) {
        ASSERT_EQ(1, NextLibraryEntry());
        ASSERT_EQ(entry.Name, LibraryReader.CurrentRecord.Name);
    }
    EXPECT_EQ(0, NextLibraryEntry());
    ASSERT_EQ(1, Extract("files\\file 100.TXT"));
    EXPECT_TRUE(ReadWholeFile(scratch.Path(entries[100].Name)) == entries[100].Data);
}

TEST_F(LibraryTest, OpensALibraryWithAnotherMagic)
{
    TestEntry entry;
    entry.Name = "Readme.txt";
    entry.Data = PatternBytes(3000, 4);
    // The second argument is the version (3 in the next test). The third replaces the builder's
    // default magic, and the reader accepts the library all the same.
    ASSERT_EQ(1, Open(BuildLibrary({entry}, 1, 0x4C564E45).Bytes));
    ASSERT_EQ(1, Extract("README.TXT"));
    EXPECT_TRUE(ReadWholeFile(scratch.Path("Readme.txt")) == entry.Data);
}

TEST_F(LibraryTest, ReadsAVersionThreeLibrary)
{
    TestEntry entry;
    entry.Name = "Add-On\\Pack.bin";
    entry.Data = PatternBytes(1500000, 5);
    ASSERT_EQ(1, Open(BuildLibrary({entry}, 3).Bytes));
    // With version three, CurrentRecord already holds the single record right after the open.
    // Extract(nullptr) works without a NextLibraryEntry.
    EXPECT_EQ(entry.Name, LibraryReader.CurrentRecord.Name);
    ASSERT_EQ(1, Extract(nullptr));
    EXPECT_TRUE(ReadWholeFile(scratch.Path(entry.Name)) == entry.Data);
    EXPECT_EQ(entry.FileTime, TimesOf(scratch.Path(entry.Name)).LastWrite);

    // Its one record can be walked and looked up like a directory of one.
    ASSERT_EQ(1, RewindLibrary());
    EXPECT_EQ(1, NextLibraryEntry());
    EXPECT_EQ(0, NextLibraryEntry());
    // The data position returned lies 16 bytes plus one record into the library: the entry's data
    // follows the single record directly.
    EXPECT_EQ(16u + TestRecordSize, FindLibraryEntry("add-on\\pack.BIN"));
    EXPECT_EQ(0u, FindLibraryEntry("Other.bin"));
    EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(LibraryTest, PreservedFragmentsKeepOnlyExistingFiles)
{
    std::vector<TestEntry> entries(4);
    entries[0].Name = "Keep Me\\Existing.txt";  // exists: kept
    entries[1].Name = "KEEP ME\\Missing.txt";   // missing: written
    entries[2].Name = "Other\\Existing.txt";    // not preserved: replaced
    entries[3].Name = "Keep Me.txt";            // the fragment needs the backslash
    for (TestEntry& entry : entries)
        entry.Data = TextBytes("from the library: " + entry.Name);
    scratch.MakeFile("Keep Me\\Existing.txt", "mine");
    scratch.MakeFile("Other\\Existing.txt", "mine");
    scratch.MakeFile("Keep Me.txt", "mine");

    ASSERT_EQ(1, Open(BuildLibrary(entries).Bytes));
    ASSERT_EQ(1, RewindLibrary());
    while (NextLibraryEntry())
        ASSERT_EQ(1, Extract(nullptr, {"unrelated\\", "kEEP mE\\"}));

    EXPECT_EQ("mine", scratch.ReadText("Keep Me\\Existing.txt"));
    EXPECT_EQ("from the library: KEEP ME\\Missing.txt", scratch.ReadText("Keep Me\\Missing.txt"));
    EXPECT_EQ("from the library: Other\\Existing.txt", scratch.ReadText("Other\\Existing.txt"));
    EXPECT_EQ("from the library: Keep Me.txt", scratch.ReadText("Keep Me.txt"));
    EXPECT_TRUE(recorder.Boxes().empty());
}

TEST(EntryNames, OnlyNamesBelowTheFolderAreAccepted)
{
    struct Case {
        const char* Name;
        int Inside;
    };
    // Dots inside a name are allowed, as are a lone "." part and a leading dot. Any "..", "..." or
    // ".. " part is refused, with '/' taken as a separator too. A path from the root, a server
    // share, a drive, even drive-relative, and a ':' anywhere are refused.
    const Case cases[] = {
        {"Readme.txt", 1},
        {"Data Root\\Environments\\Clouds\\Clouds 01.jpg", 1},
        {".hidden\\file", 1},
        {"a..b\\c", 1},
        {"a\\.\\b", 1},
        {"name.with.dots.txt", 1},
        {"..", 0},
        {"..\\escape.txt", 0},
        {"a\\..\\..\\escape.txt", 0},
        {"a/../escape.txt", 0},
        {"a\\..", 0},
        {"a\\...\\b", 0},
        {"a\\.. \\b", 0},
        {"\\Windows\\escape.txt", 0},
        {"/etc/escape", 0},
        {"\\\\server\\share\\escape", 0},
        {"C:escape.txt", 0},
        {"C:\\Windows\\escape.txt", 0},
        {"file.txt:stream", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Inside, EntryNameStaysInside(c.Name));
    }
}

TEST(EntryNames, DeviceNamesAreRecognisedInAnyPart)
{
    struct Case {
        const char* Name;
        int Device;
    };
    // A device name counts in any part, before an extension, a trailing dot or a space, and in
    // either case. CONIN$ and CONOUT$ count too. After COM or LPT, the digits 1 to 9 and the bytes
    // \xB9, \xB2 and \xB3 count, while 0, 10, \xB4 and \xBC do not. A device name inside a longer
    // word, or used as an extension, does not count.
    const Case cases[] = {
        {"nul", 1},
        {"Data\\nul.txt", 1},
        {"NUL", 1},
        {"con.txt.bak", 1},
        {"Aux\\Readme.txt", 1},
        {"prn", 1},
        {"Data\\COM1", 1},
        {"a/lpt9.log", 1},
        {"Com5.", 1},
        {"nul .txt", 1},
        {"Data\\Sub\\LpT1.dat", 1},
        {"CONIN$", 1},
        {"Data\\conout$.txt", 1},
        {"COM\xB9", 1},
        {"a\\com\xB2.log", 1},
        {"LPT\xB3.txt", 1},
        {"lpt\xB9", 1},
        {"CONIN", 0},
        {"conout$x.txt", 0},
        {"COM\xB4", 0},
        {"LPT\xBC.txt", 0},
        {"null.txt", 0},
        {"nu.txt", 0},
        {"console.txt", 0},
        {"COM0", 0},
        {"COM10", 0},
        {"LPT", 0},
        {"com1x.txt", 0},
        {"my nul.txt", 0},
        {"Data Root\\Environments\\Clouds\\Clouds 01.jpg", 0},
        {"x.con", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Device, EntryNameNamesDevice(c.Name));
    }
}

// The library most failure cases damage: a compressed entry, a stored entry
// and an entry of three compressed blocks.
static const BuiltLibrary& FailureBase()
{
    // The library is built once. Each failure test copies it before damaging it, so no damage
    // carries over to the next case.
    static const BuiltLibrary library = [] {
        std::vector<TestEntry> entries(3);
        entries[0].Name = "First.txt";
        entries[0].Data = PatternBytes(5000, 6);
        // Index 1 is named Third and index 2 Sub\Second. The table refers to entries by index: 0
        // is compressed, 1 is stored (25 bytes) and 2 has three blocks.
        entries[1].Name = "Third.bin";
        entries[1].Data = TextBytes("twenty-five bytes exactly");
        entries[2].Name = "Sub\\Second.dat";
        entries[2].Data = PatternBytes(2500000, 7);
        return BuildLibrary(entries);
    }();
    return library;
}

static size_t RecordOf(const BuiltLibrary& library, int entry)
{
    return library.Entries[entry].RecordOffset;
}

static size_t BlockOf(const BuiltLibrary& library, int entry, int block)
{
    return library.Entries[entry].BlockOffsets[block];
}

static void SetName(BuiltLibrary& library, int entry, const std::string& name)
{
    // The whole 260-byte name field is zeroed first, so a shorter name keeps a terminator and no
    // bytes of the old name remain.
    unsigned char* field = &library.Bytes[RecordOf(library, entry) + TestNameOffset];
    memset(field, 0, 260);
    memcpy(field, name.data(), name.size());
}

struct FailureCase {
    const char* Label;
    void (*Damage)(BuiltLibrary& library);
    bool FromFile;
    const char* ExtractName;  // by name; null: entry EntryIndex by iteration
    int EntryIndex;           // with no name: -1 only opens
    // Expected return values: OpenResult from OpenLibrary, ExtractResult from the extraction,
    // which is skipped when the open fails or EntryIndex is -1.
    int OpenResult;
    int ExtractResult;
    const char* FolderFirst;  // made in the scratch folder before, or null
    std::string Message;      // "{folder}" stands for the scratch folder
    const char* LeftFile;     // a file that must (LeftSize >= 0) or must not exist
    long long LeftSize;
};

// One character more than the 260 the name field holds.
static const std::string LongName(261, 'n');

static const FailureCase FailureCases[] = {
    {"VersionTwo", [](BuiltLibrary& l) { PutU32(l.Bytes, 4, 2); }, false, nullptr, -1, 0, 0,
     nullptr, UnknownVersion, nullptr, 0},
    {"VersionZeroFromFile", [](BuiltLibrary& l) { PutU32(l.Bytes, 4, 0); }, true, nullptr, -1, 0, 0,
     nullptr, UnknownVersion, nullptr, 0},
    {"ShorterThanAHeader", [](BuiltLibrary& l) { l.Bytes.resize(10); }, false, nullptr, -1, 0, 0,
     nullptr, Truncated, nullptr, 0},
    {"DirectoryBeyondTheEnd",
     [](BuiltLibrary& l) { PutU32(l.Bytes, 12, (uint32_t)l.Bytes.size() + 1); }, false, nullptr,
     -1, 0, 0, nullptr, Truncated, nullptr, 0},
    {"MoreEntriesThanRecords", [](BuiltLibrary& l) { PutU32(l.Bytes, 8, 4); }, false, nullptr, -1,
     0, 0, nullptr, Truncated, nullptr, 0},
    {"HugeEntryCount", [](BuiltLibrary& l) { PutU32(l.Bytes, 8, 0xFFFFFFFF); }, false, nullptr,
     -1, 0, 0, nullptr, Truncated, nullptr, 0},
    {"MoreEntriesThanRecordsFromFile", [](BuiltLibrary& l) { PutU32(l.Bytes, 8, 4); }, true,
     nullptr, -1, 0, 0, nullptr, "File reading problem, not enough information was read.", nullptr, 0},
    {"NameLongerThan260", nullptr, false, LongName.c_str(), 0, 1, 0, nullptr, NameTooLarge, nullptr, 0},
    {"NoSuchEntry", nullptr, false, "Fourth.txt", 0, 1, 0, nullptr, NotFound, nullptr, 0},
    {"RecordWithoutDataPosition",
     [](BuiltLibrary& l) { PutU32(l.Bytes, RecordOf(l, 0) + TestDataPositionOffset, 0); }, false,
     nullptr, 0, 1, 0, nullptr, NotFound, "First.txt", -1},
    {"BadMarkerInThirdBlock", [](BuiltLibrary& l) { PutU32(l.Bytes, BlockOf(l, 2, 2), 0x33333334); },
     false, nullptr, 2, 1, 0, nullptr, BadBlockId, "Sub\\Second.dat", 2 * 1048576},
    {"MoreBlocksThanStored",
     [](BuiltLibrary& l) { PutU32(l.Bytes, RecordOf(l, 2) + TestBlockCountOffset, 4); }, false,
     nullptr, 2, 1, 0, nullptr, BadBlockId, "Sub\\Second.dat", 2500000},
    {"CorruptZlibStream", [](BuiltLibrary& l) { l.Bytes[BlockOf(l, 0, 0) + 16 + 40] ^= 0x55; },
     false, nullptr, 0, 1, 0, nullptr, BadInflation, "First.txt", 0},
    {"ZlibStreamShorterThanPromised",
     [](BuiltLibrary& l) { PutU32(l.Bytes, BlockOf(l, 0, 0) + TestBlockExpandedOffset, 5001); },
     false, nullptr, 0, 1, 0, nullptr, BadInflation, "First.txt", 0},
    {"ZlibStreamLongerThanPromised",
     [](BuiltLibrary& l) { PutU32(l.Bytes, BlockOf(l, 0, 0) + TestBlockExpandedOffset, 4999); },
     false, nullptr, 0, 1, 0, nullptr, BadInflation, "First.txt", 0},
    {"UnknownMethod", [](BuiltLibrary& l) { PutU32(l.Bytes, BlockOf(l, 0, 0) + TestBlockMethodOffset, 1); },
     false, nullptr, 0, 1, 0, nullptr, UnknownMethod, "First.txt", 0},
    {"StoredLengthAboveOneMiB",
     [](BuiltLibrary& l) { PutU32(l.Bytes, BlockOf(l, 0, 0) + TestBlockStoredOffset, 1048577); },
     false, nullptr, 0, 1, 0, nullptr, BadBlockSize, "First.txt", 0},
    {"ExpandedLengthAboveOneMiB",
     [](BuiltLibrary& l) { PutU32(l.Bytes, BlockOf(l, 0, 0) + TestBlockExpandedOffset, 1048577); },
     false, nullptr, 0, 1, 0, nullptr, BadBlockSize, "First.txt", 0},
    {"StoredBlockPromisingMore",
     [](BuiltLibrary& l) { PutU32(l.Bytes, BlockOf(l, 1, 0) + TestBlockExpandedOffset, 26); }, false,
     nullptr, 1, 1, 0, nullptr, BadBlockSize, "Third.bin", 0},
    {"NameWithoutTerminator",
     [](BuiltLibrary& l) { memset(&l.Bytes[RecordOf(l, 0) + TestNameOffset], 'x', 260); }, false,
     nullptr, 0, 1, 0, nullptr, BadName, nullptr, 0},
    {"NameInTheParentFolder", [](BuiltLibrary& l) { SetName(l, 0, "..\\Escaped.txt"); }, false,
     nullptr, 0, 1, 0, nullptr, Outside, "..\\Escaped.txt", -1},
    {"NameDeepInTheParentFolder", [](BuiltLibrary& l) { SetName(l, 0, "a\\..\\..\\Escaped.txt"); },
     false, nullptr, 0, 1, 0, nullptr, Outside, "..\\Escaped.txt", -1},
    {"NameOfADevice", [](BuiltLibrary& l) { SetName(l, 0, "Data\\Aux.txt"); }, false, nullptr, 0, 1,
     0, nullptr, BadName, "Data", -1},
    {"NameWithADrive", [](BuiltLibrary& l) { SetName(l, 0, "C:\\Escaped.txt"); }, false, nullptr, 0,
     1, 0, nullptr, Outside, nullptr, 0},
    {"NameFromTheRoot", [](BuiltLibrary& l) { SetName(l, 0, "\\Escaped.txt"); }, false, nullptr, 0,
     1, 0, nullptr, Outside, nullptr, 0},
    {"TargetPathLongerThanMaxPath",
     [](BuiltLibrary& l) { SetName(l, 0, "Deep\\" + std::string(250, 'd')); }, false, nullptr, 0, 1,
     0, nullptr, NameTooLarge, "Deep", -1},
    {"DataBeyondTheEnd",
     [](BuiltLibrary& l) {
         // The data position points 100 bytes past the end. The extraction must fail before any
         // file is made.
         PutU32(l.Bytes, RecordOf(l, 0) + TestDataPositionOffset, (uint32_t)l.Bytes.size() + 100);
     },
     false, nullptr, 0, 1, 0, nullptr, Truncated, "First.txt", -1},
    {"BlockRunningPastTheEnd",
     [](BuiltLibrary& l) {
         // Only 8 bytes are left at the data position, less than a 16-byte block header. The file
         // is made but stays empty.
         PutU32(l.Bytes, RecordOf(l, 2) + TestDataPositionOffset, (uint32_t)l.Bytes.size() - 8);
     },
     false, nullptr, 2, 1, 0, nullptr, Truncated, "Sub\\Second.dat", 0},
    {"TargetIsAFolder", nullptr, false, "First.txt", 0, 1, 0,
     "First.txt", "Could not create a file that was asked for.\n\nThe file is called {folder}First.txt", nullptr,
     0},
};

class LibraryFailure : public LibraryTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LibraryFailure, ShowsItsMessageOnceAndReleasesEverything)
{
    const FailureCase& c = GetParam();
    // A copy of the shared library, so the damage stays in this case.
    BuiltLibrary library = FailureBase();
    if (c.Damage)
        c.Damage(library);
    if (c.FolderFirst)
        scratch.MakeFolder(c.FolderFirst);

    int opened = Open(library.Bytes, c.FromFile);
    EXPECT_EQ(c.OpenResult, opened);
    // A failed open must leave the reader holding neither the library file nor the directory copy,
    // apart from the single message.
    if (!opened) {
        EXPECT_EQ(nullptr, LibraryReader.LibraryFile);
        EXPECT_EQ(nullptr, LibraryReader.DirectoryCopy);
    } else if (c.ExtractName) {
        EXPECT_EQ(c.ExtractResult, Extract(c.ExtractName));
    } else if (c.EntryIndex >= 0) {
        ASSERT_EQ(1, RewindLibrary());
        // NextLibraryEntry is called EntryIndex + 1 times, so the entry at that index is current.
        for (int i = 0; i <= c.EntryIndex; i++)
            ASSERT_EQ(1, NextLibraryEntry());
        EXPECT_EQ(c.ExtractResult, Extract(nullptr));
    }

    std::string message = c.Message;
    size_t at = message.find("{folder}");
    if (at != std::string::npos)
        message.replace(at, 8, Folder());
    // Exactly one box: the failure is reported once, not again by the layers above it.
    EXPECT_EQ(std::vector<std::string>{message}, Texts());
    if (c.LeftFile) {
        const std::string path = scratch.Path(c.LeftFile);
        // A negative LeftSize means the file, or for the device and deep name cases the folder,
        // must not exist.
        if (c.LeftSize < 0) {
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
        } else {
            // A file cut short by a failure still carries the entry's time.
            EXPECT_EQ(TestEntry().FileTime, TimesOf(path).LastWrite);
            EXPECT_EQ((size_t)c.LeftSize, ReadWholeFile(path).size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LibraryFailure, ::testing::ValuesIn(FailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.Label);
                         });

TEST_F(LibraryTest, MissingLibraryFileIsReportedByTheFileLayer)
{
    const std::string path = scratch.Path("missing.cfl");
    // The only box is the file layer's open message with the full path; the reader adds none of
    // its own.
    EXPECT_EQ(0, OpenLibrary(path.c_str(), nullptr, 0));
    EXPECT_EQ(std::vector<std::string>{"Could not open/read from a file that was asked for.\n\n"
                                       "The file is called " + path},
              Texts());
}

// Fails the allocations of one size after letting a number of them through.
static SIZE_T FailingSize;
// Counts down on each allocation of FailingSize. The allocation fails once the count, taken before
// the decrement, is 0 or less. For example, a count of 1 lets the first allocation of that size
// through and fails the second.
static int AllocationsToPass;

static HGLOBAL WINAPI FailingGlobalAlloc(UINT flags, SIZE_T bytes)
{
    // Allocations of any other size always go to the real GlobalAlloc.
    if (bytes == FailingSize && AllocationsToPass-- <= 0)
        return nullptr;
    return GlobalAlloc(flags, bytes);
}

TEST_F(LibraryTest, AllocationFailuresLeaveNothingAllocatedOrOpen)
{
    struct Case {
        const char* Label;
        SIZE_T Size;
        int Pass;
        int OpenResult;
        bool InPass;
    };
    // Extracted by name the entry takes the reader's pair of buffers; in a
    // pass over a library in memory, the workers' buffers.
    const int workerBuffers = gcInflateSlotsPerWorker * InflateWorkerCount();
    const Case cases[] = {
        {"directory chunk", gcDirectoryChunkSize, 0, 0, false},
        {"block data buffer", gcLibraryBlockSize, 0, 1, false},
        {"block output buffer", gcLibraryBlockSize, 1, 1, false},
        {"first buffer of the workers", gcLibraryBlockSize, 0, 1, true},
        {"last buffer of the workers", gcLibraryBlockSize, workerBuffers - 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        recorder.Clear();
        FailingSize = c.Size;
        AllocationsToPass = c.Pass;
        // Swapped in before the open and put back before CloseLibrary, so only the open and the
        // extraction meet the failing allocation.
        Platform.GlobalAlloc = FailingGlobalAlloc;
        ASSERT_EQ(c.OpenResult, Open(FailureBase().Bytes));
        if (c.OpenResult && c.InPass) {
            ASSERT_EQ(1, RewindLibrary());
            ASSERT_EQ(1, NextLibraryEntry());
            EXPECT_EQ(0, Extract(nullptr));
            // A failed worker buffer turns read ahead off as well as failing the extraction.
            EXPECT_EQ(0, LibraryReader.InflatingAhead);
        } else if (c.OpenResult) {
            EXPECT_EQ(0, Extract("First.txt"));
        }
        Platform.GlobalAlloc = GlobalAlloc;
        CloseLibrary();
        ASSERT_EQ(1u, recorder.Boxes().size());
        char expected[80];
        wsprintfA(expected, "Unable to allocate the required amount of memory (%d bytes).", (int)c.Size);
        // Position 0 means the box text begins with the expected message, which names the
        // requested size. For example, a directory chunk failure names gcDirectoryChunkSize.
        EXPECT_EQ(0u, recorder.Boxes()[0].text.find(expected)) << recorder.Boxes()[0].text;
        EXPECT_EQ(0, TrackedBlockCount());
        // No partial First.txt is left after a failed buffer allocation.
        EXPECT_FALSE(scratch.Exists("First.txt"));
    }
}

TEST_F(LibraryTest, CloseLibraryDeletesTheDirectoryCopy)
{
    ASSERT_EQ(1, Open(FailureBase().Bytes));
    char copy[MAX_PATH] = "";
    // The copy's path is read from its open handle, since it is only reachable through the reader.
    ASSERT_NE(0u, GetFinalPathNameByHandleA(LibraryReader.DirectoryCopy, copy, sizeof copy, 0));
    EXPECT_EQ(1, CloseLibrary());
    EXPECT_EQ(nullptr, LibraryReader.LibraryFile);
    EXPECT_EQ(nullptr, LibraryReader.DirectoryCopy);
    // Closing removes the directory copy's file, not just its handle.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(copy)) << copy;
}

TEST(InflateBlock, ReportsTheInflatedLengthAndRefusesBadStreams)
{
    std::vector<unsigned char> data = PatternBytes(1048576, 8);
    TestEntry entry;
    entry.Data = data;
    BuiltLibrary library = BuildLibrary({entry});
    const size_t block = library.Entries[0].BlockOffsets[0];
    const unsigned char* stream = &library.Bytes[block + 16];
    const DWORD storedLength = GetU32(library.Bytes, block + TestBlockStoredOffset);
    // The two bytes are a zlib header. InflateBlock is given the stream after the 16-byte block
    // header.
    ASSERT_EQ(0x78, stream[0]);
    ASSERT_EQ(0xDA, stream[1]);

    std::vector<unsigned char> output(gcLibraryBlockSize);
    DWORD inflated = 0;
    ASSERT_EQ(1, InflateBlock(stream, storedLength, output.data(), &inflated));
    // A full block reports gcLibraryBlockSize inflated bytes through the output argument.
    EXPECT_EQ((DWORD)gcLibraryBlockSize, inflated);
    EXPECT_TRUE(output == data);

    // A stream one byte short fails. So does an empty stream, in a call that also passes no length
    // pointer.
    EXPECT_EQ(0, InflateBlock(stream, storedLength - 1, output.data(), &inflated));
    EXPECT_EQ(0, InflateBlock(stream, 0, output.data(), nullptr));
}
