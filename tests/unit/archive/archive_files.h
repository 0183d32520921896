// Small file probes shared by the archive tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The whole file, or an empty vector with *exists false when it cannot be
// opened.
inline std::vector<unsigned char> ReadWholeFile(const std::string& path, bool* exists = nullptr)
{
    std::vector<unsigned char> bytes;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (exists)
        *exists = file != INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD read = 0;
    if (!bytes.empty())
        ReadFile(file, bytes.data(), (DWORD)bytes.size(), &read, nullptr);
    bytes.resize(read);
    CloseHandle(file);
    return bytes;
}

inline void WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
}

struct FileTimes {
    unsigned long long Creation, LastAccess, LastWrite;
};

inline unsigned long long TimeValue(const FILETIME& time)
{
    return (unsigned long long)time.dwHighDateTime << 32 | time.dwLowDateTime;
}

// Reads the times through the attributes only, so the last-access time is
// not moved by looking.
inline FileTimes TimesOf(const std::string& path)
{
    FileTimes times = {0, 0, 0};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        times.Creation = TimeValue(data.ftCreationTime);
        times.LastAccess = TimeValue(data.ftLastAccessTime);
        times.LastWrite = TimeValue(data.ftLastWriteTime);
    }
    return times;
}

// The name of path as the file system spells it.
inline std::string StoredSpelling(const std::string& path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return "";
    FindClose(search);
    return found.cFileName;
}
