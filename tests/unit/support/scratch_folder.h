// A scratch folder under the temporary folder (a drive-letter path) for tests
// that work on real files. Made empty by the constructor and removed with
// everything in it by the destructor, read-only files and paths longer than
// MAX_PATH included.
//
//   ScratchFolder scratch("removal");
//   scratch.MakeFile("A\\b.txt", "text");       // folders along the way too
//   EXPECT_TRUE(scratch.Exists("A"));
#pragma once

#include <windows.h>

#include <string>

class ScratchFolder {
public:
    explicit ScratchFolder(const char* name);
    ~ScratchFolder();

    // The full path of relative ("" for the folder itself, no trailing
    // backslash).
    std::string Path(const std::string& relative = "") const;

    // Makes the folder and every folder above it. Relative parts may reach
    // beyond MAX_PATH: the wide API with the \\?\ prefix is used.
    void MakeFolder(const std::string& relative) const;
    void MakeFile(const std::string& relative, const std::string& content,
                  bool readOnly = false) const;

    bool Exists(const std::string& relative) const;
    bool IsFolder(const std::string& relative) const;
    std::string ReadText(const std::string& relative) const;

private:
    std::string path_;
};
