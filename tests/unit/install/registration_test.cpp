// Registration against the real registry of the private Wine prefix. Every
// test starts and ends with the product's keys deleted.
#include "install/registration.h"

#include <gtest/gtest.h>

#include <shlwapi.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "foundation/general.h"
#include "scrambled_names.h"
#include "shell/program_state.h"

namespace {

// Path of the uninstall entry below HKEY_LOCAL_MACHINE. The tests spell it out here instead of
// taking it from the code under test, so RegisterProduct must write exactly this key.
const char UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane";

// The product's key path is held scrambled and unscrambled on every call. Rows and the maker-key
// test both build on it.
std::string ProductKey()
{
    return Unscramble(ProductKeyPath);
}

// Name of the value under the product key that holds the install folder, also unscrambled on each
// call.
std::string FolderValueName()
{
    return Unscramble(InstallFolderValue);
}

// One registry value as read back. When the key or value cannot be read, every field keeps its
// default, so any two missing values compare equal.
struct StoredValue {
    bool present = false;
    DWORD type = REG_NONE;
    std::string bytes;   // exactly as stored, terminator included

    // Equality compares presence, type and raw bytes together. A REG_SZ stored without its
    // terminator therefore differs from one stored with it.
    bool operator==(const StoredValue&) const = default;
};

// Opens the key read-only and queries into a 1024-byte buffer. On success, size comes back as the
// stored byte count, so the terminator is kept exactly as written. A value larger than the buffer
// makes the query fail, and it then reads as absent.
StoredValue ReadValue(HKEY root, const std::string& key, const std::string& name)
{
    StoredValue value;
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return value;
    char data[1024];
    DWORD size = sizeof data;
    // An empty name selects the key's default value, which the file-type rows use.
    if (RegQueryValueExA(handle, name.c_str(), nullptr, &value.type, (BYTE*)data, &size) == ERROR_SUCCESS) {
        value.present = true;
        value.bytes.assign(data, size);
    }
    RegCloseKey(handle);
    return value;
}

// True when the key can be opened for reading, whether or not it holds any values.
bool KeyExists(HKEY root, const std::string& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// A REG_SZ as RegisterProduct must store it: the text and its terminator.
StoredValue Text(const std::string& text)
{
    StoredValue value;
    value.present = true;
    value.type = REG_SZ;
    // Appending '\0' adds a real NUL byte, so "Lumivane" becomes 9 bytes, matching what
    // RegQueryValueExA reports for a terminated REG_SZ.
    value.bytes = text + '\0';
    return value;
}

// One checked entry: root, key path and value name, where an empty name means the key's default
// value.
struct Row {
    HKEY root;
    std::string key;
    std::string name;
};

// The eight entries RegisterProduct writes: five file-type keys under HKEY_CLASSES_ROOT, then the
// uninstall name, the uninstall command and the install folder under HKEY_LOCAL_MACHINE. Tests
// index this list by position, so its order must match the expected array of
// WritesEveryRowAsTerminatedText and the indices in the long-folder test.
std::vector<Row> Rows()
{
    return {
        {HKEY_CLASSES_ROOT, ".Gallery", ""},
        {HKEY_CLASSES_ROOT, "Lumivane.Gallery", ""},
        {HKEY_CLASSES_ROOT, "Lumivane.Gallery\\DefaultIcon", ""},
        {HKEY_CLASSES_ROOT, "Lumivane.Gallery\\Shell\\Open\\Command", ""},
        {HKEY_CLASSES_ROOT, "Lumivane.Gallery\\Shell\\Edit\\Command", ""},
        {HKEY_LOCAL_MACHINE, UninstallKey, "DisplayName"},
        {HKEY_LOCAL_MACHINE, UninstallKey, "UninstallString"},
        {HKEY_LOCAL_MACHINE, ProductKey(), FolderValueName()},
    };
}

// A REG_DWORD as stored: the four bytes of number in the machine's own byte order, the form
// RegQueryValueExA hands back.
StoredValue Number(DWORD number)
{
    StoredValue value;
    value.present = true;
    value.type = REG_DWORD;
    value.bytes.assign((const char*)&number, sizeof number);
    return value;
}

// The uninstall entry's values beside the name and the uninstall command,
// as RegisterProduct must store them for folder (ending in a backslash).
// This program carries the archive tests' tiny payload as its own: 40000,
// 25 and 0 bytes, 40025 bytes in all, which is 40 KB rounded up.
// The local date as the list of installed programs reads InstallDate.
std::string Today()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[gcInstallDateSize];
    // Each field is zero-padded to a fixed width, giving eight digits in all; 2 January 2027
    // becomes 20270102.
    snprintf(text, sizeof text, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return text;
}

// A value name in the uninstall key, paired with the value RegisterProduct must store under it.
struct Detail {
    std::string name;
    StoredValue value;
};

// Paths are built by plain concatenation, and InstallLocation drops the last character. With
// "D:\\Apps\\Lumivane\\" that gives "D:\\Apps\\Lumivane", so the folder must end in exactly one
// backslash.
std::vector<Detail> ExpectedDetails(const std::string& folder)
{
    // Shared by the uninstall command and the quiet one; the quiet one adds /S after the closing
    // quote.
    const std::string uninstaller = folder + "Uninstall\\Uninstall.exe";
    return {
        {"DisplayIcon", Text(folder + "Lumivane Viewer.exe")},
        {"DisplayVersion", Text("1.5.0.0")},
        {"Publisher", Text("Corvexa")},
        {"InstallLocation", Text(folder.substr(0, folder.size() - 1))},
        {"EstimatedSize", Number(40)},
        {"NoModify", Number(1)},
        {"NoRepair", Number(1)},
        {"QuietUninstallString", Text("\"" + uninstaller + "\" /S")},
        {"URLInfoAbout", Text("http://www.corvexa.com")},
        {"InstallDate", Text(Today())},
    };
}

// Every value of every row, and how many subkeys and values each key holds,
// so that an entry written twice or in a second place shows.
struct Snapshot {
    std::vector<StoredValue> values;
    // Two numbers per row, subkeys then values, in row order.
    std::vector<DWORD> counts;
    bool operator==(const Snapshot&) const = default;
};

// Reads each row's value and its key's counts, then every detail value of the uninstall entry.
// From ExpectedDetails only the names are used, so the folder passed to it does not matter.
Snapshot TakeSnapshot()
{
    Snapshot snapshot;
    for (const Row& row : Rows()) {
        snapshot.values.push_back(ReadValue(row.root, row.key, row.name));
        HKEY handle = nullptr;
        // These stay at 0xFFFF when the key cannot be opened, so a missing key does not compare
        // equal to an existing empty one (0 and 0).
        DWORD subkeys = 0xFFFF;
        DWORD values = 0xFFFF;
        if (RegOpenKeyExA(row.root, row.key.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS) {
            RegQueryInfoKeyA(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr);
            RegCloseKey(handle);
        }
        snapshot.counts.push_back(subkeys);
        snapshot.counts.push_back(values);
    }
    for (const Detail& detail : ExpectedDetails("C:\\x\\"))
        snapshot.values.push_back(ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, detail.name));
    return snapshot;
}

// Copies folder into the wizard state RegisterProduct reads, after checking that the text and its
// terminator fit the array.
void SetInstallFolder(const std::string& folder)
{
    ASSERT_LT(folder.size(), sizeof WizardState.InstallFolder);
    strcpy(WizardState.InstallFolder, folder.c_str());
}

class Registration : public ::testing::Test {
protected:
    // Every test begins in setup mode, with fresh program state and none of the product's keys,
    // whatever an earlier test or an interrupted run left.
    void SetUp() override
    {
        ProgramMode = SetupMode;
        ResetProgramState();
        UnregisterProduct();
    }
    void TearDown() override
    {
        // Deletes the keys again and puts back setup mode, since several tests switch ProgramMode.
        UnregisterProduct();
        ProgramMode = SetupMode;
    }
};

// Each row must hold REG_SZ text with exactly one terminator. The separate size check makes a
// missing or doubled terminator show even where the printed texts look alike.
TEST_F(Registration, WritesEveryRowAsTerminatedText)
{
    SetInstallFolder("C:\\Program Files\\Corvexa\\Lumivane\\");
    RegisterProduct();

    const std::string folder = "C:\\Program Files\\Corvexa\\Lumivane\\";
    // In the same order as Rows(). The last entry is the folder without its trailing backslash.
    const StoredValue expected[] = {
        Text("Lumivane.Gallery"),
        Text("Lumivane Gallery"),
        Text(folder + "Data Root\\System\\Overlays\\Icon.ico"),
        Text("\"" + folder + "Lumivane Viewer.exe\" \"%1\""),
        Text("\"" + folder + "Lumivane Builder.exe\" \"%1\""),
        Text("Lumivane"),
        Text("\"" + folder + "Uninstall\\Uninstall.exe\""),
        Text("C:\\Program Files\\Corvexa\\Lumivane"),
    };
    std::vector<Row> rows = Rows();
    for (size_t i = 0; i < rows.size(); i++) {
        // Labels any failure with the one-based row number and its key.
        SCOPED_TRACE("row " + std::to_string(i + 1) + ": " + rows[i].key);
        StoredValue stored = ReadValue(rows[i].root, rows[i].key, rows[i].name);
        EXPECT_TRUE(stored.present);
        EXPECT_EQ((DWORD)REG_SZ, stored.type);
        EXPECT_EQ(expected[i].bytes.size(), stored.bytes.size());
        EXPECT_EQ(expected[i].bytes, stored.bytes);
    }
}

// Read back exactly, in an ordinary folder and in one with spaces, with the
// rest of the entry beside them unchanged and nothing else in the key.
TEST_F(Registration, WritesTheUninstallEntryDetails)
{
    // Each pass starts from no keys, so values left by the first folder cannot satisfy the second.
    for (const std::string folder : {"C:\\Program Files\\Corvexa\\Lumivane\\", "D:\\Apps\\Lumivane\\"}) {
        SCOPED_TRACE(folder);
        UnregisterProduct();
        SetInstallFolder(folder);
        RegisterProduct();

        for (const Detail& detail : ExpectedDetails(folder)) {
            SCOPED_TRACE(detail.name);
            // Each detail must match in presence, type and bytes, so a number stored as text
            // fails.
            EXPECT_TRUE(detail.value == ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, detail.name));
        }
        EXPECT_EQ(Text("Lumivane"), ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, "DisplayName"));
        EXPECT_EQ(Text("\"" + folder + "Uninstall\\Uninstall.exe\""),
                  ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, "UninstallString"));
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, KEY_READ, &key));
        DWORD values = 0;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                         nullptr, nullptr, nullptr);
        RegCloseKey(key);
        // The name and uninstall command plus the ten details make 12. Any extra value written
        // into the key raises the count.
        EXPECT_EQ(2 + ExpectedDetails(folder).size(), values);
    }
}

// A second run over an existing registration must leave every value, and every key's subkey and
// value counts, as the first run left them.
TEST_F(Registration, SecondRunLeavesTheSameEntries)
{
    SetInstallFolder("C:\\Apps\\Lumivane\\");
    RegisterProduct();
    Snapshot once = TakeSnapshot();
    RegisterProduct();
    EXPECT_TRUE(once == TakeSnapshot());
}

// For each non-setup mode, RegisterProduct must create none of the rows' keys when nothing is
// registered. Over a setup-mode registration, it must change nothing at all.
TEST_F(Registration, UninstallAndAddOnModesWriteNothing)
{
    for (ProgramModeKind mode : {UninstallMode, AddOnMode}) {
        SCOPED_TRACE(mode);
        UnregisterProduct();

        ProgramMode = mode;
        SetInstallFolder("D:\\Elsewhere\\");
        RegisterProduct();
        // Checks that the key exists, not just a value, so even an empty key made by these modes
        // fails.
        for (const Row& row : Rows())
            EXPECT_FALSE(KeyExists(row.root, row.key)) << row.key;

        // Nor may they replace the main product's entries.
        ProgramMode = SetupMode;
        SetInstallFolder("C:\\Apps\\Lumivane\\");
        RegisterProduct();
        Snapshot product = TakeSnapshot();
        ProgramMode = mode;
        SetInstallFolder("D:\\Elsewhere\\");
        RegisterProduct();
        EXPECT_TRUE(product == TakeSnapshot());
        // Setup mode again, so the next pass's UnregisterProduct and the next registration run in
        // it.
        ProgramMode = SetupMode;
    }
}

// The folder is stored without its trailing backslash, and ReadInstallFolder appends one when
// reading it back.
TEST_F(Registration, FolderReadsBackWithOneBackslash)
{
    SetInstallFolder("C:\\Apps\\Lumivane\\");
    RegisterProduct();
    EXPECT_EQ(Text("C:\\Apps\\Lumivane"), ReadValue(HKEY_LOCAL_MACHINE, ProductKey(), FolderValueName()));

    // A stale folder shows that the result comes from the registry and not from what was set
    // before.
    SetInstallFolder("stale");
    EXPECT_EQ(1, ReadInstallFolder());
    EXPECT_STREQ("C:\\Apps\\Lumivane\\", WizardState.InstallFolder);
}

// After removal, every row's key and the folder value must be gone. ReadInstallFolder must then
// return 0 and leave an empty folder.
TEST_F(Registration, UnregisterRemovesEverything)
{
    SetInstallFolder("C:\\Apps\\Lumivane\\");
    RegisterProduct();
    ASSERT_EQ(1, ReadInstallFolder());

    UnregisterProduct();

    for (const Row& row : Rows())
        EXPECT_FALSE(KeyExists(row.root, row.key)) << row.key;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Lumivane.Gallery"));
    EXPECT_EQ(0, ReadInstallFolder());
    EXPECT_STREQ("", WizardState.InstallFolder);
}

// The maker's key goes with the product's only when nothing else of the
// maker's is in it.
TEST_F(Registration, TheMakersKeyGoesOnlyWhenEmpty)
{
    // The maker's key is the product key's parent: everything before its last backslash.
    const std::string product = ProductKey();
    const std::string maker = product.substr(0, product.rfind('\\'));
    enum class Other { Nothing, Product, Value };
    // Each case puts something else into the maker's key before the removal and states whether the
    // key must survive it.
    const struct {
        const char* name;
        Other other;
        bool makerStays;
    } cases[] = {
        {"nothing else", Other::Nothing, false},
        {"another product", Other::Product, true},
        {"a value of its own", Other::Value, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetInstallFolder("C:\\Apps\\Lumivane\\");
        RegisterProduct();
        HKEY key = nullptr;
        if (c.other == Other::Product) {
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, (maker + "\\Other Product").c_str(), 0,
                                                     nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
            RegCloseKey(key);
        } else if (c.other == Other::Value) {
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, maker.c_str(), 0, KEY_ALL_ACCESS, &key));
            // Two bytes store "x" together with its terminator.
            RegSetValueExA(key, "Licence", 0, REG_SZ, (const BYTE*)"x", 2);
            RegCloseKey(key);
        }

        UnregisterProduct();

        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, product));
        EXPECT_EQ(c.makerStays, KeyExists(HKEY_LOCAL_MACHINE, maker));
        if (c.other == Other::Product) {
            EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, maker + "\\Other Product"));
        }
        // Deletes the maker's key and whatever is left in it, so the next case starts without it.
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, maker.c_str());
    }
}

// FormatInstallDate must zero-pad month and day to two digits each and write the full four-digit
// year.
TEST(InstallDate, YearMonthDayWithLeadingZeros)
{
    const struct {
        WORD year, month, day;
        const char* text;
    } cases[] = {
        {2026, 12, 13, "20261213"},
        {2027, 1, 2, "20270102"},
        {1999, 10, 31, "19991031"},
    };
    for (const auto& c : cases) {
        // Zero-initialised, so only year, month and day carry values.
        SYSTEMTIME date = {};
        date.wYear = c.year;
        date.wMonth = c.month;
        date.wDay = c.day;
        char text[gcInstallDateSize];
        FormatInstallDate(&date, text);
        EXPECT_STREQ(c.text, text);
    }
}

// A folder so long that some paths in it no longer fit MAX_PATH, or no
// longer with the quotes of a command: those entries are left out rather
// than written cut, the rest are written whole.
TEST_F(Registration, LongFolderLeavesOutOnlyThePathsThatDoNotFit)
{
    std::string folder = "C:\\" + std::string(232, 'f') + "\\";   // 236 characters
    SetInstallFolder(folder);
    RegisterProduct();

    // Positions in Rows(): 2 is the icon, 3 and 4 the open and edit commands, 5 the name, 6 the
    // uninstall command, 7 the folder.
    std::vector<Row> rows = Rows();
    EXPECT_FALSE(ReadValue(rows[2].root, rows[2].key, rows[2].name).present);   // the icon: 270
    // 257 and 258 characters with the quotes, then the document argument.
    EXPECT_EQ(Text("\"" + folder + "Lumivane Viewer.exe\" \"%1\""), ReadValue(rows[3].root, rows[3].key, ""));
    EXPECT_EQ(Text("\"" + folder + "Lumivane Builder.exe\" \"%1\""), ReadValue(rows[4].root, rows[4].key, ""));
    // 259 characters fit a path, but not with its two quotes.
    EXPECT_FALSE(ReadValue(rows[6].root, rows[6].key, rows[6].name).present);
    // The name holds no path and is written whatever the folder's length. The folder value, 235
    // characters without the backslash, is kept as well.
    EXPECT_EQ(Text("Lumivane"), ReadValue(rows[5].root, rows[5].key, rows[5].name));
    EXPECT_EQ(Text(folder.substr(0, folder.size() - 1)), ReadValue(rows[7].root, rows[7].key, rows[7].name));
    // The quiet command goes with the uninstall command it extends.
    EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, UninstallKey, "QuietUninstallString").present);
}

// ---------------------------------------------------------------------------
// ReadInstallFolder against values stored by hand

TEST_F(Registration, ReadInstallFolderTakesOnlyTextThatFits)
{
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;    // as stored
        bool storeValue;      // false: the key exists without the value
        int result;
        std::string folder;
    };
    // 258 characters read back as 259 with the appended backslash. One more character makes
    // ReadInstallFolder refuse with 0. Only REG_SZ is taken, even text missing its terminator;
    // REG_EXPAND_SZ, binary and number values are refused.
    const std::string longest(258, 'x');
    const Case cases[] = {
        {"ordinary folder", REG_SZ, std::string("C:\\Apps\\Lumivane") + '\0', true, 1, "C:\\Apps\\Lumivane\\"},
        {"empty text", REG_SZ, std::string(1, '\0'), true, 1, ""},
        {"258 characters", REG_SZ, longest + '\0', true, 1, longest + "\\"},
        {"259 characters (260 bytes)", REG_SZ, longest + "y" + '\0', true, 0, ""},
        {"300 characters", REG_SZ, std::string(300, 'z') + '\0', true, 0, ""},
        {"stored without terminator", REG_SZ, "C:\\Apps", true, 1, "C:\\Apps\\"},
        {"a number", REG_DWORD, std::string("\x01\x00\x00\x00", 4), true, 0, ""},
        {"binary text", REG_BINARY, std::string("C:\\Apps") + '\0', true, 0, ""},
        {"expandable text", REG_EXPAND_SZ, std::string("C:\\Apps") + '\0', true, 0, ""},
        {"no value", REG_SZ, "", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnregisterProduct();
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, ProductKey().c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        if (c.storeValue) {
            ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, FolderValueName().c_str(), 0, c.type,
                                                    (const BYTE*)c.bytes.data(), (DWORD)c.bytes.size()));
        }
        RegCloseKey(key);
        // Fills the folder with 'Q' up to a final terminator. Each case must therefore replace the
        // whole string, and a refusal must leave it empty rather than keep the fill.
        memset(WizardState.InstallFolder, 'Q', sizeof WizardState.InstallFolder - 1);
        WizardState.InstallFolder[sizeof WizardState.InstallFolder - 1] = '\0';

        EXPECT_EQ(c.result, ReadInstallFolder());
        EXPECT_EQ(c.folder, WizardState.InstallFolder);
    }
}

// ---------------------------------------------------------------------------
// InstallPath

TEST(InstallPaths, FolderAndRelativePathOrNothing)
{
    struct Case {
        const char* name;
        std::string folder;
        std::string relative;
        std::string result;
    };
    // "C:\\" plus 246 characters plus a backslash is 250 characters. Nine more make 259 and fit;
    // ten make 260 and are refused with an empty result.
    const std::string folder250 = "C:\\" + std::string(246, 'f') + "\\";
    const Case cases[] = {
        {"ordinary", "C:\\Apps\\", "Uninstall\\Uninstall.exe", "C:\\Apps\\Uninstall\\Uninstall.exe"},
        {"empty folder", "", "Lumivane Viewer.exe", "Lumivane Viewer.exe"},
        {"empty relative path", "C:\\Apps\\", "", "C:\\Apps\\"},
        {"259 characters fit", folder250, "123456789", folder250 + "123456789"},
        {"260 characters do not", folder250, "1234567890", ""},
        {"full folder", "C:\\" + std::string(255, 'g') + "\\", "Lumivane Viewer.exe", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh state for each case, so a folder from an earlier case or test does not carry over.
        ResetProgramState();
        SetInstallFolder(c.folder);
        const char* path = InstallPath(c.relative.c_str());
        EXPECT_EQ(c.result, path);
        // Every result, refusals included, is shorter than MAX_PATH. An empty folder returns the
        // relative path unchanged.
        EXPECT_LT(strlen(path), (size_t)MAX_PATH);
    }
}

// ---------------------------------------------------------------------------
// Quoted commands and the size in kilobytes

TEST(QuotedCommands, ProgramInQuotesThenTheArgumentsOrNothing)
{
    struct Case {
        const char* name;
        std::string program;
        const char* arguments;
        size_t size;
        int result;
        std::string command;
    };
    // 255 characters; with two quotes and " /S" the command is 260 characters. Its terminator
    // needs a size of 261, so 260 is refused. "C:\\x" needs 4 + 2 + 1 = 7 bytes, more than 6.
    const std::string path255 = "C:\\" + std::string(252, 'p');
    const Case cases[] = {
        {"path with spaces", "C:\\Program Files\\Corvexa\\Lumivane\\Uninstall\\Uninstall.exe", " /S",
         MAX_PATH, 1, "\"C:\\Program Files\\Corvexa\\Lumivane\\Uninstall\\Uninstall.exe\" /S"},
        {"no arguments", "C:\\Apps\\Viewer.exe", nullptr, MAX_PATH, 1, "\"C:\\Apps\\Viewer.exe\""},
        {"empty arguments", "C:\\Apps\\Viewer.exe", "", MAX_PATH, 1, "\"C:\\Apps\\Viewer.exe\""},
        {"document argument", "C:\\A B\\Viewer.exe", " \"%1\"", MAX_PATH, 1, "\"C:\\A B\\Viewer.exe\" \"%1\""},
        {"exactly fills the buffer", path255, " /S", 261, 1, "\"" + path255 + "\" /S"},
        {"one byte short", path255, " /S", 260, 0, "-"},
        {"no room for the quotes", "C:\\x", nullptr, 6, 0, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The byte at index size lies past what QuoteCommand may touch and must still be '#'
        // afterwards. Null and empty arguments give the same command.
        std::vector<char> buffer(c.size + 1, '#');   // one guard byte past the size
        strcpy(buffer.data(), "-");   // what a refusal must leave
        EXPECT_EQ(c.result, QuoteCommand(buffer.data(), c.size, c.program.c_str(), c.arguments));
        EXPECT_EQ(c.command, buffer.data());
        EXPECT_EQ('#', buffer[c.size]);
    }
}

// Bytes are rounded up to whole kilobytes: 1023 and 1024 give 1, 1025 gives 2, 40025 gives 40.
// Results saturate at 0xFFFFFFFF, so one byte past 0xFFFFFFFF kilobytes, and the largest 64-bit
// count, stay at that limit.
TEST(EstimatedSize, WholeKilobytesRoundedUp)
{
    struct Case {
        unsigned long long bytes;
        DWORD kilobytes;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {1023, 1},
        {1024, 1},
        {1025, 2},
        {40025, 40},
        {3ull << 30, 3u << 20},
        {0xFFFFFFFFull * 1024, 0xFFFFFFFFu},
        {0xFFFFFFFFull * 1024 + 1, 0xFFFFFFFFu},
        {~0ull, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.kilobytes, EstimatedSizeKilobytes(c.bytes)) << c.bytes;
}

TEST(InstallPaths, QuotedForACommandOrNothing)
{
    struct Case {
        const char* name;
        std::string folder;
        std::string relative;
        int result;
        std::string quoted;
    };
    // 250 characters plus 7 is 257, and with its quotes 259 fits a MAX_PATH buffer with the
    // terminator. 258 characters would need 261 bytes.
    const std::string folder250 = "C:\\" + std::string(246, 'f') + "\\";
    const Case cases[] = {
        {"with spaces", "C:\\Program Files\\Corvexa\\Lumivane\\", "Uninstall\\Uninstall.exe", 1,
         "\"C:\\Program Files\\Corvexa\\Lumivane\\Uninstall\\Uninstall.exe\""},
        {"257 characters and the quotes fit", folder250, "1234567", 1, "\"" + folder250 + "1234567\""},
        {"258 characters do not", folder250, "12345678", 0, ""},
        {"a path that does not fit at all", folder250, "1234567890", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProgramState();
        SetInstallFolder(c.folder);
        char quoted[MAX_PATH];
        // The 'x' fill has no terminator, so a refusal must still write an empty, terminated
        // string.
        memset(quoted, 'x', sizeof quoted);
        EXPECT_EQ(c.result, QuoteInstallPath(c.relative.c_str(), quoted));
        EXPECT_EQ(c.quoted, quoted);
    }
}

// The installed version against ours (1.6.0.2): missing parts count as 0,
// and anything that is not one to four numbers of 0 to 65535 joined by
// single dots is unknown, never taken for older or newer.
TEST(ProductVersions, TheInstalledVersionIsSameOlderNewerOrUnknown)
{
    const WORD ours[4] = {1, 6, 0, 2};
    struct Case {
        const char* installed;
        InstalledVersionKind kind;
    } cases[] = {
        {"1.6.0.2", InstalledVersionSame},
        {"01.06.0.002", InstalledVersionSame},
        {"1.6.0.1", InstalledVersionOlder},
        {"1.5.65535.65535", InstalledVersionOlder},
        {"1.6", InstalledVersionOlder},
        {"1", InstalledVersionOlder},
        {"1.6.0.3", InstalledVersionNewer},
        {"1.10", InstalledVersionNewer},
        {"2", InstalledVersionNewer},
        {nullptr, InstalledVersionUnknown},
        {"", InstalledVersionUnknown},
        {"1.6.0.2.0", InstalledVersionUnknown},
        {"1..6", InstalledVersionUnknown},
        {"1.6.", InstalledVersionUnknown},
        {".1.6", InstalledVersionUnknown},
        {" 1.6", InstalledVersionUnknown},
        {"1.6 beta", InstalledVersionUnknown},
        {"v1.6", InstalledVersionUnknown},
        {"-1.6", InstalledVersionUnknown},
        {"1.65536", InstalledVersionUnknown},
        {"99999999999999999999.0", InstalledVersionUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.kind, CompareInstalledVersion(c.installed, ours)) << (c.installed ? c.installed : "(none)");
}

}  // namespace
