/*
 * Checks the path-form functions in two ways. Tables of literal text test NormaliseFolderText,
 * IsRootFolderForm, IsDeviceNamePart and IsAtOrBelowFolder. Real folders are made in a scratch
 * folder, with links from MakeUnixLink and system short names, to test HandleIsAtPath,
 * MakeComparableFolder, GetPathIdentity with SameIdentity, and FolderCoversProtected. Those tests
 * differ on purpose: a handle reached through a link is not "at" the path, but a link does share
 * the folder's identity. The random-name test checks the format and that the names differ.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <string.h>

#include <set>
#include <string>

#include "foundation/path_form.h"
#include "support/scratch_folder.h"
#include "support/unix_link.h"

// Every way of writing a folder that the programs might be handed, and the
// one form it is checked and stored in; "" where no folder of a drive or
// share is named.
TEST(PathForm, FolderTextComesOutInOneForm)
{
    // The length cases depend on this size. "C:\" plus 250 is 253 characters and fits MAX_PATH.
    // Adding "\bcdefg" makes 260 characters, which leaves no room for the terminator, so it is
    // refused. Adding "\..\b" makes 258 characters, which collapses to "C:\b". With 300 letters
    // the collapsed form would be short, but the input itself is already too long.
    const std::string longPart(250, 'a');
    struct Case {
        std::string folder;
        std::string form;
    } cases[] = {
        // Roots and "..": never climbing out of the drive or share.
        {"C:\\", "C:"},
        {"c:/", "C:"},
        {"C:\\Program Files\\..", "C:"},
        {"C:\\Program Files\\..\\..\\..\\Windows", "C:\\Windows"},
        {"C:\\a\\b\\..\\c", "C:\\a\\c"},
        {"C:\\a\\.\\b\\.", "C:\\a\\b"},
        // Separators.
        {"C:\\\\Program Files\\\\Corvexa\\", "C:\\Program Files\\Corvexa"},
        {"C:/Apps//Lumivane/", "C:\\Apps\\Lumivane"},
        // Trailing dots and spaces, which Windows drops from a name.
        {"C:\\Lumivane.", "C:\\Lumivane"},
        {"C:\\Lumivane. . ", "C:\\Lumivane"},
        {"C:\\Apps \\Lumivane", "C:\\Apps\\Lumivane"},
        {"C:\\ Apps\\x.y", "C:\\ Apps\\x.y"},
        {"C:\\a\\...\\b", ""},
        {"C:\\a\\ \\b", ""},
        {"C:\\a\\. .\\b", ""},
        // Shares, administrative ones included.
        {"\\\\localhost\\C$\\Windows", "\\\\localhost\\C$\\Windows"},
        {"\\\\127.0.0.1\\c$\\Program Files\\..", "\\\\127.0.0.1\\c$"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\\\server", ""},
        {"\\\\server\\\\", ""},
        {"\\\\..\\share\\x", ""},
        // The prefixed forms, read as the path they stand for.
        {"\\\\?\\C:\\Program Files\\..\\Windows", "C:\\Windows"},
        {"\\\\?\\UNC\\localhost\\C$\\Windows", "\\\\localhost\\C$\\Windows"},
        {"\\\\.\\C:\\Apps", "C:\\Apps"},
        {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1", ""},
        {"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\x", ""},
        // Streams and devices.
        {"C:\\Apps:stream", ""},
        {"C:\\Apps\\Lumivane::$INDEX_ALLOCATION", ""},
        {"C:\\Apps\\CON", ""},
        {"C:\\nul.txt\\Lumivane", ""},
        {"C:\\Apps\\conout$", ""},
        {"C:\\Apps\\COM\xB9", ""},
        {"\\\\.\\CON", ""},
        {"\\\\.\\PhysicalDrive0", ""},
        // Not a folder of a drive or share at all.
        {"", ""},
        {"Lumivane", ""},
        {"C:Lumivane", ""},
        {"C:", ""},
        {"\\Lumivane", ""},
        {"C:\\Apps*", ""},
        {"C:\\Ap<ps", ""},
        {"C:\\Ap\tps", ""},
        // Length: the form must fit, and so must what was given.
        {"C:\\" + longPart, "C:\\" + longPart},
        {"C:\\" + longPart + "\\..\\b", "C:\\b"},
        {"C:\\" + longPart + "\\bcdefg", ""},
        {"C:\\" + std::string(300, 'a') + "\\..\\b", ""},
    };
    // A non-empty expected form means the call returns 1. An empty one means it returns 0 and also
    // writes "" to out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        char out[MAX_PATH];
        // Filling out with 'x' first means a call that leaves the buffer untouched, or writes no
        // terminator, fails the comparison on the next lines.
        memset(out, 'x', sizeof out);
        EXPECT_EQ(c.form.empty() ? 0 : 1, NormaliseFolderText(c.folder.c_str(), out));
        EXPECT_EQ(c.form, out);
    }
}

// "\\server" counts as a root here, although NormaliseFolderText gives "" for it.
TEST(PathForm, RootsAreDrivesAndShares)
{
    struct Case {
        const char* folder;
        int root;
    } cases[] = {
        {"C:", 1}, {"\\\\server\\share", 1}, {"\\\\server", 1},
        {"C:\\a", 0}, {"\\\\server\\share\\a", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.root, IsRootFolderForm(c.folder)) << c.folder;
}

// A part is a device whatever follows its first dot, and even with spaces before the dot ("Nul
// .x"). Only the listed digit bytes count: COM0 and COM10 are not devices.
TEST(PathForm, DevicePartsWhateverTheExtension)
{
    struct Case {
        const char* part;
        int device;
    } cases[] = {
        {"CON", 1},     {"aux.txt", 1},  {"Nul .x", 1},   {"CONIN$", 1},   {"conout$.log", 1},
        {"COM1", 1},    {"lpt9.a.b", 1}, {"COM\xB9", 1},  {"com\xB2.x", 1}, {"LPT\xB3", 1},
        {"COM0", 0},    {"COM10", 0},    {"CONIN", 0},    {"CONOUT$$", 0}, {"COM\xB4", 0},
        {"console", 0}, {"x.con", 0},    {"", 0},
    };
    // The part is given as a start and end pointer, not a terminated string. An empty range is not
    // a device.
    for (const Case& c : cases)
        EXPECT_EQ(c.device, IsDeviceNamePart(c.part, c.part + strlen(c.part))) << c.part;
}

TEST(PathForm, InsideIsByWholePartsWithoutCase)
{
    // The comparison goes by whole components and ignores case. So "Program Files (x86)" and
    // "Program" are not inside "Program Files", even though they share its leading characters.
    EXPECT_EQ(1, IsAtOrBelowFolder("C:\\Program Files\\Corvexa", "c:\\program files"));
    EXPECT_EQ(1, IsAtOrBelowFolder("C:\\Program Files", "C:\\PROGRAM FILES"));
    EXPECT_EQ(0, IsAtOrBelowFolder("C:\\Program Files (x86)", "C:\\Program Files"));
    EXPECT_EQ(0, IsAtOrBelowFolder("C:\\Program", "C:\\Program Files"));
    EXPECT_EQ(1, IsAtOrBelowFolder("C:\\\xC9t\xE9", "C:\\\xE9T\xC9"));  // É and é
}

// A handle against a full path from outside: short names and ".." are
// other spellings of the same way there; a link on the way is another way.
TEST(PathForm, AHandleIsAtThePathMeantOnlyWithoutALinkOnTheWay)
{
    ScratchFolder scratch("path_form_held");
    scratch.MakeFolder("A Long Folder Name\\Inner");
    // The link gives a second way to reach the inner folder. The cases below expect that way to be
    // refused.
    ASSERT_TRUE(MakeUnixLink(scratch.Path("Alias"), scratch.Path("A Long Folder Name")));
    const std::string inner = scratch.Path("A Long Folder Name\\Inner");
    char shortForm[MAX_PATH];
    ASSERT_TRUE(GetShortPathNameA(inner.c_str(), shortForm, sizeof shortForm));
    // If the volume made no short name, the test stops here rather than passing the short-form
    // case trivially.
    ASSERT_EQ(nullptr, strstr(shortForm, "A Long Folder Name")) << "the system gave no short name";
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder with CreateFileA. All three share
    // modes are set so the held handle blocks nothing else.
    HANDLE held = CreateFileA(inner.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    struct Case {
        std::string intended;
        int at;
    } cases[] = {
        {inner, 1},
        {shortForm, 1},
        {inner + "\\..\\Inner\\", 1},
        {scratch.Path("Alias\\Inner"), 0},
        {scratch.Path("A Long Folder Name"), 0},
        {inner + "\\CON", 0},
        {"", 0},
    };
    // A short name, or ".." with a trailing separator, matches the handle. The parent folder, a
    // path through Alias, a device part and "" do not.
    for (const Case& c : cases)
        EXPECT_EQ(c.at, HandleIsAtPath(held, c.intended.c_str())) << c.intended;
    CloseHandle(held);
}

// The file system's part of the form: long names for what exists, the new
// parts as typed.
TEST(PathForm, ShortNamesBecomeLongAsFarAsTheFolderExists)
{
    ScratchFolder scratch("path_form_long");
    scratch.MakeFolder("A Long Folder Name\\Inner Folder");
    char shortForm[MAX_PATH];
    DWORD length = GetShortPathNameA(scratch.Path("A Long Folder Name\\Inner Folder").c_str(), shortForm,
                                     sizeof shortForm);
    ASSERT_TRUE(length && length < MAX_PATH);
    ASSERT_EQ(nullptr, strstr(shortForm, "A Long Folder Name")) << "the system gave no short name";
    char expectedBase[MAX_PATH];
    // The expected base is built from the long path with the same normalising, so the cases
    // compare form against form.
    ASSERT_EQ(1, NormaliseFolderText(scratch.Path("A Long Folder Name\\Inner Folder").c_str(), expectedBase));
    const std::string base = expectedBase;

    // Parts that exist are expanded from short to long names. Parts that do not exist stay as
    // typed, with "." and ".." resolved and trailing dots and spaces dropped. Two ".." parts lead
    // back to the scratch folder itself.
    struct Case {
        std::string folder;
        std::string form;
    } cases[] = {
        {shortForm, base},
        {std::string(shortForm) + "\\New Part\\..\\New", base + "\\New"},
        {std::string(shortForm) + "\\\\Not There.\\Deeper ", base + "\\Not There\\Deeper"},
        {std::string(shortForm) + "\\..\\..", scratch.Path("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        char out[MAX_PATH];
        ASSERT_EQ(1, MakeComparableFolder(c.folder.c_str(), out));
        // Being at or below the expected form, and having the same length, together mean equal
        // components ignoring case.
        EXPECT_EQ(1, IsAtOrBelowFolder(out, c.form.c_str()) && strlen(out) == c.form.size()) << out;
    }
    char out[MAX_PATH];
    // A device part makes the call fail and leaves out as "".
    EXPECT_EQ(0, MakeComparableFolder((std::string(shortForm) + "\\CON").c_str(), out));
    EXPECT_STREQ("", out);
}

// Identity: two names of one folder are the same object; another folder,
// or one that is not there, is not.
TEST(PathForm, IdentityIsTheObjectNotTheName)
{
    ScratchFolder scratch("path_form_identity");
    scratch.MakeFolder("One\\Inner");
    scratch.MakeFolder("Two");
    ASSERT_TRUE(MakeUnixLink(scratch.Path("Alias"), scratch.Path("One")));
    char shortForm[MAX_PATH];
    ASSERT_TRUE(GetShortPathNameA(scratch.Path("One").c_str(), shortForm, sizeof shortForm));

    FileIdentity one, other;
    // The reference identity is taken through the plain long name. Every case below is compared
    // with it.
    ASSERT_EQ(1, GetPathIdentity(scratch.Path("One").c_str(), &one));
    struct Case {
        std::string path;
        int same;
    } cases[] = {
        {scratch.Path("One"), 1},
        {scratch.Path("One") + "\\", 1},
        {scratch.Path("One\\Inner\\.."), 1},
        {shortForm, 1},
        {scratch.Path("Alias"), 1},
        {scratch.Path("Two"), 0},
        {scratch.Path("One\\Inner"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each path in the table exists, so getting its identity must succeed. Only the Missing
        // folder below is expected to fail.
        ASSERT_EQ(1, GetPathIdentity(c.path.c_str(), &other));
        EXPECT_EQ(c.same, SameIdentity(&one, &other));
    }
    EXPECT_EQ(0, GetPathIdentity(scratch.Path("Missing").c_str(), &other));
    // "C:" is read as the root of C, so its identity must equal that of "C:\".
    EXPECT_EQ(1, GetPathIdentity("C:", &other)) << "a root form names the root, not the drive's current folder";
    FileIdentity root;
    ASSERT_EQ(1, GetPathIdentity("C:\\", &root));
    EXPECT_EQ(1, SameIdentity(&root, &other));
    RemoveUnixLink(scratch.Path("Alias"));
}

// A protected folder is caught under any name: itself, a folder above it,
// and an alias of either; a folder beside it or below it is not protected.
TEST(PathForm, ProtectedFolderIsCaughtUnderItsAliases)
{
    ScratchFolder scratch("path_form_protected");
    scratch.MakeFolder("System\\Own\\Deeper");
    scratch.MakeFolder("Beside");
    ASSERT_TRUE(MakeUnixLink(scratch.Path("ToSystem"), scratch.Path("System")));
    ASSERT_TRUE(MakeUnixLink(scratch.Path("ToOwn"), scratch.Path("System\\Own")));
    char protectedFolder[MAX_PATH];
    // The protected folder goes through the same MakeComparableFolder step as each case, so both
    // sides of the check are in one form.
    ASSERT_EQ(1, MakeComparableFolder(scratch.Path("System\\Own").c_str(), protectedFolder));

    struct Case {
        std::string folder;
        int covers;
    } cases[] = {
        {scratch.Path("System\\Own"), 1},
        {scratch.Path("System"), 1},
        {scratch.Path(""), 1},
        {scratch.Path("ToSystem"), 1},
        {scratch.Path("ToOwn"), 1},
        {scratch.Path("ToSystem\\Own"), 1},
        {scratch.Path("System\\Own\\Deeper"), 0},
        {scratch.Path("System\\Own\\New"), 0},
        {scratch.Path("Beside"), 0},
        {scratch.Path("Not There"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        char form[MAX_PATH];
        // MakeComparableFolder must also succeed for folders that do not exist yet ("New", "Not
        // There"). They are then judged as not covering the protected folder.
        ASSERT_EQ(1, MakeComparableFolder(c.folder.c_str(), form));
        // A folder covers the protected one when it is that folder or any folder above it, whether
        // named directly or through a link. A folder below it or beside it does not cover it.
        EXPECT_EQ(c.covers, FolderCoversProtected(form, protectedFolder));
    }
    RemoveUnixLink(scratch.Path("ToSystem"));
    RemoveUnixLink(scratch.Path("ToOwn"));
}

TEST(PathForm, RandomNamesAreNewEachTime)
{
    std::set<std::string> names;
    for (int i = 0; i < 8; i++) {
        char name[MAX_PATH];
        ASSERT_EQ(1, MakeRandomName("lv", ".tmp", name));
        // The length is 38: two prefix characters, 32 lowercase hex digits, then ".tmp" starting
        // at offset 34.
        ASSERT_EQ(2u + 32u + 4u, strlen(name)) << name;
        EXPECT_EQ(0, strncmp(name, "lv", 2));
        EXPECT_STREQ(".tmp", name + 34);
        EXPECT_EQ(strlen(name) - 6, strspn(name + 2, "0123456789abcdef")) << name;
        names.insert(name);
    }
    // The set holds eight entries only if all eight names were different.
    EXPECT_EQ(8u, names.size());
    char name[MAX_PATH];
    // A prefix of MAX_PATH minus 32 characters plus 32 hex digits already takes 260 characters,
    // leaving no room for the terminator. The call therefore fails and writes "".
    EXPECT_EQ(0, MakeRandomName(std::string(MAX_PATH - 32, 'p').c_str(), "", name));
    EXPECT_STREQ("", name);
}
