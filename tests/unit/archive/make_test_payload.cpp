// Host-side generator of the payload embedded in the archive test program:
//   make_archive_test_payload FOLDER
// writes FOLDER/payload.cfl (a version-1 library of EmbeddedPayloadEntries),
// payload.md5 (its digest), wrong.md5 (a digest of other bytes) and
// short.md5 (the first 8 bytes of the right digest).
#include <md5.h>
#include <stdio.h>

#include <string>

#include "library_builder.h"

static int WriteBytes(const std::string& path, const void* bytes, size_t length)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        perror(path.c_str());
        return 0;
    }
    int written = fwrite(bytes, 1, length, file) == length;
    return fclose(file) == 0 && written;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    BuiltLibrary library = BuildLibrary(EmbeddedPayloadEntries());
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, library.Bytes.data(), library.Bytes.size());
    MD5Final(digest, &context);
    unsigned char wrong[MD5_DIGEST_LENGTH];
    for (int i = 0; i < MD5_DIGEST_LENGTH; i++)
        wrong[i] = digest[i] ^ (i == 15 ? 0x01 : 0x00);
    int ok = WriteBytes(folder + "/payload.cfl", library.Bytes.data(), library.Bytes.size())
             && WriteBytes(folder + "/payload.md5", digest, sizeof digest)
             && WriteBytes(folder + "/wrong.md5", wrong, sizeof wrong)
             && WriteBytes(folder + "/short.md5", digest, 8);
    return ok ? 0 : 1;
}
