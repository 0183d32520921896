#include "support/scratch_folder.h"

#include <vector>

#include "support/unix_link.h"

// The \\?\ form of an ANSI path, so that long paths can be made and removed.
static std::wstring LongForm(const std::string& path)
{
    // The first call returns the needed length, terminator included; a failed call gives 0, and
    // the one-element buffer keeps data() valid.
    int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> wide(length > 0 ? length : 1);
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
    return std::wstring(L"\\\\?\\") + wide.data();
}

// The ANSI form of a \\?\ path.
static std::string NarrowPath(const std::wstring& path)
{
    // RemoveUnixLink takes an ANSI path, so the prefix is stripped first.
    std::wstring plain = path.compare(0, 4, L"\\\\?\\") == 0 ? path.substr(4) : path;
    char narrow[MAX_PATH * 2] = "";
    WideCharToMultiByte(CP_ACP, 0, plain.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
    return narrow;
}

// Depth-first: each entry goes before its folder, and the folder itself goes last; a missing path
// just makes both calls fail.
static void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring entry = path + L"\\" + name;
            // A link a test made goes as the link: its target may be
            // another test's fixture.
            // Under Wine a Windows removal would act on the target instead.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                RemoveUnixLink(NarrowPath(entry));
                continue;
            }
            // Clears read-only so DeleteFileW and RemoveDirectoryW can remove the entry.
            SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(entry);
            else
                DeleteFileW(entry.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

ScratchFolder::ScratchFolder(const char* name)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // GetTempPathA ends in a backslash, so the name removal and process 1234 give
    // <temp>lumivane_removal_1234.
    path_ = std::string(temp) + "lumivane_" + name + "_" + std::to_string(GetCurrentProcessId());
    RemoveTree(LongForm(path_));
    CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder()
{
    RemoveTree(LongForm(path_));
}

std::string ScratchFolder::Path(const std::string& relative) const
{
    return relative.empty() ? path_ : path_ + "\\" + relative;
}

void ScratchFolder::MakeFolder(const std::string& relative) const
{
    std::string full = Path(relative);
    // For path_ C:\T and relative A\B, at starts at 5, creates C:\T\A at the backslash at 6 and
    // C:\T\A\B at the end; folders that already exist just make the call fail, and an empty
    // relative creates nothing.
    for (size_t at = path_.size() + 1; at <= full.size(); at++) {
        if (at == full.size() || full[at] == '\\')
            CreateDirectoryW(LongForm(full.substr(0, at)).c_str(), nullptr);
    }
}

void ScratchFolder::MakeFile(const std::string& relative, const std::string& content,
                             bool readOnly) const
{
    // Parent folders are made first, from everything before the last backslash.
    size_t backslash = relative.rfind('\\');
    if (backslash != std::string::npos)
        MakeFolder(relative.substr(0, backslash));
    // CREATE_ALWAYS truncates a file that already exists.
    HANDLE file = CreateFileW(LongForm(Path(relative)).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, content.data(), (DWORD)content.size(), &written, nullptr);
    CloseHandle(file);
    // Read-only is set only after the write handle is closed.
    if (readOnly)
        SetFileAttributesW(LongForm(Path(relative)).c_str(), FILE_ATTRIBUTE_READONLY);
}

bool ScratchFolder::Exists(const std::string& relative) const
{
    // Any attributes count, so a folder also exists.
    return GetFileAttributesW(LongForm(Path(relative)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ScratchFolder::IsFolder(const std::string& relative) const
{
    DWORD attributes = GetFileAttributesW(LongForm(Path(relative)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ScratchFolder::ReadText(const std::string& relative) const
{
    HANDLE file = CreateFileW(LongForm(Path(relative)).c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "(missing)";
    std::string text;
    char chunk[512];
    DWORD read = 0;
    // Stops at a zero-byte read, which is the end of the file, or on a failed read.
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read)
        text.append(chunk, read);
    CloseHandle(file);
    return text;
}
