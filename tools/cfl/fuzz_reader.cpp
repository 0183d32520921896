// libFuzzer target for cfl's library reader: the directory with its layout
// checks, the listing's texts, the full verification and an extraction into
// a scratch folder, on arbitrary bytes. Built and run by scripts/fuzz-cfl.
#include "cfl.h"
#include "names.h"

#include <md5.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

struct Scratch {
    int library = -1;
    int digest = -1;
    std::string libraryPath, digestPath, folder, output;
};

// The library and its digest live in memory files, read back through
// /proc/self/fd like any other path; extraction goes below a private folder.
Scratch& GetScratch() {
    static Scratch scratch = [] {
        Scratch s;
        s.library = memfd_create("library", MFD_CLOEXEC);
        s.digest = memfd_create("digest", MFD_CLOEXEC);
        if (s.library < 0 || s.digest < 0) std::abort();
        s.libraryPath = "/proc/self/fd/" + std::to_string(s.library);
        s.digestPath = "/proc/self/fd/" + std::to_string(s.digest);
        const char* base = std::getenv("CFL_FUZZ_SCRATCH");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/cfl_fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        s.folder = pattern;
        s.output = s.folder + "/out";
        return s;
    }();
    return scratch;
}

void Fill(int fd, const void* data, size_t size) {
    if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
        std::abort();
    }
}

// Extraction writes below `output` only: its parent holds nothing else.
void CheckNothingOutside(const Scratch& scratch) {
    DIR* dir = opendir(scratch.folder.c_str());
    if (dir == nullptr) std::abort();
    while (dirent* item = readdir(dir)) {
        std::string name = item->d_name;
        if (name != "." && name != ".." && name != "out") {
            std::fprintf(stderr, "extraction wrote %s outside its folder\n", name.c_str());
            std::abort();
        }
    }
    closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scratch& scratch = GetScratch();
    Fill(scratch.library, data, size);
    unsigned char digest[16];
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, data, size);
    MD5Final(digest, &context);
    Fill(scratch.digest, digest, sizeof digest);

    std::string error;
    std::vector<cfl::EntryInfo> entries;
    const bool readable = cfl::ReadLibraryDirectory(scratch.libraryPath, entries, error);
    if (readable) {
        for (const cfl::EntryInfo& entry : entries) {
            std::string reason;
            cfl::CheckEntryName(entry.name, reason);
            if (cfl::DisplayName(entry.name).find('\x1B') != std::string::npos) std::abort();
            cfl::FileTimeText(entry.fileTime);
        }
    }
    cfl::DisplayText(error);
    cfl::VerifyLibrary(scratch.libraryPath, scratch.digestPath, error);
    cfl::DisplayText(error);
    if (cfl::ExtractLibrary(scratch.libraryPath, scratch.output, error) && !readable) {
        std::fprintf(stderr, "extracted a library whose directory does not read\n");
        std::abort();
    }
    CheckNothingOutside(scratch);
    std::error_code ec;
    std::filesystem::remove_all(scratch.output, ec);
    return 0;
}
