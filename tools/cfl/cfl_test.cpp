// Tests of the library builder against the byte format the setup program
// reads. The library is parsed here independently of the tool's own reader,
// so a mistake shared by the writer and the reader still shows.
#include "cfl.h"
#include "names.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 2024-03-01 12:00:00 UTC with a fraction FILETIME can hold exactly.
constexpr time_t kSeconds = 1709294400;
// This is a multiple of 100 ns, so the 1234567 ticks of 100 ns that FILETIME holds give back
// exactly this fraction on extraction.
constexpr long kNanoseconds = 123456700;
// FILETIME counts 100 ns ticks since 1601. Adding the 11644473600 seconds between 1601 and 1970 to
// kSeconds and scaling by 10^7 gives the whole seconds, and kNanoseconds / 100 = 1234567 ticks
// gives the fraction.
constexpr uint64_t kFileTime = (1709294400ull + 11644473600ull) * 10000000ull + 1234567;

// A little-endian read of four bytes. The top byte is widened to uint32_t before the shift because
// an unsigned char promotes to int, and a byte of 0x80 or more shifted by 24 would not fit an int.
uint32_t Get32(const std::string& bytes, size_t at) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes value low byte first, matching Get32.
void Put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Bytes zlib cannot shorten.
std::string Noise(size_t size, uint64_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // A 64-bit linear congruential step of which only the top byte is kept. A seed always
        // yields the same bytes, so a test can rebuild a file's contents by calling Noise again
        // with the same seed.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        c = static_cast<char>(seed >> 56);
    }
    return bytes;
}

std::string Text(size_t size) {
    static const char kWords[] = "light lens gallery template shadow mesh colour ";
    std::string text;
    // sizeof kWords counts the terminating NUL, so 1 is taken off. resize cuts the text to size,
    // so Text(25) ends in the middle of a word.
    for (size_t i = 0; text.size() < size; ++i) text += kWords[i % (sizeof kWords - 1)];
    text.resize(size);
    return text;
}

// Fields in BlockHeader order at offsets 0, 4, 8 and 12: marker, stored length, expanded length,
// method.
struct ParsedBlock {
    uint32_t marker, stored, expanded, method;
    std::string data;
};

// A 288-byte directory record: the marker at 0, the 260-byte name field at 4, the stored length at
// 264, reserved at 268, the block count at 272, the data position at 276, and the 64-bit time as
// two halves at 280 and 284.
struct ParsedEntry {
    std::string name, nameField;
    uint32_t marker, stored, reserved, blockCount, position;
    uint64_t time;
    std::vector<ParsedBlock> blocks;
    std::string contents;  // the blocks expanded
};

// The 16-byte header (magic, version, entry count, directory position), then the records parsed so
// far.
struct ParsedLibrary {
    uint32_t magic, version, count, directoryPosition;
    std::vector<ParsedEntry> entries;
};

// Reads the library by the format alone and checks that it is well formed.
ParsedLibrary Parse(const std::string& bytes) {
    ParsedLibrary library{};
    // Too short for a header: one failure and an empty library, so callers see no entries rather
    // than reading past the end.
    if (bytes.size() < 16) {
        ADD_FAILURE() << "shorter than a header";
        return library;
    }
    library.magic = Get32(bytes, 0);
    library.version = Get32(bytes, 4);
    library.count = Get32(bytes, 8);
    library.directoryPosition = Get32(bytes, 12);
    // The directory comes last and nothing follows it; the 288ull keeps count × 288 in 64 bits.
    EXPECT_EQ(bytes.size(), library.directoryPosition + library.count * 288ull);
    // Where the next entry's data should begin: right after the header for the first entry, then
    // just past the previous entry's stored bytes. This checks that the data is contiguous and in
    // directory order.
    uint64_t expectedPosition = 16;
    // Records that would run past the end of the file are not read, so a wrong count fails the
    // size check above without reading outside the bytes.
    for (uint32_t i = 0; i < library.count && library.directoryPosition + (i + 1) * 288ull <= bytes.size(); ++i) {
        size_t at = library.directoryPosition + i * 288;
        ParsedEntry entry{};
        entry.marker = Get32(bytes, at);
        entry.nameField = bytes.substr(at + 4, 260);
        // The name runs to the first NUL; the whole field is kept in nameField so that a test can
        // check the padding.
        entry.name = entry.nameField.substr(0, entry.nameField.find('\0'));
        entry.stored = Get32(bytes, at + 264);
        entry.reserved = Get32(bytes, at + 268);
        entry.blockCount = Get32(bytes, at + 272);
        entry.position = Get32(bytes, at + 276);
        // The low half comes first.
        entry.time = Get32(bytes, at + 280) | static_cast<uint64_t>(Get32(bytes, at + 284)) << 32;
        EXPECT_EQ(entry.position, expectedPosition) << entry.name;
        expectedPosition = entry.position + static_cast<uint64_t>(entry.stored);
        size_t block = entry.position;
        // Blocks are followed only while a whole 16-byte header still fits.
        for (uint32_t b = 0; b < entry.blockCount && block + 16 <= bytes.size(); ++b) {
            ParsedBlock parsed{Get32(bytes, block), Get32(bytes, block + 4), Get32(bytes, block + 8),
                               Get32(bytes, block + 12), ""};
            // substr clamps at the end of the file, so a stored length that runs past it gives
            // short data rather than an exception.
            parsed.data = bytes.substr(block + 16, parsed.stored);
            if (parsed.method == 2) {
                // A block expands to at most one block size of 1048576 bytes. uncompress sets
                // length to the bytes it produced, and a stream that does not inflate, or
                // overflows the buffer, gives a result other than Z_OK.
                std::string out(1048576, '\0');
                uLongf length = out.size();
                EXPECT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                                           reinterpret_cast<const Bytef*>(parsed.data.data()), parsed.data.size()));
                entry.contents += out.substr(0, length);
            } else {
                entry.contents += parsed.data;
            }
            // The next block starts after this one's 16-byte header and its stored bytes.
            block += 16 + parsed.stored;
            entry.blocks.push_back(parsed);
        }
        // The blocks must use up exactly the entry's stored length, no more and no less.
        EXPECT_EQ(block, expectedPosition) << entry.name << ": blocks do not fill the stored length";
        library.entries.push_back(entry);
    }
    // The last entry's data must end where the directory begins.
    EXPECT_EQ(library.directoryPosition, expectedPosition);
    return library;
}

// Each test gets its own folder under TMPDIR (or /tmp), with a source folder to pack and an out
// folder for the library and the digest; TearDown removes it all.
class CflTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/cfl_test.XXXXXX";
        // mkdtemp replaces the XXXXXX in place, which it can do through pattern.data() because
        // that buffer is writable since C++17.
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        root_ = pattern;
        fs::create_directories(Source());
        fs::create_directories(Out());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path Source() const { return root_ / "source"; }
    fs::path Out() const { return root_ / "out"; }
    std::string Library() const { return (Out() / "lib.cfl").string(); }
    std::string Digest() const { return (Out() / "lib.md5").string(); }

    // Writes a file below the source folder ('/' separators, UTF-8) with
    // the fixed time.
    void Put(const std::string& name, const std::string& bytes, time_t seconds = kSeconds) {
        // Parent folders are made as needed, so a name may carry any depth of folders.
        fs::path path = Source() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        // The access and modification times both get the fixed seconds and kNanoseconds, so the
        // packed time is known to the tick.
        timespec times[2] = {{seconds, kNanoseconds}, {seconds, kNanoseconds}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    }

    // A file that cannot be opened reads as an empty string.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

    // Packs the source folder; returns the error, empty on success.
    std::string Create(cfl::CreateOptions options = {}) {
        std::string error;
        bool ok = cfl::CreateLibrary(Library(), Source().string(), options, error);
        // Holds CreateLibrary to its contract that error is empty exactly when it succeeds.
        EXPECT_EQ(ok, error.empty()) << error;
        return ok ? std::string() : error;
    }

    ParsedLibrary ParseLibrary() { return Parse(Read(Library())); }

    // A missing entry is a failure on its own; callers still check for nullptr before using the
    // result.
    static const ParsedEntry* Find(const ParsedLibrary& library, const std::string& name) {
        for (const ParsedEntry& entry : library.entries) {
            if (entry.name == name) return &entry;
        }
        ADD_FAILURE() << "no entry " << name;
        return nullptr;
    }

    fs::path root_;
};

// Packs five files plus a manifest: a multi-block incompressible image, a name with characters
// outside ASCII, an empty file, and one a day older. It then extracts them and compares every
// source file's bytes and modification time to the nanosecond.
TEST_F(CflTest, RoundTripRestoresContentsAndTimes) {
    Put("Lumivane Viewer.exe", Text(300000));
    Put("Data Root/Environments/Clouds/Clouds 01.jpg", Noise(2500000, 1));
    Put("Data Root/System/Caf\xC3\xA9 \xE2\x82\xAC.txt", "menu");  // "Café €.txt"
    Put("Data Root/Empty.dat", "");
    Put("Help/Lumivane.chm", Text(25), kSeconds - 86400);
    cfl::CreateOptions options;
    options.manifestName = "UnInstall\\Manifest.txt";
    ASSERT_EQ("", Create(options));

    std::string error;
    fs::path extracted = root_ / "extracted";
    ASSERT_TRUE(cfl::ExtractLibrary(Library(), extracted.string(), error)) << error;
    int files = 0;
    for (const auto& item : fs::recursive_directory_iterator(Source())) {
        if (!item.is_regular_file()) continue;
        ++files;
        fs::path copy = extracted / fs::relative(item.path(), Source());
        EXPECT_EQ(Read(item.path()), Read(copy)) << copy;
        struct stat original, restored;
        ASSERT_EQ(0, stat(item.path().c_str(), &original));
        ASSERT_EQ(0, stat(copy.c_str(), &restored)) << copy;
        EXPECT_EQ(original.st_mtim.tv_sec, restored.st_mtim.tv_sec) << copy;
        EXPECT_EQ(original.st_mtim.tv_nsec, restored.st_mtim.tv_nsec) << copy;
    }
    // Only the five source files are counted; the manifest, which exists only in the library, is
    // checked on its own below.
    EXPECT_EQ(5, files);
    EXPECT_TRUE(fs::is_regular_file(extracted / "UnInstall" / "Manifest.txt"));
}

// Big.bin's 2500000 bytes fill two whole blocks of 1048576 and leave 2500000 − 2 × 1048576 =
// 402848 bytes for a third.
TEST_F(CflTest, LayoutFollowsTheFormat) {
    Put("b.txt", Text(3000));
    Put("Data Root/Big.bin", Text(2500000));
    Put("Data Root/Empty.dat", "");
    Put("\xC3\xA9t\xC3\xA9.txt", "x");  // "été.txt"
    Put("Data Root x.txt", "y");
    ASSERT_EQ("", Create());
    std::string bytes = Read(Library());
    ParsedLibrary library = Parse(bytes);

    EXPECT_EQ(0x11111111u, library.magic);
    EXPECT_EQ(1u, library.version);
    ASSERT_EQ(5u, library.count);
    // Byte order of the code page 1252 names: ' ' < '\', capitals < small letters < 0xE9.
    std::vector<std::string> names;
    for (const ParsedEntry& entry : library.entries) names.push_back(entry.name);
    EXPECT_EQ((std::vector<std::string>{"Data Root x.txt", "Data Root\\Big.bin", "Data Root\\Empty.dat", "b.txt",
                                        "\xE9t\xE9.txt"}),
              names);
    for (const ParsedEntry& entry : library.entries) {
        EXPECT_EQ(0x22222222u, entry.marker);
        // The name field is padded to its full 260 bytes with NULs.
        EXPECT_EQ(std::string(260 - entry.name.size(), '\0'), entry.nameField.substr(entry.name.size()));
        EXPECT_EQ(0u, entry.reserved);
        // Every file got kFileTime from Put, so every record holds it.
        EXPECT_EQ(kFileTime, entry.time) << entry.name;
        for (const ParsedBlock& block : entry.blocks) EXPECT_EQ(0x33333333u, block.marker);
    }

    // Indexes 1 and 2 follow from the sort order checked above.
    const ParsedEntry& big = library.entries[1];
    ASSERT_EQ(3u, big.blockCount);
    EXPECT_EQ(1048576u, big.blocks[0].expanded);
    EXPECT_EQ(1048576u, big.blocks[1].expanded);
    EXPECT_EQ(402848u, big.blocks[2].expanded);
    EXPECT_EQ(Text(2500000), big.contents);

    const ParsedEntry& empty = library.entries[2];
    // An empty file has a record but no blocks and no stored bytes.
    EXPECT_EQ(0u, empty.blockCount);
    EXPECT_EQ(0u, empty.stored);
}

// Each block is compressed on its own and is stored as it is when zlib does not make it shorter,
// so one entry can mix methods.
TEST_F(CflTest, BlocksAreStoredUnlessZlibMakesThemShorter) {
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t method;
    } cases[] = {
        {"tiny.txt", Text(25), 0},           // the zlib wrapper alone outweighs it
        {"one.txt", "x", 0},
        {"noise.jpg", Noise(1048576, 7), 0},
        {"text.txt", Text(1048576), 2},
        {"mixed.bin", Text(1048576) + Noise(1000, 3), 2},  // a full block and a short one
    };
    for (const Case& c : cases) Put(c.name, c.bytes);
    ASSERT_EQ("", Create());
    ParsedLibrary library = ParseLibrary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedEntry* entry = Find(library, c.name);
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(c.bytes, entry->contents);
        const ParsedBlock& first = entry->blocks.at(0);
        // Only the first block's method is checked for each case; mixed.bin's second block, 1000
        // bytes of noise, is checked after the loop.
        EXPECT_EQ(c.method, first.method);
        if (c.method == 0) {
            // A stored block keeps its bytes, so both lengths match.
            EXPECT_EQ(first.expanded, first.stored);
        } else {
            EXPECT_LT(first.stored, first.expanded);
            EXPECT_EQ("\x78\xDA", first.data.substr(0, 2));  // best-level zlib header
        }
    }
    EXPECT_EQ(0u, Find(library, "mixed.bin")->blocks.at(1).method);
}

// Six incompressible images, a text of three blocks and 17 bytes more, a tiny file and a manifest
// give many blocks to share among threads. Runs with 1, 2 and 7 threads must all produce the first
// run's bytes.
TEST_F(CflTest, SameBytesForEveryThreadCount) {
    for (int i = 0; i < 6; ++i) Put("Data Root/Env " + std::to_string(i) + "/image.jpg", Noise(700000, i));
    Put("Data Root/Big.bin", Text(3 * 1048576 + 17));
    Put("a.txt", Text(25));
    std::string reference;
    for (unsigned threads : {1u, 2u, 7u}) {
        cfl::CreateOptions options;
        options.threads = threads;
        options.manifestName = "UnInstall\\Manifest.txt";
        ASSERT_EQ("", Create(options));
        std::string bytes = Read(Library());
        // The first pass sets the reference.
        if (reference.empty()) reference = bytes;
        // Compared as a bool so that a mismatch does not print megabytes of library.
        EXPECT_TRUE(bytes == reference) << threads << " threads gave other bytes";
    }
}

// The manifest's text is rebuilt from the parsed directory: every entry name, the manifest's own
// included, each followed by CRLF, in directory order.
TEST_F(CflTest, ManifestListsEveryEntryInDirectoryOrder) {
    Put("Lumivane Viewer.exe", Text(100));
    Put("UnInstall/Uninstall.exe", Text(100), kSeconds - 10);
    Put("Data Root/Environments/Clouds/Clouds 01.jpg", Noise(100, 2), kSeconds + 3600);
    // Either separator names the same entry.
    for (const char* manifest : {"UnInstall\\Manifest.txt", "UnInstall/Manifest.txt"}) {
        SCOPED_TRACE(manifest);
        cfl::CreateOptions options;
        options.manifestName = manifest;
        ASSERT_EQ("", Create(options));
        ParsedLibrary library = ParseLibrary();
        std::string expected;
        for (const ParsedEntry& entry : library.entries) expected += entry.name + "\r\n";
        // The manifest is found under its backslash name whichever separator it was given with.
        const ParsedEntry* entry = Find(library, "UnInstall\\Manifest.txt");
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(expected, entry->contents);
        // Three files and the manifest.
        EXPECT_EQ(4u, library.count);
        // The newest time among the listed files.
        EXPECT_EQ(kFileTime + 3600ull * 10000000, entry->time);
    }
}

// Every case must fail with its message and leave the out folder empty. digestPath is set, so no
// digest or temporary file may be left either.
TEST_F(CflTest, RefusesBadInputAndLeavesNoOutput) {
    // 200 + 1 + 59 = 260 characters, one over kMaxNameLength.
    const std::string longName = std::string(200, 'a') + "/" + std::string(59, 'b');  // 260 characters
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string manifest;
        std::string message;
    } cases[] = {
        {"a name of 260 characters", [&] { Put(longName, "x"); }, "", "is longer than 259 characters (260)"},
        {"a manifest name of 260 characters", [&] { Put("a.txt", "x"); }, std::string(260, 'm'),
         "is longer than 259"},
        {"a manifest name leaving the folder", [&] { Put("a.txt", "x"); }, "..\\Manifest.txt", "has a '..' component"},
        {"a '..' inside a manifest name", [&] { Put("a.txt", "x"); }, "UnInstall\\..\\..\\x.txt", "has a '..' component"},
        {"a manifest name with a drive", [&] { Put("a.txt", "x"); }, "C:\\Manifest.txt", "has a drive"},
        {"a manifest name from the root", [&] { Put("a.txt", "x"); }, "\\Manifest.txt", "starts with a backslash"},
        {"a manifest name that is a file", [&] { Put("UnInstall/Manifest.txt", "x"); }, "UnInstall\\Manifest.txt",
         "is also a file in the folder"},
        {"a name outside code page 1252", [&] { Put("\xE6\x97\xA5\xE6\x9C\xAC.txt", "x"); }, "",
         "not representable in code page 1252"},
        {"a name that is not UTF-8", [&] { Put("bad\xFF.txt", "x"); }, "", "not representable in code page 1252"},
        {"names differing in case", [&] { Put("Readme.txt", "x"); Put("README.txt", "y"); }, "",
         "differ only in case"},
        {"names differing in the case of an accented letter",
         [&] { Put("Caf\xC3\xA9.txt", "x"); Put("CAF\xC3\x89.txt", "y"); }, "", "differ only in case"},
        {"a file and a folder of one name", [&] { Put("Help", "x"); Put("help/Lumivane.chm", "y"); }, "",
         "is also a folder"},
        {"a character Windows forbids", [&] { Put("a:b.txt", "x"); }, "", "which Windows does not allow"},
        {"a control character", [&] { Put("a\tb.txt", "x"); }, "", "control character"},
        {"a name ending in a dot", [&] { Put("Data./a.txt", "x"); }, "", "ending in a dot or a space"},
        {"a device name", [&] { Put("Data/nul.txt", "x"); }, "", "device name"},
        {"a file of 2 GiB",
         [&] {
             // Put makes the file and sets its time. truncate then extends it to 0x80000000 bytes,
             // exactly kSizeLimit, without writing data, and a file that reaches the limit is
             // refused.
             Put("huge.bin", "");
             ASSERT_EQ(0, truncate((Source() / "huge.bin").c_str(), 0x80000000ll));  // sparse
         },
         "", "is 2 GiB or larger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh source folder for each case, so only this case's files are packed.
        fs::remove_all(Source());
        fs::create_directories(Source());
        c.prepare();
        cfl::CreateOptions options;
        options.manifestName = c.manifest;
        options.digestPath = Digest();
        std::string error = Create(options);
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
        EXPECT_TRUE(fs::is_empty(Out())) << "output left behind";
    }
}

// A release engineer mends every bad name of a folder from one run.
TEST_F(CflTest, EveryProblemOfTheFolderIsReportedInOneRun) {
    // Several bad names and a link lie beside one good file; the error names each of them, and
    // nothing is written.
    Put("a:b.txt", "x");
    Put("Data/nul.txt", "x");
    Put("Data/ok.txt", "x");
    Put("Readme.txt", "x");
    Put("README.txt", "y");
    Put(std::string(200, 'a') + "/" + std::string(59, 'b'), "x");
    // A link out of the folder; with followLinks off, as here, any link is refused.
    fs::create_symlink("/etc", Source() / "etc");
    std::string error = Create();
    for (const char* part : {"'a:b.txt' has the character ':'", "'Data\\nul.txt' has the Windows device name",
                             "is longer than 259 characters (260)", "'etc' is a symbolic link"}) {
        EXPECT_NE(std::string::npos, error.find(part)) << part << " in:\n" << error;
    }
    EXPECT_EQ(3, std::count(error.begin(), error.end(), '\n')) << error;
    EXPECT_TRUE(fs::is_empty(Out()));
}

// Links are refused by name; with followLinks a link to a file of the folder
// is packed as that file, and nothing leads out of the folder.
TEST_F(CflTest, SymbolicLinksAreRefusedOrPackedAsTheFileOfTheFolder) {
    // Each case is packed twice from a fresh folder holding Data/real.txt. Without followLinks
    // every link is refused by name; with it only a link to a file of the folder passes, which a
    // null refusedWith marks.
    const fs::path outside = root_ / "outside.txt";
    Write(outside, "outside");
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* refusedWithout;  // the message, links refused
        const char* refusedWith;     // the message with followLinks; null: packed
    } cases[] = {
        {"a link to a file of the folder", [&] { fs::create_symlink("Data/real.txt", Source() / "link.txt"); },
         "'link.txt' is a symbolic link", nullptr},
        {"a link to a folder of the folder", [&] { fs::create_directory_symlink("Data", Source() / "Linked"); },
         "'Linked' is a symbolic link", "'Linked' is a symbolic link to something other than a file"},
        {"a link out of the folder", [&] { fs::create_symlink(outside, Source() / "link.txt"); },
         "'link.txt' is a symbolic link", "'link.txt' is a symbolic link out of the folder"},
        {"a link to a system folder", [&] { fs::create_directory_symlink("/etc", Source() / "etc"); },
         "'etc' is a symbolic link", "'etc' is a symbolic link out of the folder"},
        {"a link to nothing", [&] { fs::create_symlink("missing.txt", Source() / "link.txt"); },
         "'link.txt' is a symbolic link", "'link.txt' is a symbolic link that leads nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Source());
        // The out folder is emptied because the case that packs leaves a library there.
        fs::remove_all(Out());
        fs::create_directories(Out());
        Put("Data/real.txt", "real contents");
        c.make();
        std::string error = Create();
        EXPECT_NE(std::string::npos, error.find(c.refusedWithout)) << error;
        cfl::CreateOptions options;
        options.followLinks = true;
        error = Create(options);
        if (c.refusedWith) {
            EXPECT_NE(std::string::npos, error.find(c.refusedWith)) << error;
            EXPECT_TRUE(fs::is_empty(Out()));
            continue;
        }
        ASSERT_EQ("", error);
        ParsedLibrary library = ParseLibrary();
        const ParsedEntry* link = Find(library, "link.txt");
        ASSERT_NE(nullptr, link);
        EXPECT_EQ("real contents", link->contents);
        // The entry takes the target's contents and time: Put set kFileTime on real.txt, while the
        // link itself was just made.
        EXPECT_EQ(kFileTime, link->time);
    }
}

// The build adds its own programs from where they were linked, with a time
// of its choosing; the folder may not carry one of its own.
TEST_F(CflTest, AddedFilesComeFromOutsideAndTheFolderMayNotHoldTheirNames) {
    // The empty folder Empty/Deeper gives the only warning, which names just the innermost folder.
    // The added program is packed from outside the source folder with the chosen time.
    Put("Readme.txt", "read me");
    fs::create_directories(Source() / "Empty" / "Deeper");
    const fs::path program = root_ / "Uninstall.exe";
    Write(program, "the build's own uninstaller");
    cfl::CreateOptions options;
    options.addedFiles = {{"UnInstall/Uninstall.exe", program.string()}};
    options.addedTimeSet = true;
    options.addedTime = kSeconds;
    options.manifestName = "UnInstall/Manifest.txt";
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(cfl::CreateLibrary(Library(), Source().string(), options, error, &warnings)) << error;
    ParsedLibrary library = ParseLibrary();
    const ParsedEntry* added = Find(library, "UnInstall\\Uninstall.exe");
    ASSERT_NE(nullptr, added);
    EXPECT_EQ("the build's own uninstaller", added->contents);
    // addedTime is in whole seconds, so the time has no fraction: (kSeconds + 11644473600) × 10^7
    // ticks.
    EXPECT_EQ((kSeconds + 11644473600ull) * 10000000ull, added->time);
    // The manifest lists the added file too, with a backslash though it was given with '/'.
    EXPECT_EQ("Readme.txt\r\nUnInstall\\Manifest.txt\r\nUnInstall\\Uninstall.exe\r\n",
              Find(library, "UnInstall\\Manifest.txt")->contents);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("'Empty\\Deeper' is empty")) << warnings[0];

    // Any spelling of the name in the folder is refused, as the manifest's is.
    fs::remove(Library());
    // Names compare as Windows compares them, so a different case in the folder still collides
    // with the added name.
    Put("uninstall/UNINSTALL.EXE", "the product's own");
    error = Create(options);
    EXPECT_NE(std::string::npos, error.find("'UnInstall\\Uninstall.exe' is the build's own")) << error;
    EXPECT_TRUE(fs::is_empty(Out()));
}

TEST_F(CflTest, AnEntryIsComparedWithAFileByItsBytes) {
    // The entry has two blocks, of 1048576 bytes and 10; changed flips one bit at byte 1048580, in
    // the second block.
    Put("UnInstall/Uninstall.exe", Noise(1048576 + 10, 3));
    ASSERT_EQ("", Create());
    const fs::path same = root_ / "same.exe";
    Write(same, Noise(1048576 + 10, 3));
    std::string changed = Noise(1048576 + 10, 3);
    changed[1048576 + 4] ^= 1;
    struct Case {
        const char* what;
        std::string name, bytes;
        const char* error;  // null: the same
    } cases[] = {
        {"the same bytes, the name in another case", "uninstall/UNINSTALL.exe", Read(same), nullptr},
        {"a byte of the second block changed", "UnInstall\\Uninstall.exe", changed, "from byte 1048576 on"},
        {"shorter", "UnInstall\\Uninstall.exe", "junk", "bytes against 4"},
        {"no such entry", "Uninstall.exe", Read(same), "has no entry 'Uninstall.exe'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = root_ / "file.exe";
        Write(file, c.bytes);
        std::string error;
        // The first case matches although its name uses another case and '/'. The mismatch message
        // names 1048576, where the second block starts, not the flipped byte. "junk" is 4 bytes
        // against the entry's 1048586.
        EXPECT_EQ(c.error == nullptr, cfl::EntryMatchesFile(Library(), c.name, file.string(), error));
        if (c.error) {
            EXPECT_NE(std::string::npos, error.find(c.error)) << error;
        }
    }
}

// The folder leaves 259 − 40 = 219 characters. 100 + 1 + 118 = 219 fits, and 100 + 1 + 119 = 220
// is 1 over. The € name counts 1 + 249 = 250 characters, one byte each in code page 1252 though
// three for € in UTF-8, so it is 31 over.
TEST_F(CflTest, NamesTooLongBelowAFolderAreListedWithTheRoomLeft) {
    const std::string folder = "C:\\Program Files (x86)\\Corvexa\\Lumivane\\";  // 40 characters
    Put(std::string(100, 'a') + "/" + std::string(118, 'b'), "fits: 219");
    Put(std::string(100, 'c') + "/" + std::string(119, 'd'), "one over: 220");
    Put("\xE2\x82\xAC" + std::string(249, 'e'), "250, one byte a character in code page 1252");
    ASSERT_EQ("", Create());
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(cfl::FindNamesTooLongBelow(Library(), folder, lines, error)) << error;
    // The lines come in directory order, and the c…d name sorts before the name whose first byte
    // is 0x80.
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("': 220 characters, 1 over the 219 left below " + folder)) << lines[0];
    // Each line opens with the quoted name shown in UTF-8.
    EXPECT_EQ(0u, lines[1].find("'\xE2\x82\xAC" "eee")) << lines[1];
    EXPECT_NE(std::string::npos, lines[1].find("': 250 characters, 31 over the 219")) << lines[1];
}

// One stored block of 3000 noise bytes gives 16 header + 16 block header + 3000 + 288 record =
// 3320. The library must stay below the limit, so 3320 is refused and 3321 accepted.
TEST_F(CflTest, RefusesALibraryReachingTheLimitAndLeavesNoOutput) {
    Put("a.bin", Noise(3000, 5));
    cfl::CreateOptions options;
    options.digestPath = Digest();
    options.libraryLimit = 16 + 16 + 3000 + 288;  // one byte too few
    std::string error = Create(options);
    EXPECT_NE(std::string::npos, error.find("would be 3320 bytes or more")) << error;
    EXPECT_TRUE(fs::is_empty(Out()));
    options.libraryLimit += 1;
    EXPECT_EQ("", Create(options));
}

TEST_F(CflTest, AcceptsANameOf259Characters) {
    // 200 + 1 + 58 = 259 characters, exactly kMaxNameLength, is accepted.
    Put(std::string(200, 'a') + "/" + std::string(58, 'b'), "x");
    ASSERT_EQ("", Create());
    EXPECT_EQ(259u, ParseLibrary().entries.at(0).name.size());
}

TEST_F(CflTest, DigestIsTheMd5OfTheWholeLibrary) {
    // The digest file is checked against md5sum's output, whose first 32 characters are the hex
    // digest.
    Put("a.txt", Text(5000));
    Put("b.jpg", Noise(5000, 9));
    cfl::CreateOptions options;
    options.digestPath = Digest();
    ASSERT_EQ("", Create(options));

    // Single quotes keep the path one argument should it hold spaces.
    std::string command = "md5sum '" + Library() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    char line[128] = {};
    ASSERT_NE(nullptr, fgets(line, sizeof line, pipe));
    pclose(pipe);
    std::string digest = Read(Digest());
    ASSERT_EQ(16u, digest.size());
    // 33 bytes: 32 hex digits and the NUL that snprintf writes after the last pair.
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", static_cast<unsigned char>(digest[i]));
    EXPECT_EQ(std::string(line, 32), hex);

    std::string error;
    std::string again = (Out() / "again.md5").string();
    // WriteDigestFile on the finished library must give the same 16 bytes as create did.
    ASSERT_TRUE(cfl::WriteDigestFile(Library(), again, error)) << error;
    EXPECT_EQ(digest, Read(again));
}

// One flipped bit anywhere must fail the digest check. The offsets fall at 0 in the magic, 13 in
// the directory position, 20 in the first block's stored length and 40 in its data. directory − 1
// is the last data byte, directory + 8 lies in the first record's name, and the last offset is the
// final byte of the file.
TEST_F(CflTest, VerifyCatchesAFlippedByteAnywhere) {
    Put("a.txt", Text(5000));
    Put("b.jpg", Noise(5000, 9));
    cfl::CreateOptions options;
    options.digestPath = Digest();
    ASSERT_EQ("", Create(options));
    std::string error;
    ASSERT_TRUE(cfl::VerifyLibrary(Library(), Digest(), error)) << error;

    const std::string original = Read(Library());
    const size_t directory = Get32(original, 12);
    for (size_t offset : {size_t{0}, size_t{13}, size_t{20}, size_t{40}, directory - 1, directory + 8,
                          original.size() - 1}) {
        SCOPED_TRACE(offset);
        std::string bytes = original;
        bytes[offset] ^= 0x01;
        Write(Library(), bytes);
        EXPECT_FALSE(cfl::VerifyLibrary(Library(), Digest(), error));
        EXPECT_NE(std::string::npos, error.find("MD5 digest")) << error;
    }
}

// A library that its digest matches can still be malformed when the tool
// that made it was wrong; verify reads it through.
TEST_F(CflTest, VerifyFindsStructuralFaultsBehindAMatchingDigest) {
    // The digest is rewritten after each damage, so only the structure checks can find it. a.txt
    // is two zlib blocks and sorts first, and b.txt is one stored block of 25 bytes. So recordA
    // and recordB are the first and second records, and blockB is b.txt's only block header.
    Put("a.txt", Text(2 * 1048576));
    Put("b.txt", Text(25));
    ASSERT_EQ("", Create());
    const std::string original = Read(Library());
    const size_t directory = Get32(original, 12);
    const size_t recordA = directory, recordB = directory + 288;
    const size_t blockB = Get32(original, recordB + 276);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* message;
    } cases[] = {
        {"another magic", [](std::string& b) { Put32(b, 0, 0x12345678); }, "magic 0x12345678"},
        {"version 3", [](std::string& b) { Put32(b, 4, 3); }, "version 3"},
        {"one entry too many", [](std::string& b) { Put32(b, 8, 3); }, "does not end where the file ends"},
        {"a bad block marker", [](std::string& b) { Put32(b, 16, 0x33333334); }, "bad block marker"},
        {"an unknown method", [&](std::string& b) { Put32(b, blockB + 12, 1); }, "unknown method 1"},
        {"a stored block with two lengths", [&](std::string& b) { Put32(b, blockB + 8, 24); },
         "stored and expanded lengths differ"},
        {"a damaged zlib stream", [](std::string& b) { b[16 + 16 + 40] ^= 0x55; }, "does not inflate"},
        {"a default-level zlib header", [](std::string& b) { b[16 + 17] = '\x9C'; }, "best-level"},
        {"a bad record marker", [&](std::string& b) { Put32(b, recordB, 0); }, "bad record marker"},
        {"a gap in the data", [&](std::string& b) { Put32(b, recordB + 276, blockB + 1); }, "contiguous"},
        {"a wrong stored length", [&](std::string& b) { Put32(b, recordA + 264, Get32(b, recordA + 264) - 1); },
         "runs past the entry's data"},
        {"a wrong block count", [&](std::string& b) { Put32(b, recordA + 272, 1); }, "its record says"},
        {"a set reserved field", [&](std::string& b) { Put32(b, recordB + 268, 1); }, "reserved"},
        {"bytes after a name", [&](std::string& b) { b[recordB + 4 + 200] = 'x'; }, "not zero"},
        {"a name leaving the folder", [&](std::string& b) { b.replace(recordB + 4, 3, "..\\"); }, "'..' component"},
        {"names differing in case", [&](std::string& b) { b[recordB + 4] = 'a'; b[recordA + 4] = 'A'; },
         "only in case"},
    };
    // In the cases, 16 is a.txt's first block header, 16 + 17 the second byte of its zlib header,
    // and 16 + 16 + 40 a byte inside its stream. Setting a.txt's block count to 1 leaves its
    // second block unaccounted for, and 24 as b.txt's expanded length differs from its stored 25.
    std::string error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = original;
        c.damage(bytes);
        Write(Library(), bytes);
        ASSERT_TRUE(cfl::WriteDigestFile(Library(), Digest(), error)) << error;
        EXPECT_FALSE(cfl::VerifyLibrary(Library(), Digest(), error));
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    }
}

// The second record's name field starts at directory + 288 + 4. Each replacement has the same 11
// characters as ab\evil.txt, so nothing else in the record moves, and even the legal first entry
// must not be written.
TEST_F(CflTest, ExtractRefusesNamesLeavingTheFolderBeforeWritingAnything) {
    Put("aa.txt", "first");
    Put("ab/evil.txt", "second");
    ASSERT_EQ("", Create());
    const std::string original = Read(Library());
    const size_t second = Get32(original, 12) + 288 + 4;
    ASSERT_EQ("ab\\evil.txt", original.substr(second, 11));
    for (const char* name : {"..\\evil.txt", "C:\\evil.txt", "\\b\\evil.txt"}) {
        SCOPED_TRACE(name);
        std::string bytes = original;
        bytes.replace(second, 11, name);
        Write(Library(), bytes);
        fs::path target = root_ / "target";
        std::string error;
        EXPECT_FALSE(cfl::ExtractLibrary(Library(), target.string(), error));
        EXPECT_NE(std::string::npos, error.find("nothing extracted")) << error;
        // The target folder is not even created.
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
    }
}

// Things already in the output folder under an entry's path: a link, a FIFO,
// a hard link or a file of the wrong kind. Extraction writes nothing outside
// the folder, never blocks, and says what it refused.
TEST_F(CflTest, ExtractNeverWritesThroughWhatIsPlantedInTheFolder) {
    // Each case starts from an empty out folder and an outside folder holding keep.txt, plants
    // something under an entry's path, and extracts. Whatever happens, outside must still hold
    // only keep.txt with its own contents.
    Put("sub/target.txt", "from the library");
    Put("deep/er/target.txt", "from the library");
    Put("target.txt", "from the library");
    ASSERT_EQ("", Create());
    const fs::path outside = root_ / "outside";
    const fs::path out = root_ / "extracted";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string message;  // empty: extraction succeeds
    } cases[] = {
        {"a link to a folder elsewhere",
         [&] { fs::create_directory_symlink(outside, out / "sub"); },
         "entry 'sub\\target.txt': " + out.string() + "/sub is a symbolic link, which extraction never follows"},
        {"a link below a real folder",
         [&] { fs::create_directories(out / "deep"); fs::create_directory_symlink(outside, out / "deep" / "er"); },
         "/deep/er is a symbolic link, which extraction never follows"},
        {"a link to a file elsewhere",
         [&] { fs::create_symlink(outside / "keep.txt", out / "target.txt"); },
         "/target.txt is a symbolic link, which extraction never follows"},
        {"a dangling link",
         [&] { fs::create_symlink(outside / "new.txt", out / "target.txt"); },
         "/target.txt is a symbolic link"},
        {"a FIFO under a file's name",
         [&] { ASSERT_EQ(0, mkfifo((out / "target.txt").c_str(), 0666)); },
         "/target.txt is a FIFO, not a regular file"},
        {"a FIFO under a folder's name",
         [&] { ASSERT_EQ(0, mkfifo((out / "sub").c_str(), 0666)); },
         "/sub is a FIFO, not a folder"},
        {"a file under a folder's name",
         [&] { Write(out / "sub", "mine"); },
         "/sub is a regular file, not a folder"},
        {"a folder under a file's name",
         [&] { fs::create_directories(out / "target.txt"); },
         "/target.txt is a folder, not a regular file"},
        {"a hard link to a file elsewhere: the name is replaced, the file kept",
         [&] { fs::create_hard_link(outside / "keep.txt", out / "target.txt"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        fs::remove_all(outside);
        fs::create_directories(out);
        fs::create_directories(outside);
        Write(outside / "keep.txt", "mine");
        c.plant();
        std::string error;
        alarm(30);  // a blocking open would otherwise hang the test program
        bool ok = cfl::ExtractLibrary(Library(), out.string(), error);
        // The alarm is cancelled as soon as extraction returns.
        alarm(0);
        if (c.message.empty()) {
            EXPECT_TRUE(ok) << error;
            // In the hard-link case the name in the out folder now holds the library's text while
            // keep.txt keeps "mine", so the name was replaced rather than written through.
            EXPECT_EQ("from the library", Read(out / "target.txt"));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(std::string::npos, error.find(c.message)) << error;
        }
        std::vector<std::string> left;
        for (const auto& item : fs::recursive_directory_iterator(outside)) left.push_back(item.path().filename());
        EXPECT_EQ(std::vector<std::string>{"keep.txt"}, left);
        EXPECT_EQ("mine", Read(outside / "keep.txt"));
    }
}

// Every name Windows opens as a device, whatever the extension, and names
// that only look like one. Names are code page 1252 here: 0xB9, 0xB2 and
// 0xB3 are the superscript digits, which Windows reads as COM and LPT digits.
TEST(CflNames, DeviceNamesAreRefusedWithAnyExtension) {
    // CheckNameComponent judges one path component. A device name is refused with any extension,
    // even after a space. COM0, COM10, CONIN without the dollar, and names that only contain a
    // device name or end in one are accepted.
    struct Case {
        std::string component;
        bool device;
    } cases[] = {
        {"nul", true},          {"Com1.log.bak", true},  {"lpt9", true},          {"CONIN$", true},
        {"conout$.txt", true},  {"Conin$ .x", true},     {"COM\xB9", true},      {"com\xB2.txt", true},
        {"LPT\xB3", true},     {"lpt\xB9.log", true},  {"COM0", false},         {"COM10", false},
        {"CONIN", false},       {"CONIN$$", false},      {"conout.txt", false},   {"COM\xB4", false},
        {"LPT\xBC", false},    {"my nul.txt", false},   {"x.con", false},
    };
    for (const Case& c : cases) {
        // DisplayName keeps the code page 1252 bytes readable in the trace.
        SCOPED_TRACE(cfl::DisplayName(c.component));
        std::string reason;
        EXPECT_EQ(!c.device, cfl::CheckNameComponent(c.component, reason));
        if (c.device) {
            EXPECT_NE(std::string::npos, reason.find("device name")) << reason;
        }
    }
}

// DisplayText takes UTF-8. Printable characters pass, while C0 and C1 controls, DEL and every byte
// of a malformed sequence (stray, cut short, overlong or a surrogate) become \xHH escapes, one per
// byte.
TEST(CflDisplay, ControlCharactersAreShownAsEscapes) {
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"Data Root\\Help\\Lumivane.chm", "Data Root\\Help\\Lumivane.chm"},
        {"a\x1B[2Jb", "a\\x1B[2Jb"},
        {"line\r\nnext\t\x01", "line\\x0D\\x0Anext\\x09\\x01"},
        {"del\x7F", "del\\x7F"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // é and € stay
        {"csi\xC2\x9B" "31m", "csi\\x9B31m"},                        // U+009B, a C1 control
        {"raw\x9B" "31m", "raw\\x9B31m"},                            // the same as a lone byte
        {"bad\xFF", "bad\\xFF"},
        {"cut\xE2\x82", "cut\\xE2\\x82"},
        {"overlong\xC0\xAF", "overlong\\xC0\\xAF"},
        {"surrogate\xED\xA0\x80", "surrogate\\xED\\xA0\\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, cfl::DisplayText(c.text)) << c.shown;

    // Library names are code page 1252: its printable characters at
    // 0x80..0x9F show as themselves, its undefined bytes as escapes.
    EXPECT_EQ("\xE2\x82\xAC \xE2\x80\x99 \xE2\x84\xA2", cfl::DisplayName("\x80 \x92 \x99"));
    EXPECT_EQ("\\x81\\x8D\\x8F\\x90\\x9D", cfl::DisplayName("\x81\x8D\x8F\x90\x9D"));
    // Control bytes of a code page 1252 name are escaped as DisplayText escapes them.
    EXPECT_EQ("a\\x1Bb", cfl::DisplayName("a\x1B" "b"));
}

// A name with control bytes reaches the terminal escaped, in the listing and
// in every message, and each message stays on one line.
TEST_F(CflTest, CommandLineShowsNamesWithControlBytesEscaped) {
    // The hostile name is patched over the plain one in the library, and the digest is rewritten
    // so that verify fails on the name itself. Every output byte must be a newline or printable
    // (bytes of 0x80 and up may belong to UTF-8), and a failing command prints exactly one line.
    const std::string plain = "Help\\abcdefghijkl.txt";
    const std::string hostile = "Help\\a\x1B]0;x\x07\rb\x9D\x7F" "c.txt";
    // Equal lengths keep every other byte of the library where it was.
    ASSERT_EQ(plain.size(), hostile.size());
    const std::string shown = "Help\\a\\x1B]0;x\\x07\\x0Db\\x9D\\x7Fc.txt";
    Put("Help/abcdefghijkl.txt", "x");
    cfl::CreateOptions options;
    options.digestPath = Digest();
    ASSERT_EQ("", Create(options));
    std::string bytes = Read(Library());
    // The name occurs only in its directory record, since the single file's data is "x".
    size_t at = bytes.find(plain);
    ASSERT_NE(std::string::npos, at);
    bytes.replace(at, hostile.size(), hostile);
    Write(Library(), bytes);
    std::string error;
    ASSERT_TRUE(cfl::WriteDigestFile(Library(), Digest(), error)) << error;

    struct Case {
        std::string arguments;
        int status;
    } cases[] = {
        {"list " + Library(), 0},
        {"verify " + Library() + " " + Digest(), 1},
        {"extract " + Library() + " " + (root_ / "extracted").string(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        fs::path output = root_ / "output.txt";
        // stdout and stderr go to one file so that both are checked.
        std::string command = std::string(CFL_PROGRAM) + " " + c.arguments + " >" + output.string() + " 2>&1";
        int status = std::system(command.c_str());
        // std::system returns a wait status, which WIFEXITED and WEXITSTATUS read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(c.status, WEXITSTATUS(status));
        std::string text = Read(output);
        EXPECT_NE(std::string::npos, text.find(shown)) << text;
        for (char ch : text) {
            unsigned char b = static_cast<unsigned char>(ch);
            EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << "raw byte " << int(b) << " in " << text;
        }
        if (c.status == 1) {
            EXPECT_EQ(text.find('\n'), text.size() - 1) << "more than one line: " << text;
        }
    }
}

// The command line: exit status, and one line saying why.
TEST_F(CflTest, CommandLineReportsErrorsInOneLine) {
    // Usage mistakes exit with 2 and failures of the work with 1. stderr must start with the
    // expected text, and a failure takes one line. The verify case finds no library because none
    // was created.
    Put("a.txt", Text(100));
    const std::string source = Source().string();
    struct Case {
        std::string arguments;
        int status;
        const char* firstLine;
    } cases[] = {
        {"", 2, "cfl: no command"},
        {"pack x y", 2, "cfl: unknown command pack"},
        {"create " + Library(), 2, "cfl: create takes OUT and FOLDER"},
        {"create " + Library() + " " + source + " --threads 0", 2, "cfl: --threads takes a number from 1 to 256"},
        {"create " + Library() + " " + source + " --digest", 2, "cfl: --digest needs a value"},
        {"create " + Library() + " " + source + " --fast", 2, "cfl: unknown option --fast"},
        {"create " + Library() + " " + (root_ / "missing").string(), 1, "cfl: no folder "},
        {"list " + (root_ / "missing.cfl").string(), 1, "cfl: cannot open "},
        {"verify " + Library() + " " + Digest(), 1, "cfl: cannot open "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        fs::path errors = root_ / "stderr.txt";
        std::string command = std::string(CFL_PROGRAM) + " " + c.arguments + " >/dev/null 2>" + errors.string();
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(c.status, WEXITSTATUS(status));
        std::string text = Read(errors);
        EXPECT_EQ(c.firstLine, text.substr(0, std::string(c.firstLine).size())) << text;
        if (c.status == 1) {
            EXPECT_EQ(text.find('\n'), text.size() - 1) << "more than one line: " << text;
        }
    }
    // No failing create left a library, a digest or a temporary file.
    EXPECT_TRUE(fs::is_empty(Out()));
}

// A real run of the tool: create with a manifest, a digest and two threads, then verify, then
// list.
TEST_F(CflTest, CommandLineCreatesListsAndVerifies) {
    Put("Data Root/Big.bin", Text(2500000));
    Put("Help/Lumivane.chm", Text(25));
    const std::string program = CFL_PROGRAM;
    std::string create = program + " create " + Library() + " " + Source().string() +
                         " --manifest 'UnInstall\\Manifest.txt' --digest " + Digest() + " --threads 2";
    ASSERT_EQ(0, std::system(create.c_str()));
    ASSERT_EQ(0, std::system((program + " verify " + Library() + " " + Digest() + " >/dev/null").c_str()));

    FILE* pipe = popen((program + " list " + Library()).c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string listing;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) listing += line;
    EXPECT_EQ(0, pclose(pipe));
    // The size column shows Big.bin's expanded size.
    EXPECT_NE(std::string::npos, listing.find("   2500000 ")) << listing;
    // Big.bin's line ends with its block count, its time in whole seconds in UTC, and its name
    // with backslashes.
    EXPECT_NE(std::string::npos, listing.find("      3  2024-03-01 12:00:00  Data Root\\Big.bin\n")) << listing;
    EXPECT_NE(std::string::npos, listing.find("UnInstall\\Manifest.txt\n")) << listing;
    // The two files and the manifest make three entries.
    EXPECT_NE(std::string::npos, listing.find("3 entries")) << listing;
}

}  // namespace
