// Byte order, times and output files shared by the cfl operations.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace cfl {

inline void Put32(unsigned char* at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    at[2] = static_cast<unsigned char>(value >> 16);
    at[3] = static_cast<unsigned char>(value >> 24);
}

inline uint32_t Get32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// FILETIME: 100-nanosecond intervals since 1601-01-01 UTC. False for a time
// before 1601, which a FILETIME cannot hold.
bool FileTimeFromUnix(const timespec& time, uint64_t& fileTime);
timespec UnixFromFileTime(uint64_t fileTime);

// An output file written under a temporary name beside its final path and
// renamed into place only when complete, so a failure leaves nothing behind.
struct PendingOutput {
    std::string finalPath;
    std::string tempPath;
    int fd = -1;
};

bool OpenPendingOutput(const std::string& finalPath, PendingOutput& output, std::string& error);
bool WriteAll(int fd, const void* data, size_t length);
bool WriteAllAt(int fd, const void* data, size_t length, uint64_t offset);
// Closes and renames into place; on failure the temporary file is removed.
bool CommitPendingOutput(PendingOutput& output, std::string& error);
// Closes and removes the temporary file; harmless when nothing is open.
void DiscardPendingOutput(PendingOutput& output);

std::string ErrnoText();

}  // namespace cfl
