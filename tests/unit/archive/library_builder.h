// Builds compressed file libraries in memory for the archive tests, and
// records where each record and block landed so a test can damage exactly
// one field. Plain C++ without Windows headers: the host generator of the
// embedded test payload uses it too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum BuilderMethod {
    AutoMethod = -1,  // zlib at level 9 unless that is not shorter: stored
    ForceStored = 0,
    ForceZlib = 2,
};

struct TestEntry {
    std::string Name;
    std::vector<unsigned char> Data;
    int Method = AutoMethod;
    uint64_t FileTime = 132537600001234567ull;  // 2021-01-01 plus odd ticks
};

struct BuiltEntry {
    size_t RecordOffset;               // its DirectoryRecord
    std::vector<size_t> BlockOffsets;  // each BlockHeader
};

struct BuiltLibrary {
    std::vector<unsigned char> Bytes;
    std::vector<BuiltEntry> Entries;
};

enum {
    TestBlockSize = 1048576,
    TestRecordSize = 288,
    TestNameOffset = 4,   // within a record
    TestStoredOffset = 264,
    TestBlockCountOffset = 272,
    TestDataPositionOffset = 276,
    TestTimeOffset = 280,
    TestBlockStoredOffset = 4,  // within a block header
    TestBlockExpandedOffset = 8,
    TestBlockMethodOffset = 12,
};

// A well-formed library: version 1 (directory at the end) or version 3 (one
// entry, its record right after the header).
BuiltLibrary BuildLibrary(const std::vector<TestEntry>& entries, uint32_t version = 1,
                          uint32_t magic = 0x11111111);

uint32_t GetU32(const std::vector<unsigned char>& bytes, size_t offset);
void PutU32(std::vector<unsigned char>& bytes, size_t offset, uint32_t value);

// count bytes that zlib compresses well but not trivially, from seed.
std::vector<unsigned char> PatternBytes(size_t count, uint32_t seed);
std::vector<unsigned char> TextBytes(const std::string& text);

// The entries of the payload embedded in the archive test program.
std::vector<TestEntry> EmbeddedPayloadEntries();
