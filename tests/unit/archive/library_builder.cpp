/*
 * Builds compressed file libraries in memory for the archive tests. Each library starts with a
 * 16-byte header of four little-endian words: magic, version, entry count and directory position.
 * Each entry's data follows as blocks, each with a 16-byte header and a zlib or stored payload,
 * and each entry has a fixed-size record. BuildLibrary drives AppendBlocks and AppendRecord and
 * notes where every record and block header landed, so a test can rewrite one field with PutU32.
 * Version 1 puts the data first and the directory last; version 3 has one record right after the
 * header and its blocks after it.
 */
#include "library_builder.h"

#include <string.h>
#include <zlib.h>

// Assembles a little-endian word from four bytes; offset + 3 must lie inside bytes, as operator[]
// checks nothing.
uint32_t GetU32(const std::vector<unsigned char>& bytes, size_t offset)
{
    return (uint32_t)bytes[offset] | (uint32_t)bytes[offset + 1] << 8
           | (uint32_t)bytes[offset + 2] << 16 | (uint32_t)bytes[offset + 3] << 24;
}

// Writes value little-endian into four bytes that must already exist; it never grows the vector,
// which lets tests overwrite a field in place.
void PutU32(std::vector<unsigned char>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[offset + i] = (unsigned char)(value >> (8 * i));
}

static void AppendU32(std::vector<unsigned char>& bytes, uint32_t value)
{
    // Grows first so PutU32 writes into the four new bytes at the end.
    bytes.resize(bytes.size() + 4);
    PutU32(bytes, bytes.size() - 4, value);
}

static std::vector<unsigned char> Deflate(const unsigned char* data, size_t length)
{
    // compressBound gives the worst-case size; compress2 sets capacity to the length it produced,
    // and the vector shrinks to that.
    uLongf capacity = compressBound(length);
    std::vector<unsigned char> out(capacity);
    compress2(out.data(), &capacity, data, length, 9);
    out.resize(capacity);
    return out;
}

// Appends the entry's blocks at the end of bytes; returns each header's offset.
static std::vector<size_t> AppendBlocks(std::vector<unsigned char>& bytes, const TestEntry& entry)
{
    std::vector<size_t> offsets;
    // Cuts Data into TestBlockSize pieces with a shorter last one: 2 * 1048576 + 7 bytes give
    // 1048576, 1048576 and 7; empty data gives no block.
    for (size_t start = 0; start < entry.Data.size(); start += TestBlockSize) {
        size_t length = entry.Data.size() - start;
        if (length > TestBlockSize)
            length = TestBlockSize;
        const unsigned char* block = entry.Data.data() + start;
        std::vector<unsigned char> packed = Deflate(block, length);
        int method = entry.Method;
        // A block that zlib does not make strictly shorter is stored.
        if (method == AutoMethod)
            method = packed.size() < length ? ForceZlib : ForceStored;
        // Stored blocks carry the raw bytes, so their stored and expanded lengths match.
        if (method == ForceStored)
            packed.assign(block, block + length);
        // Offsets are into bytes as passed in; a caller building into a separate buffer must shift
        // them.
        offsets.push_back(bytes.size());
        // Header words at 0, 4, 8 and 12: marker, stored length, expanded length, method.
        AppendU32(bytes, 0x33333333);
        AppendU32(bytes, (uint32_t)packed.size());
        AppendU32(bytes, (uint32_t)length);
        AppendU32(bytes, (uint32_t)method);
        bytes.insert(bytes.end(), packed.begin(), packed.end());
    }
    return offsets;
}

static void AppendRecord(std::vector<unsigned char>& bytes, const TestEntry& entry,
                         uint32_t storedLength, uint32_t blockCount, uint32_t dataPosition)
{
    size_t start = bytes.size();
    // Zero fill leaves NUL padding after a shorter name, which is copied without its own
    // terminator.
    bytes.resize(start + TestRecordSize, 0);
    PutU32(bytes, start, 0x22222222);
    memcpy(&bytes[start + TestNameOffset], entry.Name.data(), entry.Name.size());
    PutU32(bytes, start + TestStoredOffset, storedLength);
    PutU32(bytes, start + TestBlockCountOffset, blockCount);
    PutU32(bytes, start + TestDataPositionOffset, dataPosition);
    // The 64-bit FileTime goes low word first, then high word.
    PutU32(bytes, start + TestTimeOffset, (uint32_t)entry.FileTime);
    PutU32(bytes, start + TestTimeOffset + 4, (uint32_t)(entry.FileTime >> 32));
}

BuiltLibrary BuildLibrary(const std::vector<TestEntry>& entries, uint32_t version, uint32_t magic)
{
    BuiltLibrary library;
    std::vector<unsigned char>& bytes = library.Bytes;
    AppendU32(bytes, magic);
    AppendU32(bytes, version);
    AppendU32(bytes, (uint32_t)entries.size());
    // Directory position placeholder: version 1 patches it below, version 3 leaves 0.
    AppendU32(bytes, 0);
    // at() throws on an empty list; any entries after the first are ignored, though the count word
    // holds entries.size().
    if (version == 3) {
        // The record goes first, so the blocks are laid out after it.
        const TestEntry& entry = entries.at(0);
        std::vector<unsigned char> blocks;
        std::vector<size_t> offsets = AppendBlocks(blocks, entry);
        // 16 header bytes plus one 288-byte record: data begins at 304.
        size_t dataPosition = 16 + TestRecordSize;
        library.Entries.push_back({bytes.size(), {}});
        AppendRecord(bytes, entry, (uint32_t)blocks.size(), (uint32_t)offsets.size(),
                     (uint32_t)dataPosition);
        for (size_t offset : offsets)
            library.Entries[0].BlockOffsets.push_back(dataPosition + offset);
        bytes.insert(bytes.end(), blocks.begin(), blocks.end());
        return library;
    }
    std::vector<uint32_t> positions, lengths;
    for (const TestEntry& entry : entries) {
        positions.push_back((uint32_t)bytes.size());
        library.Entries.push_back({0, AppendBlocks(bytes, entry)});
        // The stored length covers block headers too; an empty entry gets 0.
        lengths.push_back((uint32_t)(bytes.size() - positions.back()));
    }
    // The directory starts where the data ends.
    PutU32(bytes, 12, (uint32_t)bytes.size());
    for (size_t i = 0; i < entries.size(); i++) {
        library.Entries[i].RecordOffset = bytes.size();
        AppendRecord(bytes, entries[i], lengths[i], (uint32_t)library.Entries[i].BlockOffsets.size(),
                     positions[i]);
    }
    return library;
}

std::vector<unsigned char> PatternBytes(size_t count, uint32_t seed)
{
    // Short runs of a few symbols from a small linear congruential
    // generator: compressible, but every block differs.
    std::vector<unsigned char> bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; i++) {
        // The state changes every 7 bytes, giving runs of seven equal letters from 'a' to 'p'.
        if (i % 7 == 0)
            state = state * 1664525u + 1013904223u;
        bytes[i] = (unsigned char)('a' + (state >> 24) % 16);
    }
    return bytes;
}

std::vector<unsigned char> TextBytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::vector<TestEntry> EmbeddedPayloadEntries()
{
    // The third entry keeps empty Data: a record but no block.
    std::vector<TestEntry> entries(3);
    entries[0].Name = "Readme.txt";
    entries[0].Data = PatternBytes(40000, 7);
    entries[1].Name = "Bin\\Tiny.dat";
    entries[1].Data = TextBytes("twenty-five bytes exactly");
    entries[2].Name = "Data Root\\Empty.txt";
    return entries;
}
