// The manifest walk: how a manifest text splits into lines, which lines are
// refused, and what each accepted line deletes, in which order. Most cases
// record the walk's two actions; one walks real files in a scratch folder.
#include "uninstall/removal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace {

const char Folder[] = "C:\\Install\\";

std::vector<std::string> Actions;

BOOL WINAPI RecordDelete(LPCSTR path)
{
    Actions.push_back(std::string("delete ") + path);
    return FALSE;
}

BOOL WINAPI RecordRemove(LPCSTR path)
{
    Actions.push_back(std::string("remove ") + path);
    return FALSE;
}

const ManifestActions Recording = {RecordDelete, RecordRemove};

std::vector<std::string> Walk(const std::string& text, const char* folder = Folder)
{
    Actions.clear();
    WalkManifest(text.data(), (DWORD)text.size(), folder, &Recording);
    return Actions;
}

}  // namespace

TEST(ManifestWalk, EachLineDeletesItsFileThenTriesItsFoldersDeepestFirst)
{
    std::vector<std::string> expected = {
        "delete C:\\Install\\Data Root\\Environments\\Clouds\\Clouds 01.jpg",
        "remove C:\\Install\\Data Root\\Environments\\Clouds",
        "remove C:\\Install\\Data Root\\Environments",
        "remove C:\\Install\\Data Root",
        "delete C:\\Install\\Lumivane.exe",
    };
    EXPECT_EQ(expected, Walk("Data Root\\Environments\\Clouds\\Clouds 01.jpg\r\nLumivane.exe\r\n"));
}

// A folder is tried once the walk leaves it: after the last of a run of its
// files, not after each of them, and again whenever a later line leaves it
// (a manifest need not be grouped by folder).
TEST(ManifestWalk, FoldersAreTriedWhenTheWalkLeavesThem)
{
    const struct {
        const char* label;
        std::string manifest;
        std::vector<std::string> expected;
    } cases[] = {
        {"files of one folder",
         "A\\B\\1.txt\r\nA\\B\\2.txt\r\nA\\3.txt\r\n",
         {"delete C:\\Install\\A\\B\\1.txt", "delete C:\\Install\\A\\B\\2.txt",
          "remove C:\\Install\\A\\B", "delete C:\\Install\\A\\3.txt", "remove C:\\Install\\A"}},
        {"a deeper folder and back",
         "A\\1.txt\r\nA\\B\\2.txt\r\nA\\4.txt\r\n",
         {"delete C:\\Install\\A\\1.txt", "delete C:\\Install\\A\\B\\2.txt", "remove C:\\Install\\A\\B",
          "delete C:\\Install\\A\\4.txt", "remove C:\\Install\\A"}},
        {"not grouped",
         "A\\1.txt\r\nB\\2.txt\r\nA\\3.txt\r\n",
         {"delete C:\\Install\\A\\1.txt", "remove C:\\Install\\A", "delete C:\\Install\\B\\2.txt",
          "remove C:\\Install\\B", "delete C:\\Install\\A\\3.txt", "remove C:\\Install\\A"}},
        {"names that only start alike",
         "AB\\1.txt\r\nA\\2.txt\r\n",
         {"delete C:\\Install\\AB\\1.txt", "remove C:\\Install\\AB", "delete C:\\Install\\A\\2.txt",
          "remove C:\\Install\\A"}},
        {"a refused line between leaves nothing behind",
         "A\\1.txt\r\n..\\x.txt\r\nb.txt\r\n",
         {"delete C:\\Install\\A\\1.txt", "remove C:\\Install\\A", "delete C:\\Install\\b.txt"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Walk(c.manifest)) << c.label;
}

// Any byte below 0x20 ends a line and runs of them are skipped; bytes from
// 0x80 up (accented letters of code page 1252) belong to the line.
TEST(ManifestWalk, LineEndsAndBlankLinesReadAlike)
{
    std::vector<std::string> expected = {
        "delete C:\\Install\\A\\Caf\xe9.txt",
        "remove C:\\Install\\A",
        "delete C:\\Install\\b.txt",
    };
    const std::string manifests[] = {
        "A\\Caf\xe9.txt\r\nb.txt\r\n",
        "A\\Caf\xe9.txt\nb.txt\n",
        "A\\Caf\xe9.txt\rb.txt\r",
        "\r\n\r\nA\\Caf\xe9.txt\r\n\r\n\r\nb.txt\r\n\r\n",
        "A\\Caf\xe9.txt\t\x1f\nb.txt" + std::string("\0\0\0", 3),
        // The last line without a line end is acted on too.
        "A\\Caf\xe9.txt\r\nb.txt",
    };
    for (const std::string& manifest : manifests)
        EXPECT_EQ(expected, Walk(manifest)) << testing::PrintToString(manifest);
}

TEST(ManifestWalk, NothingToWalk)
{
    EXPECT_TRUE(Walk("").empty());
    EXPECT_TRUE(Walk("\r\n\r\n\n\r").empty());
}

TEST(ManifestWalk, LinesThatCouldLeaveTheInstallFolderAreRefused)
{
    struct Case {
        const char* line;
        int safe;
    } cases[] = {
        {"Data Root\\Environments\\Clouds\\Clouds 01.jpg", 1},
        {"Lumivane.exe", 1},
        {".hidden\\a.txt", 1},
        {"a..b\\c.txt", 1},
        {"Caf\xe9\\menu.txt", 1},
        {"", 0},
        {"C:\\Windows\\win.ini", 0},
        {"C:win.ini", 0},
        {"notes.txt:stream", 0},
        {"\\Windows\\win.ini", 0},
        {"\\\\server\\share\\file.txt", 0},
        {"/etc/passwd", 0},
        {"..\\outside.txt", 0},
        {"a\\..\\..\\outside.txt", 0},
        {"a\\..", 0},
        {"a/../../outside.txt", 0},
        {"...\\outside.txt", 0},
        {".. \\outside.txt", 0},
        {"a\\.\\b.txt", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.safe, IsSafeManifestLine(c.line, (int)strlen(c.line))) << c.line;
}

TEST(ManifestWalk, RefusedLinesAreSkippedAndTheWalkGoesOn)
{
    std::vector<std::string> expected = {
        "delete C:\\Install\\first.txt",
        "delete C:\\Install\\last.txt",
    };
    EXPECT_EQ(expected, Walk("first.txt\r\n..\\..\\Windows\\win.ini\r\nC:\\boot.ini\r\n"
                             "\\autoexec.bat\r\nlast.txt\r\n"));
}

// The install folder plus the line must fit a MAX_PATH buffer with its
// terminator; a line one byte longer is skipped whole, never cut.
TEST(ManifestWalk, LineThatWouldNotFitIsSkipped)
{
    int room = MAX_PATH - 1 - (int)strlen(Folder);
    std::string fits = "Sub\\" + std::string(room - 4, 'f');
    std::string tooLong = "Sub\\" + std::string(room - 3, 't');
    std::vector<std::string> expected = {
        std::string("delete ") + Folder + fits,
        std::string("remove ") + Folder + "Sub",
    };
    EXPECT_EQ(expected, Walk(tooLong + "\r\n" + fits + "\r\n"));
}

TEST(ManifestWalk, RealFiles)
{
    ScratchFolder scratch("manifest_walk");
    const char* const listed[] = {
        "Data Root\\Environments\\Clouds\\Clouds 01.jpg",
        "Data Root\\Environments\\Clouds\\Clouds 02.jpg",
        "Data Root\\Environments\\Sky.jpg",
        "Data Root\\Models\\Cube.obj",
        "Help\\Lumivane.chm",
        "Lumivane.exe",
    };
    std::string manifest;
    for (const char* line : listed) {
        scratch.MakeFile(line, "installed");
        manifest += std::string(line) + "\r\n";
    }
    // Already gone before the walk: nothing is reported, the walk goes on.
    DeleteFileA(scratch.Path("Data Root\\Environments\\Sky.jpg").c_str());
    manifest += "Gone\\Long ago.txt\r\n";
    // A file the user added keeps its folder chain.
    scratch.MakeFile("Data Root\\Models\\Mine.obj", "user's");

    std::string folder = scratch.Path() + "\\";
    WalkManifest(manifest.data(), (DWORD)manifest.size(), folder.c_str(), &RealManifestActions);

    for (const char* line : listed)
        EXPECT_FALSE(scratch.Exists(line)) << line;
    EXPECT_FALSE(scratch.Exists("Data Root\\Environments"));
    EXPECT_FALSE(scratch.Exists("Help"));
    EXPECT_TRUE(scratch.Exists("Data Root\\Models\\Mine.obj"));
    EXPECT_TRUE(scratch.IsFolder("Data Root"));
}
