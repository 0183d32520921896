// extract_reference: the native limit for payload extraction.
//
//   extract_reference LIBRARY FOLDER
//
// Reads LIBRARY (a version-1 compressed file library) into memory, untimed,
// then does natively what the setup does under Wine, with nothing spared
// but nothing extra either: the MD5 of all bytes (libmd), and every entry
// written below FOLDER (created as needed) block by block through one
// 1 MiB buffer with zlib's uncompress, plain write(2) (no fsync), the
// record's time set on the file.
//
// Prints "key value" lines: md5_ms, extract_ms (every entry, md5 not
// included), inflate_ms (uncompress alone) and write_ms (the rest of
// extract_ms: folders, create, write, time, close), and the bytes written.
// Exit status 0, or 1 after a message on stderr.
#include <fcntl.h>
#include <md5.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBlockMarker = 0x33333333;
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kBlockHeaderSize = 16;
constexpr uint32_t kRecordSize = 288;
constexpr uint32_t kBlockSize = 1048576;

uint32_t Word(const unsigned char* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

double Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "extract_reference: %s\n", text.c_str());
    return 1;
}

bool ReadWhole(const char* path, std::vector<unsigned char>& bytes) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (ok) bytes.resize(info.st_size);
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        if (ok) done += n;
    }
    close(fd);
    return ok;
}

// mkdir -p of the folder that holds path; the last folder made is
// remembered, as entries come grouped by folder.
bool MakeParentFolders(const std::string& path, std::string& lastFolder) {
    size_t slash = path.rfind('/');
    std::string folder = path.substr(0, slash);
    if (folder == lastFolder) return true;
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    lastFolder = folder;
    return true;
}

bool WriteAll(int fd, const unsigned char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n <= 0) return false;
        bytes += n;
        count -= n;
    }
    return true;
}

// 100-ns intervals since 1601 to a Unix time.
timespec UnixTime(uint64_t fileTime) {
    const uint64_t kEpochDifference = 116444736000000000ull;
    uint64_t since1970 = fileTime > kEpochDifference ? fileTime - kEpochDifference : 0;
    timespec time;
    time.tv_sec = static_cast<time_t>(since1970 / 10000000);
    time.tv_nsec = static_cast<long>(since1970 % 10000000) * 100;
    return time;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: extract_reference LIBRARY FOLDER\n");
        return 2;
    }
    std::vector<unsigned char> library;
    if (!ReadWhole(argv[1], library)) return Fail(std::string("cannot read ") + argv[1]);
    if (library.size() < kHeaderSize) return Fail("not a library");
    const uint32_t entryCount = Word(&library[8]);
    const uint32_t directory = Word(&library[12]);
    if (Word(&library[4]) != 1 || directory + uint64_t(entryCount) * kRecordSize > library.size()) {
        return Fail("not a version-1 library");
    }

    double start = Now();
    MD5_CTX context;
    unsigned char digest[16];
    MD5Init(&context);
    MD5Update(&context, library.data(), library.size());
    MD5Final(digest, &context);
    const double md5Ms = Now() - start;

    std::vector<unsigned char> output(kBlockSize);
    std::string lastFolder;
    double inflateMs = 0;
    uint64_t written = 0;
    start = Now();
    for (uint32_t index = 0; index < entryCount; ++index) {
        const unsigned char* record = &library[directory + index * kRecordSize];
        std::string name(reinterpret_cast<const char*>(record + 4), strnlen(reinterpret_cast<const char*>(record + 4), 260));
        for (char& c : name) {
            if (c == '\\') c = '/';
        }
        const uint32_t blockCount = Word(record + 272);
        uint32_t position = Word(record + 276);
        const uint64_t fileTime = Word(record + 280) | uint64_t(Word(record + 284)) << 32;

        std::string path = std::string(argv[2]) + "/" + name;
        if (!MakeParentFolders(path, lastFolder)) return Fail("cannot make the folders of " + path);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return Fail("cannot create " + path);
        for (uint32_t block = 0; block < blockCount; ++block) {
            if (uint64_t(position) + kBlockHeaderSize > library.size()) return Fail("truncated at " + name);
            const unsigned char* header = &library[position];
            const uint32_t stored = Word(header + 4);
            const uint32_t expanded = Word(header + 8);
            const uint32_t method = Word(header + 12);
            const unsigned char* data = header + kBlockHeaderSize;
            if (Word(header) != kBlockMarker || stored > kBlockSize || expanded > kBlockSize ||
                uint64_t(position) + kBlockHeaderSize + stored > library.size()) {
                return Fail("bad block in " + name);
            }
            const unsigned char* bytes = data;
            if (method == 2) {
                double inflateStart = Now();
                uLongf length = kBlockSize;
                int result = uncompress(output.data(), &length, data, stored);
                inflateMs += Now() - inflateStart;
                if (result != Z_OK || length != expanded) return Fail("bad zlib stream in " + name);
                bytes = output.data();
            } else if (method != 0 || stored != expanded) {
                return Fail("bad block in " + name);
            }
            if (!WriteAll(fd, bytes, expanded)) return Fail("cannot write " + path);
            written += expanded;
            position += kBlockHeaderSize + stored;
        }
        const timespec time = UnixTime(fileTime);
        const timespec times[2] = {time, time};
        if (futimens(fd, times) != 0 || close(fd) != 0) return Fail("cannot finish " + path);
    }
    const double extractMs = Now() - start;

    std::printf("library_bytes %zu\n", library.size());
    std::printf("entries %u\n", entryCount);
    std::printf("written_bytes %llu\n", static_cast<unsigned long long>(written));
    std::printf("md5_ms %.3f\n", md5Ms);
    std::printf("extract_ms %.3f\n", extractMs);
    std::printf("inflate_ms %.3f\n", inflateMs);
    std::printf("write_ms %.3f\n", extractMs - inflateMs);
    std::printf("md5 ");
    for (unsigned char byte : digest) std::printf("%02x", byte);
    std::printf("\n");
    return 0;
}
