/*
 * Tests extraction of a compressed file library into a folder. The bytes' MD5 digest is compared
 * first, and only then are entries expanded. Each entry is reported through the PayloadProgress
 * hooks that the fixture points at RecordStatus and RecordProgress. Libraries from BuildLibrary,
 * sometimes with one field rewritten through the offsets it records, show which message the reader
 * raises, that a failed digest writes nothing, and where progress stops. Other tests cover the MD5
 * routine, the program's own payload and digest resources, a digest started early, and functions
 * that total expanded lengths or find the longest name by walking headers. TearDown requires every
 * path to leave the library file closed and no block tracked.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "archive/compressed_library.h"
#include "archive/payload.h"
#include "archive_files.h"
#include "foundation/general.h"
#include "foundation/run_log.h"
#include "install/copy_progress.h"
#include "library_builder.h"
#include "shell/program_state.h"
#include "support/message_recorder.h"
#include "support/scratch_folder.h"

// The single message expected for any digest or resource failure, whatever its cause.
static const std::string Corrupt =
    "This program appears to be corrupted and will now exit.\n\nPlease re-download and try again.";

// Resources of this test program (archive_test_resources.rc): the payload,
// its digest, a digest of other bytes and one cut to 8 bytes.
enum { WrongDigestResource = 133, ShortDigestResource = 134, MissingResource = 999 };

// What extraction reported to the copy phase, in order.
static std::vector<std::string> Statuses;
// CopyProgress.ProgressDone at each progress callback, so tests can check the running total entry
// by entry.
static std::vector<int> ProgressSeen;

static void RecordStatus(const char* text)
{
    Statuses.push_back(text);
}

static int RecordProgress()
{
    ProgressSeen.push_back(CopyProgress.ProgressDone);
    return 1;
}

class Payload : public ::testing::Test {
protected:
    Payload() : scratch("payload") {}

    void SetUp() override
    {
        ResetGeneralState();
        ResetProgramState();
        SelectProgramCaption();
        // A made-up handle, only compared with the owner of a recorded message box.
        WizardState.MainWindow = (HWND)(LONG_PTR)0x1234;
        ResetCopyProgress();
        // Every extraction in these tests reports into the two vectors, emptied here before each
        // test.
        PayloadProgress.SetStatusLabel = RecordStatus;
        PayloadProgress.UpdateProgress = RecordProgress;
        Statuses.clear();
        ProgressSeen.clear();
    }

    void TearDown() override
    {
        ResetCopyProgress();
        // Failure paths count too: however extraction ended, the library file must be closed and
        // no block tracked.
        EXPECT_EQ(nullptr, LibraryReader.LibraryFile);
        EXPECT_EQ(0, TrackedBlockCount());
    }

    std::string Folder() const { return scratch.Path() + "\\"; }

    // Hashes the very bytes passed on, so the digest check passes and any later failure comes from
    // the library reader.
    int ExtractBytes(const std::vector<unsigned char>& bytes)
    {
        unsigned char digest[16];
        EXPECT_EQ(1, ComputeMd5Digest(bytes.data(), (DWORD)bytes.size(), digest));
        return ExtractPayloadBytes(bytes.data(), (DWORD)bytes.size(), digest, Folder().c_str());
    }

    void ExpectOnlyTheCorruptMessage()
    {
        // An ASSERT here leaves only this helper, not the calling test.
        ASSERT_EQ(1u, recorder.Boxes().size());
        const RecordedBox& box = recorder.Boxes()[0];
        EXPECT_EQ(Corrupt, box.text);
        EXPECT_EQ("Lumivane Setup v1.5", box.caption);
        EXPECT_EQ(WizardState.MainWindow, box.owner);
        EXPECT_EQ((UINT)MB_ICONERROR, box.style);
    }

    // Nothing at all was written into the folder.
    bool FolderIsEmpty() const
    {
        WIN32_FIND_DATAA found;
        // Counts names other than "." and ".."; a folder that cannot be listed counts as empty.
        HANDLE search = FindFirstFileA((scratch.Path() + "\\*").c_str(), &found);
        int names = 0;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
                    names++;
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        return names == 0;
    }

    ScratchFolder scratch;
    MessageRecorder recorder;
};

static std::string Hex(const unsigned char* bytes, int count)
{
    std::string text;
    char two[3];
    for (int i = 0; i < count; i++) {
        // Two lowercase hex digits per byte; two holds them plus the terminator.
        wsprintfA(two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

TEST(Md5, MatchesTheReferenceVectors)
{
    struct Vector {
        const char* Text;
        const char* Digest;
    };
    const Vector vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.Text);
        unsigned char digest[16];
        ASSERT_EQ(1, ComputeMd5Digest(v.Text, (DWORD)strlen(v.Text), digest));
        EXPECT_EQ(v.Digest, Hex(digest, 16));
    }

    // Long inputs go to the provider in slices of 8 MiB: one slice exactly,
    // one byte more, and several with a short last one.
    const struct {
        DWORD Length;
        const char* Digest;
    } runsOfA[] = {
        {8 * 1048576, "a1b8519c990697ddb77acc121efeb403"},
        {8 * 1048576 + 1, "2909feb63a37b0e95fe5cfb7f274f7b1"},
        {17 * 1048576 + 5, "3da551956ebd71f0ec294298a2933f15"},
    };
    // The first run fills exactly one slice, the second leaves one byte for a second slice, the
    // third gives two full slices and 5 bytes.
    for (const auto& run : runsOfA) {
        SCOPED_TRACE(run.Length);
        const std::string text(run.Length, 'a');
        unsigned char digest[16];
        ASSERT_EQ(1, ComputeMd5Digest(text.data(), run.Length, digest));
        EXPECT_EQ(run.Digest, Hex(digest, 16));
    }
}

static std::vector<TestEntry> InstallEntries()
{
    // The first entry, 1200000 bytes, spans two blocks of 1048576 and 151424; the last stays empty
    // and has no block.
    std::vector<TestEntry> entries(4);
    entries[0].Name = "Lumivane Viewer.exe";
    entries[0].Data = PatternBytes(1200000, 11);
    entries[1].Name = "Help\\Lumivane.chm";
    entries[1].Data = PatternBytes(30000, 12);
    entries[2].Name = "UnInstall\\Manifest.txt";
    entries[2].Data = TextBytes("twenty-five bytes exactly");
    entries[3].Name = "Data Root\\Empty.dat";
    return entries;
}

TEST_F(Payload, ExtractsEveryEntryReportingEachOne)
{
    const std::vector<TestEntry> entries = InstallEntries();
    BuiltLibrary library = BuildLibrary(entries);
    ASSERT_EQ(1, ExtractBytes(library.Bytes));

    std::vector<std::string> statuses;
    std::vector<int> progress;
    // Progress starts after the 16-byte header and grows by each entry's stored length plus its
    // 288-byte record, so after the last entry it equals the library size.
    int done = 16;
    for (size_t i = 0; i < entries.size(); i++) {
        statuses.push_back("Copying " + entries[i].Name);
        done += (int)GetU32(library.Bytes, library.Entries[i].RecordOffset + TestStoredOffset) + 288;
        progress.push_back(done);
        EXPECT_TRUE(ReadWholeFile(scratch.Path(entries[i].Name)) == entries[i].Data) << entries[i].Name;
    }
    EXPECT_EQ(statuses, Statuses);
    EXPECT_EQ(progress, ProgressSeen);
    EXPECT_EQ((int)library.Bytes.size(), CopyProgress.ProgressDone);
    EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(Payload, ProgressAddsToWhatTheCopyPhaseCountedBefore)
{
    // One empty entry adds 16 + 0 + 288 bytes, the whole library, on top of 1000 already counted:
    // 1304.
    CopyProgress.ProgressDone = 1000;
    std::vector<TestEntry> entries(1);
    entries[0].Name = "One.txt";
    BuiltLibrary library = BuildLibrary(entries);
    ASSERT_EQ(1, ExtractBytes(library.Bytes));
    EXPECT_EQ(std::vector<int>{1000 + (int)library.Bytes.size()}, ProgressSeen);
}

TEST_F(Payload, AnyChangedByteFailsTheCheckBeforeAnythingIsWritten)
{
    const BuiltLibrary library = BuildLibrary(InstallEntries());
    unsigned char digest[16];
    ASSERT_EQ(1, ComputeMd5Digest(library.Bytes.data(), (DWORD)library.Bytes.size(), digest));
    struct Case {
        const char* Label;
        size_t Offset;
    };
    // Entry 0 has a second block because it exceeds one block, and + 16 steps over that block's
    // header into its data.
    const Case cases[] = {
        {"header", 0},
        {"entry count", 8},
        {"block header", library.Entries[1].BlockOffsets[0] + TestBlockExpandedOffset},
        {"block data", library.Entries[0].BlockOffsets[1] + 16 + 1000},
        {"directory name", library.Entries[2].RecordOffset + TestNameOffset + 3},
        {"last byte", library.Bytes.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        recorder.Clear();
        std::vector<unsigned char> damaged = library.Bytes;
        // One flipped bit must fail the digest before extraction, so no file, status or progress
        // appears.
        damaged[c.Offset] ^= 0x01;
        EXPECT_EQ(0, ExtractPayloadBytes(damaged.data(), (DWORD)damaged.size(), digest, Folder().c_str()));
        ExpectOnlyTheCorruptMessage();
        EXPECT_TRUE(FolderIsEmpty());
        EXPECT_TRUE(Statuses.empty());
        EXPECT_EQ(0, CopyProgress.ProgressDone);
    }
    recorder.Clear();
    // A null expected digest is refused like a wrong one.
    EXPECT_EQ(0, ExtractPayloadBytes(library.Bytes.data(), (DWORD)library.Bytes.size(), nullptr,
                                     Folder().c_str()));
    ExpectOnlyTheCorruptMessage();
}

TEST_F(Payload, RepairKeepsExistingFilesInThePreservedDataFolders)
{
    const char* const names[] = {
        "Data Root\\Gallery Configurations\\Mine.cfg",        // kept
        "DATA ROOT\\gallery templates\\Mine.tpl",             // kept
        "Data Root\\System\\Lighting\\Static Lighting\\Lamp.lit",  // missing: written
        "Data Root\\System\\Lighting\\Dynamic\\Lamp.lit",     // replaced
        "Data Root\\Gallery Templates.txt",                   // replaced
        "Lumivane Viewer.exe",                                // replaced
    };
    std::vector<TestEntry> entries;
    for (const char* name : names) {
        TestEntry entry;
        entry.Name = name;
        entry.Data = TextBytes(std::string("new ") + name);
        entries.push_back(entry);
        // Every entry but the third gets a file beforehand, so the third is the missing one.
        if (entries.size() != 3)
            scratch.MakeFile(name, "the user's own");
    }
    BuiltLibrary library = BuildLibrary(entries);
    ASSERT_EQ(1, OpenRunLog(scratch.Path("setup.log").c_str()));
    ASSERT_EQ(1, ExtractBytes(library.Bytes));
    CloseRunLog();

    // The log tells a kept file from a written one.
    const std::string log = scratch.ReadText("setup.log");
    // 14 bytes is the length of "the user's own".
    EXPECT_NE(std::string::npos, log.find("Kept file " + Folder() + names[0] + " (14 bytes)")) << log;
    EXPECT_NE(std::string::npos, log.find("Installed file " + Folder() + names[2] + " (")) << log;
    EXPECT_EQ(std::string::npos, log.find("Installed file " + Folder() + names[1])) << log;
    // The second name differs from its folder only in case and is still kept; the fifth is a file
    // beside a preserved folder, not inside it, and is replaced.
    EXPECT_EQ("the user's own", scratch.ReadText(names[0]));
    EXPECT_EQ("the user's own", scratch.ReadText(names[1]));
    for (int i = 2; i < 6; i++)
        EXPECT_EQ(std::string("new ") + names[i], scratch.ReadText(names[i]));
    // Kept entries count like written ones.
    EXPECT_EQ(6u, ProgressSeen.size());
    EXPECT_EQ((int)library.Bytes.size(), CopyProgress.ProgressDone);
}

TEST_F(Payload, StopsAtTheFirstEntryThatFails)
{
    std::vector<TestEntry> entries = InstallEntries();
    BuiltLibrary library = BuildLibrary(entries);
    // Method 7 is unknown to the reader: entry 0 is written, entry 1 gets its status line and
    // fails, entry 2 never starts.
    PutU32(library.Bytes, library.Entries[1].BlockOffsets[0] + TestBlockMethodOffset, 7);
    ASSERT_EQ(0, ExtractBytes(library.Bytes));

    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ("Unknown compression method use in the compressed file library.", recorder.Boxes()[0].text);
    EXPECT_EQ((std::vector<std::string>{"Copying Lumivane Viewer.exe", "Copying Help\\Lumivane.chm"}),
              Statuses);
    // Progress covers only the first entry: header, its stored length and its record.
    const int first = 16 + (int)GetU32(library.Bytes, library.Entries[0].RecordOffset + TestStoredOffset) + 288;
    EXPECT_EQ(std::vector<int>{first}, ProgressSeen);
    EXPECT_EQ(first, CopyProgress.ProgressDone);
    EXPECT_TRUE(scratch.Exists(entries[0].Name));
    EXPECT_FALSE(scratch.Exists(entries[2].Name));
}

TEST_F(Payload, FailedOpenIsReportedByTheReaderOnly)
{
    std::vector<TestEntry> entries(1);
    entries[0].Name = "One.txt";
    BuiltLibrary library = BuildLibrary(entries);
    // The digest is taken over the changed bytes and passes, so the reader's version message is
    // the only one.
    PutU32(library.Bytes, 4, 2);
    EXPECT_EQ(0, ExtractBytes(library.Bytes));
    EXPECT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ("Unknown compressed file library version.", recorder.Boxes()[0].text);
    EXPECT_TRUE(Statuses.empty());
    EXPECT_EQ(0, CopyProgress.ProgressDone);
}

TEST_F(Payload, StatusLineNeverRunsPastAnUnterminatedName)
{
    std::vector<TestEntry> entries(1);
    entries[0].Name = "One.txt";
    BuiltLibrary library = BuildLibrary(entries);
    // Fills all 260 name bytes up to TestStoredOffset with no terminator; the status line holds
    // 259 of them, and then the reader rejects the name.
    memset(&library.Bytes[library.Entries[0].RecordOffset + TestNameOffset], 'x', 260);
    EXPECT_EQ(0, ExtractBytes(library.Bytes));
    ASSERT_EQ(1u, Statuses.size());
    EXPECT_EQ("Copying " + std::string(259, 'x'), Statuses[0]);
    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ("Bad filename found in the compressed file library.", recorder.Boxes()[0].text);
}

// The payload of this test program: its size from the well-formed layout.
static DWORD EmbeddedLayoutSize()
{
    // In the version-1 layout the directory comes last, so its end, from the count at 8 and
    // position at 12, is the library size.
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(gcPayloadResource), "BINARY");
    const unsigned char* bytes = (const unsigned char*)LockResource(LoadResource(nullptr, found));
    if (!bytes)
        return 0;
    DWORD count, position;
    memcpy(&count, bytes + 8, 4);
    memcpy(&position, bytes + 12, 4);
    return position + count * gcDirectoryRecordSize;
}

TEST(PayloadResources, SizesAndDigestsOfTheProgramsOwnResources)
{
    const DWORD payloadSize = GetBinaryResourceSize(gcPayloadResource);
    EXPECT_NE(0u, payloadSize);
    // The resource must hold the library and nothing after its directory.
    EXPECT_EQ(EmbeddedLayoutSize(), payloadSize);
    EXPECT_EQ(16u, GetBinaryResourceSize(gcPayloadDigestResource));
    EXPECT_EQ(8u, GetBinaryResourceSize(ShortDigestResource));
    // A missing resource reports size 0.
    EXPECT_EQ(0u, GetBinaryResourceSize(MissingResource));

    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(gcPayloadResource), "BINARY");
    const void* payload = LockResource(LoadResource(nullptr, found));
    ASSERT_NE(nullptr, payload);
    struct Case {
        int DigestId;
        int Matches;
    };
    const Case cases[] = {
        {gcPayloadDigestResource, 1},
        {WrongDigestResource, 0},
        {ShortDigestResource, 0},
        {MissingResource, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DigestId);
        // Only the real 16-byte digest matches; 8 bytes, other bytes or a missing resource all
        // fail.
        EXPECT_EQ(c.Matches, VerifyPayloadDigest(payload, payloadSize, c.DigestId));
    }
}

TEST_F(Payload, ExtractsThePayloadResourceIntoTheInstallFolder)
{
    lstrcpyA(WizardState.InstallFolder, Folder().c_str());
    ASSERT_EQ(1, ExtractPayload(gcPayloadResource, gcPayloadDigestResource));
    // EmbeddedPayloadEntries is also what the generator built into the resource, so each file must
    // equal its entry's Data.
    for (const TestEntry& entry : EmbeddedPayloadEntries()) {
        bool exists = false;
        EXPECT_TRUE(ReadWholeFile(scratch.Path(entry.Name), &exists) == entry.Data) << entry.Name;
        // exists tells the empty third entry's file from no file.
        EXPECT_TRUE(exists) << entry.Name;
    }
    EXPECT_EQ((int)GetBinaryResourceSize(gcPayloadResource), CopyProgress.ProgressDone);
    EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(Payload, AnEarlyDigestServesOnlyTheBytesItCovered)
{
    DWORD size = GetBinaryResourceSize(gcPayloadResource);
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(gcPayloadResource), "BINARY");
    ASSERT_TRUE(found);
    const unsigned char* payload = (const unsigned char*)LockResource(LoadResource(nullptr, found));
    unsigned char digest[16];
    ASSERT_EQ(1, ComputeMd5Digest(payload, size, digest));
    const std::vector<unsigned char> copy(payload, payload + size);
    std::vector<unsigned char> damaged = copy;
    // Flips one bit in the middle, keeping the length.
    damaged[size / 2] ^= 0x01;

    // Each check runs after the payload's digest was started early.
    const struct {
        const char* label;
        const unsigned char* bytes;
        const unsigned char* expected;
        int extracted;
    } cases[] = {
        {"the payload itself", payload, digest, 1},
        {"a copy elsewhere in memory", copy.data(), digest, 1},
        {"a damaged copy of the same length", damaged.data(), digest, 0},
    };
    // With an early digest running, the outcome still follows the bytes passed in: an intact copy
    // elsewhere passes, a damaged one of equal length fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        recorder.Clear();
        ASSERT_EQ(1, StartPayloadDigest(gcPayloadResource));
        EXPECT_EQ(c.extracted, ExtractPayloadBytes(c.bytes, size, c.expected, Folder().c_str()));
        if (!c.extracted)
            ExpectOnlyTheCorruptMessage();
        else
            EXPECT_TRUE(recorder.Boxes().empty());
    }

    // Abandoned, it serves nothing: the check computes its own.
    recorder.Clear();
    ASSERT_EQ(1, StartPayloadDigest(gcPayloadResource));
    AbandonEarlyDigest();
    // After AbandonEarlyDigest the intact payload still extracts.
    EXPECT_EQ(1, ExtractPayloadBytes(payload, size, digest, Folder().c_str()));
    EXPECT_TRUE(recorder.Boxes().empty());

    // Against another digest the early one fails the check as a late one would.
    recorder.Clear();
    lstrcpyA(WizardState.InstallFolder, Folder().c_str());
    ASSERT_EQ(1, StartPayloadDigest(gcPayloadResource));
    EXPECT_EQ(0, ExtractPayload(gcPayloadResource, WrongDigestResource));
    ExpectOnlyTheCorruptMessage();
    // Starting an early digest of a missing resource returns 0.
    EXPECT_EQ(0, StartPayloadDigest(MissingResource));
}

TEST_F(Payload, ResourceProblemsCountAsACorruptProgram)
{
    lstrcpyA(WizardState.InstallFolder, Folder().c_str());
    struct Case {
        int PayloadId;
        int DigestId;
    };
    const Case cases[] = {
        {gcPayloadResource, WrongDigestResource},
        {gcPayloadResource, ShortDigestResource},
        {gcPayloadResource, MissingResource},
        {MissingResource, gcPayloadDigestResource},
    };
    // A wrong, short or missing digest, or a missing payload, must show the corrupt message and
    // write nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.PayloadId << " " << c.DigestId);
        recorder.Clear();
        EXPECT_EQ(0, ExtractPayload(c.PayloadId, c.DigestId));
        ExpectOnlyTheCorruptMessage();
        EXPECT_TRUE(FolderIsEmpty());
    }
}

// ---------------------------------------------------------------------------
// The size of an installation, read from the directory and block headers

static std::vector<unsigned char> EntryData(size_t count)
{
    // Seeded with the count, so entries of different sizes get different bytes.
    return PatternBytes(count, (uint32_t)count);
}

TEST_F(Payload, MeasuresWhatEveryEntryExpandsTo)
{
    struct Case {
        const char* name;
        std::vector<TestEntry> entries;
        uint32_t version;
        unsigned long long total;
    };
    std::vector<TestEntry> mixed(4);
    mixed[0].Name = "Packed.txt";
    mixed[0].Data = EntryData(5000);
    mixed[1].Name = "Stored.bin";
    mixed[1].Data = TextBytes("twenty-five bytes exactly");
    mixed[1].Method = ForceStored;
    mixed[2].Name = "Empty.txt";
    mixed[3].Name = "Sub\\Three blocks.dat";
    mixed[3].Data = EntryData(2 * TestBlockSize + 7);
    mixed[3].Method = ForceStored;   // the blocks' count matters here, not their method
    std::vector<TestEntry> single(1);
    single[0].Name = "Only.dat";
    single[0].Data = EntryData(TestBlockSize + 1);
    single[0].Method = ForceStored;
    // Totals are expanded sizes: 5000 + 25 + 0 + 2097159, then 0, then 1048577 for the version-3
    // library with two blocks after its record.
    const Case cases[] = {
        {"several entries and blocks", mixed, 1, 5000 + 25 + 0 + 2 * TestBlockSize + 7},
        {"no entries", {}, 1, 0},
        {"one entry after the header", single, 3, TestBlockSize + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltLibrary library = BuildLibrary(c.entries, c.version);
        // 12345 shows that success overwrites the total, even with no entries.
        unsigned long long total = 12345;
        EXPECT_EQ(1, MeasurePayloadBytes(library.Bytes.data(), (DWORD)library.Bytes.size(), &total));
        EXPECT_EQ(c.total, total);
    }
    EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(Payload, MeasuresTheProgramsOwnPayload)
{
    unsigned long long total = 0;
    EXPECT_EQ(1, MeasurePayload(gcPayloadResource, &total));
    unsigned long long expected = 0;
    // The embedded payload holds 40000 + 25 + 0 bytes.
    for (const TestEntry& entry : EmbeddedPayloadEntries())
        expected += entry.Data.size();
    EXPECT_EQ(expected, total);
    total = 777;
    // A failed measure leaves total at 777.
    EXPECT_EQ(0, MeasurePayload(MissingResource, &total));
    EXPECT_EQ(777u, total);
    EXPECT_TRUE(recorder.Boxes().empty());
}

// A damaged header is reported once by the reader, and the total is left
// as it was.
TEST_F(Payload, MeasuringADamagedLibraryShowsTheReadersMessage)
{
    struct Case {
        const char* name;
        void (*damage)(BuiltLibrary&);
        const char* message;
    };
    // A block count of 4 for a three-block entry makes the reader take the directory's start as a
    // fourth block header, so its marker fails.
    const Case cases[] = {
        {"bad marker in the third block",
         [](BuiltLibrary& l) { PutU32(l.Bytes, l.Entries[1].BlockOffsets[2], 0x33333334); },
         "Bad compressed block ID found in the compressed file library."},
        {"block expanding past a block's size",
         [](BuiltLibrary& l) { PutU32(l.Bytes, l.Entries[1].BlockOffsets[0] + TestBlockExpandedOffset, TestBlockSize + 1); },
         "Bad compressed block size found in the compressed file library."},
        {"more blocks than the entry holds: the directory follows",
         [](BuiltLibrary& l) { PutU32(l.Bytes, l.Entries[1].RecordOffset + TestBlockCountOffset, 4); },
         "Bad compressed block ID found in the compressed file library."},
        {"data beyond the end",
         [](BuiltLibrary& l) {
             // Points the first entry's data one byte past the end.
             PutU32(l.Bytes, l.Entries[0].RecordOffset + TestDataPositionOffset, (uint32_t)l.Bytes.size() + 1);
         },
         "Unexpected end found in the compressed file library."},
        {"unknown version", [](BuiltLibrary& l) { PutU32(l.Bytes, 4, 2); },
         "Unknown compressed file library version."},
    };
    std::vector<TestEntry> entries(2);
    entries[0].Name = "First.txt";
    entries[0].Data = EntryData(300);
    entries[1].Name = "Big.dat";
    // Stored in three blocks of 1048576, 1048576 and 10, which gives BlockOffsets[2].
    entries[1].Data = EntryData(2 * TestBlockSize + 10);
    entries[1].Method = ForceStored;
    // Built once and copied per case, so each damage starts from an intact library.
    const BuiltLibrary intact = BuildLibrary(entries);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        BuiltLibrary library = intact;
        c.damage(library);
        unsigned long long total = 777;
        EXPECT_EQ(0, MeasurePayloadBytes(library.Bytes.data(), (DWORD)library.Bytes.size(), &total));
        EXPECT_EQ(777u, total);
        ASSERT_EQ(1u, recorder.Boxes().size());
        EXPECT_EQ(c.message, recorder.Boxes()[0].text);
        EXPECT_EQ(nullptr, LibraryReader.LibraryFile);
    }
}

TEST(ExpandedLength, ClusterRounding)
{
    struct Case {
        unsigned long long length;
        DWORD cluster;
        unsigned long long rounded;
    } cases[] = {
        {0, 4096, 0},          {1, 4096, 4096},       {4095, 4096, 4096}, {4096, 4096, 4096},
        {4097, 4096, 8192},    {1000, 512, 1024},     {1000, 0, 1000},    {1000, 1, 1000},
        {0x100000001ull, 65536, 0x100010000ull},
    };
    // Rounds up to a multiple of cluster: 4097 with 4096 gives 8192; 0 stays 0; clusters 0 and 1
    // leave length alone; 0x100000001 needs 64 bits.
    for (const Case& c : cases)
        EXPECT_EQ(c.rounded, ClusterRoundedLength(c.length, c.cluster)) << c.length << " / " << c.cluster;
}

// The lengths come from the block headers, so an entry that compresses to
// almost nothing still counts in full.
TEST(ExpandedLength, SumsEveryEntryRoundedToTheDriveClusters)
{
    std::vector<TestEntry> entries(5);
    entries[0].Name = "Empty.txt";
    entries[1].Name = "One.txt";
    entries[1].Data = TextBytes("1");
    entries[2].Name = "Data\\Cluster.bin";
    entries[2].Data = PatternBytes(4096, 3);
    entries[3].Name = "Data\\ClusterAndOne.bin";
    entries[3].Data = PatternBytes(4097, 4);
    entries[4].Name = "Data\\Zeros.bin";
    // Blocks of 1048576, 1048576 and 402848 that zlib shrinks, hence the size assertion.
    entries[4].Data.assign(2500000, 0);  // three blocks of a few kilobytes stored
    BuiltLibrary library = BuildLibrary(entries);
    ASSERT_LT(library.Bytes.size(), 100000u);

    struct Case {
        DWORD cluster;
        unsigned long long total;
    } cases[] = {
        {1, 0 + 1 + 4096 + 4097 + 2500000},
        {4096, 0 + 4096 + 4096 + 8192 + 611 * 4096},
        {65536, 0 + 65536 + 65536 + 65536 + 39 * 65536},
    };
    // With 4096 clusters 2500000 bytes need 611, since 610 * 4096 = 2498560 falls short; with
    // 65536, 39. The empty entry adds 0, the one-byte entry a full cluster.
    for (const Case& c : cases) {
        unsigned long long total = 0;
        EXPECT_EQ(1, SumExpandedLengths(library.Bytes.data(), (DWORD)library.Bytes.size(), c.cluster, &total));
        EXPECT_EQ(c.total, total) << c.cluster;
    }

    // The 4097-byte entry alone in version 3: two 4096-byte clusters.
    BuiltLibrary single = BuildLibrary({entries[3]}, 3);
    unsigned long long total = 0;
    EXPECT_EQ(1, SumExpandedLengths(single.Bytes.data(), (DWORD)single.Bytes.size(), 4096, &total));
    EXPECT_EQ(8192u, total);
}

TEST(LongestName, TheLongestEntryNameIsFoundWithItsLength)
{
    std::vector<TestEntry> entries(3);
    entries[0].Name = "a.txt";
    entries[1].Name = "Data Root\\System\\Overlays\\Icon.ico";
    entries[2].Name = "Data Root\\Short.txt";
    const BuiltLibrary library = BuildLibrary(entries);
    DWORD length = 0;
    char name[MAX_PATH] = "";
    EXPECT_EQ(1, LongestEntryName(library.Bytes.data(), (DWORD)library.Bytes.size(), &length, name));
    EXPECT_EQ(strlen(entries[1].Name.c_str()), length);
    EXPECT_STREQ(entries[1].Name.c_str(), name);

    // A name field that fills its 260 bytes without a terminator counts whole
    // and comes back cut to MAX_PATH - 1.
    std::vector<unsigned char> bytes = library.Bytes;
    // Fills the first record's whole name field with 'x'.
    memset(bytes.data() + library.Entries[0].RecordOffset + TestNameOffset, 'x', 260);
    EXPECT_EQ(1, LongestEntryName(bytes.data(), (DWORD)bytes.size(), &length, name));
    EXPECT_EQ(260u, length);
    EXPECT_EQ((size_t)MAX_PATH - 1, strlen(name));

    const BuiltLibrary single = BuildLibrary({entries[2]}, 3);
    // name may be null when only the length is wanted.
    EXPECT_EQ(1, LongestEntryName(single.Bytes.data(), (DWORD)single.Bytes.size(), &length, nullptr));
    EXPECT_EQ(strlen(entries[2].Name.c_str()), length);

    // A directory beyond the bytes, or no library at all.
    PutU32(bytes, 12, (uint32_t)bytes.size());
    EXPECT_EQ(0, LongestEntryName(bytes.data(), (DWORD)bytes.size(), &length, name));
    EXPECT_EQ(0, LongestEntryName(nullptr, 0, &length, name));
}

// The free-space check runs before the digest check: any library, however
// damaged, is walked within its bytes or refused.
TEST(ExpandedLength, ALibraryThatCannotBeWalkedIsRefused)
{
    std::vector<TestEntry> entries(2);
    entries[0].Name = "a.txt";
    // Blocks of 1048576, 1048576 and 2848.
    entries[0].Data = PatternBytes(2100000, 5);  // three blocks
    entries[1].Name = "b.txt";
    entries[1].Data = TextBytes("bee");
    const BuiltLibrary good = BuildLibrary(entries);
    const size_t secondBlock = good.Entries[0].BlockOffsets[1];
    const size_t firstRecord = good.Entries[0].RecordOffset;

    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        size_t cutTo;  // 0: keep every byte
    } cases[] = {
        {"unknown version", 4, 2, 0},
        {"directory beyond the end", 12, (uint32_t)good.Bytes.size(), 0},
        {"entry count beyond the directory", 8, 3, 0},
        {"huge entry count", 8, 0xFFFFFFFF, 0},
        {"block marker damaged", secondBlock, 0x12345678, 0},
        {"data position beyond the end", firstRecord + TestDataPositionOffset, 0xFFFFFFF0, 0},
        {"block count running past the end", firstRecord + TestBlockCountOffset, 0x7FFFFFFF, 0},
        {"header cut", 0, 0, 10},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = good.Bytes;
        // A cut to 10 bytes leaves less than the 16-byte header; the other cases each rewrite one
        // word, such as a count of 3 needing a third record past the end, or 0xFFFFFFFF, which
        // times 288 exceeds 32 bits.
        if (c.cutTo)
            bytes.resize(c.cutTo);
        else
            PutU32(bytes, c.offset, c.value);
        unsigned long long total = 12345;
        EXPECT_EQ(0, SumExpandedLengths(bytes.data(), (DWORD)bytes.size(), 4096, &total)) << c.name;
        // Refusal leaves total at 12345.
        EXPECT_EQ(12345u, total) << c.name;
    }
    // Null bytes with a null total are refused as well.
    EXPECT_EQ(0, SumExpandedLengths(nullptr, 0, 4096, nullptr));
}
