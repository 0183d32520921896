// Host-side maker of a library that passes its digest check but cannot be
// copied to the end:
//   damage_entry IN OUT INDEX
// copies the library IN to OUT with the first block marker of the entry at
// INDEX (in directory order, from 0; "middle" for the entry count halved)
// changed, or of the next entry that has a block and lies outside the
// folders a repair keeps, so that the copy writes the entries before it and
// then stops there with the reader's bad-block message. The digest is made afterwards from OUT (cfl digest).
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

static uint32_t GetU32(const std::vector<unsigned char>& bytes, size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | (uint32_t)bytes[offset + 3] << 24;
}

// An entry in one of the folders whose existing files a repair keeps: a
// repair would never read its blocks.
static bool KeptByRepair(const std::vector<unsigned char>& bytes, size_t record)
{
    std::string name((const char*)&bytes[record + 4], strnlen((const char*)&bytes[record + 4], 260));
    for (char& c : name)
        c = (char)tolower((unsigned char)c);
    for (const char* kept : {"gallery configurations\\", "gallery templates\\", "static lighting\\"})
        if (name.find(kept) != std::string::npos)
            return true;
    return false;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s IN OUT INDEX\n", argv[0]);
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(in);

    if (bytes.size() < 16 || GetU32(bytes, 4) != 1) {
        fprintf(stderr, "%s: not a version-1 library\n", argv[1]);
        return 1;
    }
    const unsigned long index =
        strcmp(argv[3], "middle") == 0 ? GetU32(bytes, 8) / 2 : strtoul(argv[3], nullptr, 10);
    if (index >= GetU32(bytes, 8)) {
        fprintf(stderr, "%s: not a version-1 library with an entry %lu\n", argv[1], index);
        return 1;
    }
    size_t record = GetU32(bytes, 12) + index * 288;
    while (record + 288 <= bytes.size() && (GetU32(bytes, record + 272) == 0 || KeptByRepair(bytes, record)))
        record += 288;
    if (record + 288 > bytes.size()) {
        fprintf(stderr, "%s: no entry from %lu on has a block to damage\n", argv[1], index);
        return 1;
    }
    const size_t block = GetU32(bytes, record + 276);
    if (block + 16 > bytes.size()) {
        fprintf(stderr, "%s: entry %lu has no block to damage\n", argv[1], index);
        return 1;
    }
    // Nothing is printed on success: the build runs this for the tests.
    bytes[block] ^= 0xFF;

    FILE* out = fopen(argv[2], "wb");
    if (!out || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || fclose(out) != 0) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
