// The version information of the three built programs, read back through
// the system's version API as Windows reads it for the file's properties,
// and the list of systems in each program's manifest. The caption that the
// setup shows must state the same version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robot/steps.h"

namespace {

using steps::Program;

// The string values of the US English, code page 1252 block, read with the
// ANSI API as the programs' own callers would.
struct VersionStrings {
    bool found = false;
    std::vector<char> block;
    VS_FIXEDFILEINFO fixed = {};
    std::string translation;   // "language code-page" of the Translation value

    std::string Value(const char* name) const;
};

std::string VersionStrings::Value(const char* name) const
{
    std::string query = std::string("\\StringFileInfo\\040904E4\\") + name;
    char* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(const_cast<char*>(block.data()), query.c_str(), reinterpret_cast<void**>(&text),
                        &length) ||
        !text)
        return "<missing>";
    return std::string(text, strnlen(text, length));
}

VersionStrings ReadVersion(const std::string& path)
{
    VersionStrings version;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (!size)
        return version;
    version.block.resize(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, version.block.data()))
        return version;
    version.found = true;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(version.block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
        length >= sizeof *fixed)
        version.fixed = *fixed;
    WORD* pair = nullptr;
    if (VerQueryValueA(version.block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pair),
                       &length) &&
        pair && length >= 4) {
        char text[16];
        wsprintfA(text, "%04x %u", pair[0], pair[1]);
        version.translation = text;
    }
    return version;
}

// The manifest (RT_MANIFEST 1) of the program, as text.
std::string ReadManifest(const std::string& path)
{
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return "";
    std::string text;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    if (found) {
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
        if (bytes)
            text.assign(bytes, SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

TEST(VersionInfo, EachProgramStatesItsMakerNameAndVersion)
{
    struct Case {
        Program program;
        const char* description;
        const char* fileName;
    };
    const Case cases[] = {
        {Program::Setup, "Lumivane Setup", "LumivaneSetup.exe"},
        {Program::Uninstall, "Lumivane Uninstaller", "Uninstall.exe"},
        {Program::AddOn, "Lumivane Add-On Setup", "LumivaneAddOnSetup.exe"},
    };
    for (const Case& c : cases) {
        const std::string path = steps::ProgramPath(c.program);
        SCOPED_TRACE(path);
        const VersionStrings version = ReadVersion(path);
        ASSERT_TRUE(version.found) << "no version information";
        EXPECT_EQ(version.Value("CompanyName"), "Corvexa");
        EXPECT_EQ(version.Value("FileDescription"), c.description);
        EXPECT_EQ(version.Value("FileVersion"), "1.5.0.0");
        EXPECT_EQ(version.Value("ProductName"), "Lumivane");
        EXPECT_EQ(version.Value("ProductVersion"), "1.5");
        EXPECT_EQ(version.Value("LegalCopyright"),
                  "Copyright \xA9 2026 Corvexa. All rights reserved.");
        EXPECT_EQ(version.Value("OriginalFilename"), c.fileName);
        EXPECT_EQ(version.translation, "0409 1252");
        EXPECT_EQ(version.fixed.dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(version.fixed.dwFileVersionMS, 0x00010005u);
        EXPECT_EQ(version.fixed.dwFileVersionLS, 0u);
        EXPECT_EQ(version.fixed.dwProductVersionMS, 0x00010005u);
        EXPECT_EQ(version.fixed.dwFileType, static_cast<DWORD>(VFT_APP));

        // The caption a person reads names the same version.
        const std::string caption = steps::kSetupCaption;
        EXPECT_EQ(caption.substr(caption.rfind(" v") + 2), version.Value("ProductVersion"));
    }
}

TEST(VersionInfo, EachManifestListsTheSystemsFromVistaTo11)
{
    const char* const systems[] = {
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
    };
    for (Program program : {Program::Setup, Program::Uninstall, Program::AddOn}) {
        const std::string path = steps::ProgramPath(program);
        SCOPED_TRACE(path);
        const std::string manifest = ReadManifest(path);
        ASSERT_NE(manifest, "") << "no manifest";
        for (const char* system : systems)
            EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + system + "\"/>"), std::string::npos)
                << system;
        // The common controls and the elevation stay as they were.
        EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
        EXPECT_NE(manifest.find("requireAdministrator"), std::string::npos);
    }
}

}  // namespace
