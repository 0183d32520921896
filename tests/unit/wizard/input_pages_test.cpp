// The input pages: their rules on plain inputs (the licence text, the
// install folder's text and checks, the Start-menu choices), and the real
// dialogs of this program's resources worked by the page robot.
#include "wizard/input_pages.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <string.h>

#include <string>

#include "foundation/general.h"
#include "install/shortcuts.h"
#include "page_robot.h"
#include "resources/resource.h"
#include "shell/program_state.h"
#include "shell/program_texts.h"
#include "shell/run_options.h"
#include "support/unix_link.h"
#include "wizard_fixture.h"

namespace {

// Reads the licence bytes straight from the running program's own resources, taking the resource's
// exact size rather than stopping at a terminator, so tests can compare the page's text with its
// source. When the resource is not found the result is empty, which the size assertion in the
// resource test then reports.
std::string LicenceResource()
{
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_LICENCE), "BINARY");
    if (!resource)
        return "";
    const char* bytes = (const char*)LockResource(LoadResource(nullptr, resource));
    return std::string(bytes, SizeofResource(nullptr, resource));
}

// Takes over a buffer returned by the licence loaders, frees it with FreeMemoryBlock and returns a
// copy. A null result becomes the text "(null)", so a failed load fails the comparison instead of
// building a std::string from a null pointer.
std::string TakeLicenceText(char* text)
{
    std::string taken = text ? text : "(null)";
    FreeMemoryBlock(text);
    return taken;
}

}  // namespace

TEST(LicenceText, AllButTheLastTwoBytesAreShown)
{
    // Exactly two bytes are dropped whatever they are: "No final break" has 14 bytes and shows its
    // first 12. Inputs of fewer than two bytes, such as "x" or nothing, give an empty text.
    const struct {
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"Line one\r\nLine two\r\n", "Line one\r\nLine two"},
        {"No final break", "No final bre"},
        {"\r\n", ""},
        {"x", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, TakeLicenceText(CopyLicenceText(c.bytes.data(), (DWORD)c.bytes.size())))
            << "from \"" << c.bytes << "\"";
}

TEST(LicenceText, TheResourceIsCopiedNeverCut)
{
    std::string resource = LicenceResource();
    // The resource must end with a CR LF pair, so that the expected page text is the resource less
    // its final line break.
    ASSERT_GE(resource.size(), 2u);
    ASSERT_EQ("\r\n", resource.substr(resource.size() - 2));

    EXPECT_EQ(resource.substr(0, resource.size() - 2), TakeLicenceText(LoadLicenceText()));
    // The resource keeps its line break, so a second showing is the same.
    EXPECT_EQ(resource, LicenceResource());
    EXPECT_EQ(resource.substr(0, resource.size() - 2), TakeLicenceText(LoadLicenceText()));
}

TEST(InstallFolderText, DefaultIsProgramFilesWithTheMakersFolder)
{
    // "C:\" plus 245 letters is 248 characters. The maker's and product's folders, with their
    // separators, add 17 more, 265 in all, which cannot fit MAX_PATH, so the call returns 0.
    const std::string longParent = "C:\\" + std::string(MAX_PATH - 15, 'p');
    const struct {
        std::string programFiles;
        int result;
        const char* expected;
    } cases[] = {
        {"C:\\Program Files", 1, "C:\\Program Files\\Corvexa\\Lumivane"},
        {"D:\\", 1, "D:\\Corvexa\\Lumivane"},
        {longParent, 0, ""},
    };
    // For a root such as "D:\" the existing backslash is reused, so no doubled separator appears.
    for (const auto& c : cases) {
        // Starting from a non-empty text shows that every case writes the buffer, including the
        // failing one, which leaves it empty.
        char folder[MAX_PATH] = "unchanged";
        EXPECT_EQ(c.result, ComposeDefaultInstallFolder(c.programFiles.c_str(), folder)) << c.programFiles;
        EXPECT_STREQ(c.expected, folder) << c.programFiles;
    }
}

TEST(InstallFolderText, OneTrailingBackslashIsStripped)
{
    const struct {
        const char* folder;
        const char* expected;
    } cases[] = {
        {"C:\\Games\\Lumivane\\", "C:\\Games\\Lumivane"},
        {"C:\\Games\\Lumivane", "C:\\Games\\Lumivane"},
        {"C:\\Games\\\\", "C:\\Games\\"},
        {"\\", ""},
        {"", ""},
    };
    // Only one backslash goes: "C:\Games\\" keeps its first trailing backslash, giving 9
    // characters, and a lone "\" becomes empty with length 0. In every case the return value is
    // the new length.
    for (const auto& c : cases) {
        char folder[MAX_PATH];
        lstrcpyA(folder, c.folder);
        EXPECT_EQ((int)strlen(c.expected), StripTrailingBackslash(folder)) << c.folder;
        EXPECT_STREQ(c.expected, folder) << c.folder;
    }
}

using InstallFolderNext = WizardTest;

// Next on the install-folder page, from the folder text to the decision.
TEST_F(InstallFolderNext, ChecksTheFolderAndPutsTheBackslashBack)
{
    scratch.MakeFolder("Existing");
    scratch.MakeFile("File", "a file, not a folder");
    // The order matters: Warning follows Question, so the boxes >= Question test below covers both
    // cases that ask the question.
    enum { NoBox, Question, Warning };
    const struct {
        const char* name;
        std::string text;        // the folder as the page shows it
        int answer;              // to the question, when it is asked
        int result;
        int boxes;               // NoBox, Question, or Question then Warning
        bool created;            // the folder is there afterwards
    } cases[] = {
        {"existing", scratch.Path("Existing"), IDYES, 1, NoBox, true},
        {"existing, with backslash", scratch.Path("Existing") + "\\", IDYES, 1, NoBox, true},
        {"missing, made with its parents", scratch.Path("New\\Deeper\\Lumivane"), IDYES, 1, Question, true},
        {"missing, not wanted", scratch.Path("Unwanted"), IDNO, 0, Question, false},
        {"cannot be made", scratch.Path("File\\Lumivane"), IDYES, 0, Warning, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        // Only cases that raise the question queue an answer; the warning in the last case needs
        // none.
        if (c.boxes != NoBox)
            recorder.Answer(c.answer);
        // The expected folder is the text less one trailing backslash. After the call
        // InstallFolder holds it with exactly one backslash, and InstallFolderLength counts it
        // without that backslash, so "C:\X\" and "C:\X" both give "C:\X\" and length 4.
        std::string folder = c.text;
        if (folder.back() == '\\')
            folder.pop_back();

        EXPECT_EQ(c.result, ConfirmInstallFolder((HWND)0x1234, c.text.c_str()));

        // The folder is stored even when the result is 0, as in the declined case and the failed
        // case.
        EXPECT_EQ(folder + "\\", WizardState.InstallFolder);
        EXPECT_EQ((int)folder.size(), WizardState.InstallFolderLength);
        // The folder that cannot be made lies beneath a file, so creating it fails and the warning
        // follows the yes answer.
        EXPECT_EQ(c.created, GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES);
        // Warning stands for the question followed by the warning, hence two boxes.
        size_t expectedBoxes = c.boxes == NoBox ? 0 : c.boxes == Question ? 1 : 2;
        ASSERT_EQ(expectedBoxes, recorder.Boxes().size());
        if (c.boxes >= Question) {
            EXPECT_EQ(ProgramTexts.CreateFolderQuestion, recorder.Boxes()[0].text);
            EXPECT_EQ((UINT)(MB_YESNO | MB_ICONQUESTION), recorder.Boxes()[0].style);
            // The window passed to the call owns the question box.
            EXPECT_EQ((HWND)0x1234, recorder.Boxes()[0].owner);
            EXPECT_EQ(ProgramTexts.SetupCaption, recorder.Boxes()[0].caption);
        }
        if (c.boxes == Warning) {
            EXPECT_EQ(ProgramTexts.FolderNotCreated, recorder.Boxes()[1].text);
            EXPECT_EQ((UINT)MB_ICONWARNING, recorder.Boxes()[1].style);
        }
    }
}

// Whatever spelling the folder comes in, one form of it is checked, made and
// kept; a spelling of a drive root or of one of the system's own folders
// (here the scratch stand-ins) is refused, and so is a text that names no
// folder. A refused folder leaves InstallFolder as it was.
TEST_F(InstallFolderNext, OneFormOfTheFolderIsCheckedAndKept)
{
    scratch.MakeFolder("A Long Folder Name");
    char shortForm[MAX_PATH];
    // The short form of an existing long-named folder lets a case show that the kept form spells
    // it out in full.
    ASSERT_TRUE(GetShortPathNameA(scratch.Path("A Long Folder Name").c_str(), shortForm, sizeof shortForm));
    // A Unix link named Apps that points at Program Files gives a spelling which reaches Program
    // Files through another name.
    ASSERT_TRUE(MakeUnixLink(scratch.Path("Apps"), scratch.Path("Program Files")));
    // Each case first puts this text in InstallFolder, so a refusal can be seen to leave it
    // untouched.
    const std::string kept = "C:\\Kept\\";
    // Going by the expected forms: "." and ".." steps and doubled backslashes fold away, and the
    // trailing dot and space are dropped in the short-form case. "C:\Program Files\.." comes to
    // the drive root, while a wildcard, a device name such as CON or a relative name names no
    // folder to make.
    const struct {
        std::string text;
        std::string form;  // what InstallFolder holds afterwards, backslash and all
        std::string refusal;
    } cases[] = {
        {scratch.Path("A Long Folder Name\\.\\Sub\\..\\\\"), scratch.Path("A Long Folder Name") + "\\", ""},
        {std::string(shortForm) + "\\Lumivane. ", scratch.Path("A Long Folder Name\\Lumivane") + "\\", ""},
        {"C:\\Program Files\\..", kept, ProgramTexts.FolderProtected},
        {"c:\\", kept, ProgramTexts.FolderProtected},
        {scratch.Path("Program Files"), kept, ProgramTexts.FolderProtected},
        {scratch.Path("Program Files\\Corvexa\\.."), kept, ProgramTexts.FolderProtected},
        {scratch.Path("Apps"), kept, ProgramTexts.FolderProtected},
        // "Exist*" would find "Existing"; it is not taken for a folder at all.
        {scratch.Path("Exist*"), kept, ProgramTexts.FolderNotCreated},
        {scratch.Path("Data\\CON"), kept, ProgramTexts.FolderNotCreated},
        {"Lumivane", kept, ProgramTexts.FolderNotCreated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        recorder.Clear();
        // Yes is queued in every case, so an accepted missing folder is made. A refused case still
        // shows exactly one box, its refusal, so no question comes before a refusal.
        recorder.Answer(IDYES);
        lstrcpyA(WizardState.InstallFolder, kept.c_str());
        EXPECT_EQ(c.refusal.empty() ? 1 : 0, ConfirmInstallFolder(nullptr, c.text.c_str()));
        // Compared without regard to case, because the letters of the kept form need not match the
        // text's.
        EXPECT_EQ(0, lstrcmpiA(c.form.c_str(), WizardState.InstallFolder)) << WizardState.InstallFolder;
        if (c.refusal.empty()) {
            // Cutting the scratch root and its separator off the kept form gives the name relative
            // to scratch, which must now be a folder on disk.
            EXPECT_TRUE(scratch.IsFolder(c.form.substr(scratch.Path().size() + 1))) << c.form;
            continue;
        }
        ASSERT_EQ(1u, recorder.Boxes().size());
        EXPECT_EQ(c.refusal, recorder.Boxes()[0].text);
        EXPECT_EQ((UINT)MB_ICONWARNING, recorder.Boxes()[0].style);
    }
    // The refused spellings of Program Files made no product folder inside it.
    EXPECT_FALSE(scratch.Exists("Program Files\\Lumivane"));
    // The link is removed so it does not outlive this test.
    RemoveUnixLink(scratch.Path("Apps"));
}

namespace {

// Whether the folder's security, as the system reports it, lets everyone in.
bool EveryoneHasAccess(const std::string& folder)
{
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory, and READ_CONTROL is all that
    // GetSecurityInfo needs to read the access list.
    HANDLE handle = CreateFileA(folder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, handle) << folder;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The list points into the descriptor that GetSecurityInfo allocates. So the handle can be
    // closed at once, but the descriptor is freed only after the list has been walked.
    const DWORD read = GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                       nullptr, &descriptor);
    CloseHandle(handle);
    EXPECT_EQ((DWORD)ERROR_SUCCESS, read) << folder;
    bool everyone = false;
    for (DWORD i = 0; list && i < list->AceCount; i++) {
        ACE_HEADER* header = nullptr;
        // Only access-allowed entries are looked at. A denying entry for everyone neither counts
        // as access nor cancels an allowing one.
        if (GetAce(list, i, reinterpret_cast<void**>(&header)) && header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            char* text = nullptr;
            // The entry's SID begins at SidStart. Its string form is compared with the SID text
            // for everyone and then freed with LocalFree.
            if (ConvertSidToStringSidA(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart, &text)) {
                everyone = everyone || strcmp(text, "S-1-1-0") == 0;
                LocalFree(text);
            }
        }
    }
    LocalFree(descriptor);
    return everyone;
}

}  // namespace

// The elevated setup (every program under Wine) gives the folders it makes
// outside Program Files their protection at creation; inside, they inherit
// Program Files' own. Wine keeps only Unix permission bits and makes a
// descriptor up from them, so all it can show is that the protected folders
// are closed to everyone else, where default ones let everyone read (the
// descriptor itself is checked as built in the relaunch tests).
TEST_F(InstallFolderNext, FoldersMadeOutsideProgramFilesGetItsProtection)
{
    // The first folder lies outside Program Files under a new parent; the second is made inside
    // Program Files.
    const struct {
        const char* folder;
        bool protectedFolder;
    } cases[] = {
        {"Apps\\Lumivane", true},
        {"Program Files\\Corvexa\\Lumivane", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Both folders are missing, so the question is asked and yes makes them.
        recorder.Answer(IDYES);
        ASSERT_EQ(1, ConfirmInstallFolder(nullptr, scratch.Path(c.folder).c_str()));
        EXPECT_EQ(!c.protectedFolder, EveryoneHasAccess(scratch.Path(c.folder)));
        if (c.protectedFolder) {
            // The parent Apps is checked as well and must also be closed to everyone, not only the
            // innermost folder.
            EXPECT_FALSE(EveryoneHasAccess(scratch.Path("Apps")));
        }
    }
}

TEST_F(InstallFolderNext, AFolderWithoutRoomForItsBackslashIsRefused)
{
    // 258 characters and the backslash fill MAX_PATH with the terminator.
    std::string base = scratch.Path("L") + "\\";
    std::string fits = base + std::string(MAX_PATH - 2 - base.size(), 'f');
    // One more character gives 259, which leaves no room for the backslash.
    std::string tooLong = fits + "g";
    ASSERT_EQ((size_t)MAX_PATH - 2, fits.size());

    // The payload's names do not fit below it, which the next test tries;
    // here it is enough that the first check passed it.
    EXPECT_EQ(0, ConfirmInstallFolder(nullptr, fits.c_str()));
    // A 258-character folder passes the length check but leaves no room for any payload name, so
    // the single box is the payload refusal rather than FolderTooLong.
    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ(ProgramTexts.FolderTooLongForPayload, recorder.Boxes()[0].text);
    recorder.Clear();
    // A short folder declined at the question still becomes InstallFolder, which gives a known
    // value that the loop can show unchanged.
    std::string taken = scratch.Path("Taken");
    recorder.Answer(IDNO);
    EXPECT_EQ(0, ConfirmInstallFolder(nullptr, taken.c_str()));
    EXPECT_EQ(taken + "\\", WizardState.InstallFolder);

    // The three texts are 259 characters, 260 with a backslash that stripping brings back to 259,
    // and 559. Each is refused with FolderTooLong before anything is stored.
    for (const std::string& text : {tooLong, tooLong + "\\", tooLong + std::string(300, 'h')}) {
        recorder.Clear();
        EXPECT_EQ(0, ConfirmInstallFolder(nullptr, text.c_str()));
        ASSERT_EQ(1u, recorder.Boxes().size());
        EXPECT_EQ(ProgramTexts.FolderTooLong, recorder.Boxes()[0].text);
        EXPECT_EQ((UINT)MB_ICONWARNING, recorder.Boxes()[0].style);
        // InstallFolder still holds the last folder taken.
        EXPECT_EQ(taken + "\\", WizardState.InstallFolder);
    }
}

TEST(InstallFolderText, AFolderHoldsNamesThatFitMaxPathWithItsBackslash)
{
    const struct {
        int folder, name, fits;
    } cases[] = {
        {39, 219, 1},  // the default folder on 64-bit Windows and its longest name
        {39, 220, 0},
        {258, 0, 1},
        {3, 255, 1},
        {3, 256, 0},
        {0, 0, 1},
        {-1, 10, 0},
        {10, -1, 0},
    };
    // A folder holds a name when folder plus name is at most MAX_PATH - 2, leaving room for the
    // backslash between them and the terminator. 39 + 1 + 219 + 1 = 260 fits and one more
    // character does not; the negative lengths here do not fit.
    for (const auto& c : cases)
        EXPECT_EQ(c.fits, FolderHoldsNames(c.folder, c.name)) << c.folder << " + " << c.name;
}

// The payload of these tests is the archive tests' tiny one, whose longest
// name is "Data Root\Empty.txt".
TEST_F(InstallFolderNext, AFolderTooLongForThePayloadsLongestNameIsRefusedBeforeAnythingIsMade)
{
    // The longest name is 19 characters, so fits comes to MAX_PATH - 2 - 19 = 239 characters, and
    // 239 + 1 + 19 + 1 = 260.
    const size_t longest = strlen("Data Root\\Empty.txt");
    std::string base = scratch.Path("P") + "\\";
    std::string fits = base + std::string(MAX_PATH - 2 - longest - base.size(), 'f');
    // Once one trailing backslash is stripped, each text is one or two characters too long: 240,
    // 240 and 241.
    for (const std::string& text : {fits + "g", fits + "g\\", fits + "gh"}) {
        recorder.Clear();
        EXPECT_EQ(0, ConfirmInstallFolder(nullptr, text.c_str())) << text.size();
        ASSERT_EQ(1u, recorder.Boxes().size());
        EXPECT_EQ(ProgramTexts.FolderTooLongForPayload, recorder.Boxes()[0].text);
        EXPECT_EQ((UINT)MB_ICONWARNING, recorder.Boxes()[0].style);
        // The refusal comes before creation, so not even the first folder, P, exists.
        EXPECT_FALSE(scratch.Exists("P"));
    }
    recorder.Clear();
    recorder.Answer(IDYES);
    // At exactly 239 characters the folder passes, the question is the only box, and the folder is
    // stored with its backslash.
    EXPECT_EQ(1, ConfirmInstallFolder(nullptr, fits.c_str()));
    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ(ProgramTexts.CreateFolderQuestion, recorder.Boxes()[0].text);
    EXPECT_EQ(fits + "\\", WizardState.InstallFolder);
}

TEST_F(InstallFolderNext, TooLittleSpaceStopsBeforeTheFolderIsLookedAt)
{
    // From here on the fixture's drives report too little room.
    GiveDrivesRoom(false);
    std::string folder = scratch.Path("Missing");

    EXPECT_EQ(0, ConfirmInstallFolder(nullptr, (folder + "\\").c_str()));

    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ(ProgramTexts.InsufficientSpace, recorder.Boxes()[0].text);
    // No question was asked and nothing was made, so the space check runs before the folder's
    // existence is tested.
    EXPECT_FALSE(scratch.Exists("Missing"));
    // The backslash comes back with the next Next that gets this far.
    EXPECT_EQ(folder, WizardState.InstallFolder);
}

TEST(StartMenuChoices, TheGroupFollowsTheRadioButtons)
{
    const struct {
        // Only the first choice picks the group, either the maker-and-product path or the product
        // alone. Desktop icons are stored apart and do not change it.
        BOOL companyGroup, desktopIcons;
        const char* group;
    } cases[] = {
        {TRUE, TRUE, "Corvexa\\Lumivane"},
        {FALSE, TRUE, "Lumivane"},
        {TRUE, FALSE, "Corvexa\\Lumivane"},
        {FALSE, FALSE, "Lumivane"},
    };
    for (const auto& c : cases) {
        StoreStartMenuChoices(c.companyGroup, c.desktopIcons);
        EXPECT_STREQ(c.group, WizardState.StartMenuGroup);
        EXPECT_EQ(c.companyGroup, WizardState.GroupUnderCompany);
        EXPECT_EQ(c.desktopIcons, WizardState.DesktopIcons);
    }
    // This plain test changes the shared WizardState, so it is reset for the tests that follow.
    ResetProgramState();
}

using InputPages = WizardTest;

TEST_F(InputPages, LicenceOpensRefusedAndOnlyIAcceptEnablesNext)
{
    // Snapshot 0 is taken at opening. The two snapshots asked for follow the first Accept click
    // and the Do not accept click, which gives three in all.
    PageRobot robot({{{Click, IDC_ACCEPT},
                      {Snapshot, 0},
                      {Click, IDC_DO_NOT_ACCEPT},
                      {Snapshot, 0},
                      {Click, IDC_ACCEPT},
                      {Click, IDC_NEXT}}});

    EXPECT_EQ(IDC_NEXT, LicencePage());

    ASSERT_EQ(1u, robot.Visits().size());
    const PageVisit& visit = robot.Visits()[0];
    ASSERT_EQ(3u, visit.snapshots.size());
    const PageState& opened = visit.snapshots[0];
    EXPECT_EQ(ProgramTexts.SetupCaption, opened.caption);
    EXPECT_EQ(ProgramTexts.LicenceTitle, opened.controls.at(IDC_TITLE).text);
    std::string licence = LicenceResource();
    // The page shows the licence without its final CR LF.
    EXPECT_EQ(licence.substr(0, licence.size() - 2), opened.controls.at(IDC_LICENCE_TEXT).text);
    EXPECT_EQ(ProgramTexts.DoNotAcceptLabel, opened.controls.at(IDC_DO_NOT_ACCEPT).text);
    EXPECT_EQ(ProgramTexts.AcceptLabel, opened.controls.at(IDC_ACCEPT).text);
    EXPECT_TRUE(opened.controls.at(IDC_DO_NOT_ACCEPT).checked);
    EXPECT_FALSE(opened.controls.at(IDC_ACCEPT).checked);
    EXPECT_FALSE(opened.controls.at(IDC_BACK).enabled);
    EXPECT_FALSE(opened.controls.at(IDC_NEXT).enabled);
    EXPECT_TRUE(opened.controls.at(IDC_CANCEL).enabled);
    EXPECT_TRUE(visit.snapshots[1].controls.at(IDC_NEXT).enabled);
    EXPECT_FALSE(visit.snapshots[2].controls.at(IDC_NEXT).enabled);
    // Accepting and going on raises no box.
    EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(InputPages, LicenceNextWithoutAcceptingEndsTheRunWithAReason)
{
    // Command sends WM_COMMAND straight to the page, so Next is acted on even though the button
    // opens disabled.
    PageRobot robot({{{Command, IDC_NEXT}}});

    EXPECT_EQ(IDC_CANCEL, LicencePage());

    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ(ProgramTexts.LicenceRefused, recorder.Boxes()[0].text);
    EXPECT_EQ(ProgramTexts.SetupCaption, recorder.Boxes()[0].caption);
    EXPECT_EQ((UINT)MB_ICONERROR, recorder.Boxes()[0].style);
    // The refusal box is owned by the page window.
    EXPECT_NE(nullptr, recorder.Boxes()[0].owner);
}

TEST_F(InputPages, LicenceCancelAsksFirstAndEscapeDoesNothing)
{
    // Answers go in order to the boxes as they appear: no to the first cancel question, yes to the
    // second.
    recorder.Answer(IDNO);
    recorder.Answer(IDYES);
    // The first command, IDCANCEL as Escape sends it, raises no box, since only two boxes appear.
    // The snapshot in between shows the page still open after the declined question.
    PageRobot robot({{{Command, IDCANCEL}, {Click, IDC_CANCEL}, {Snapshot, 0}, {Click, IDC_CANCEL}}});

    EXPECT_EQ(IDC_CANCEL, LicencePage());

    ASSERT_EQ(2u, recorder.Boxes().size());
    EXPECT_EQ(ProgramTexts.CancelConfirmation, recorder.Boxes()[1].text);
    ASSERT_EQ(1u, robot.Visits().size());
    // The page ended on the second answer, not on the robot's timer.
    EXPECT_FALSE(robot.Visits()[0].timedOut);
    EXPECT_EQ(2u, robot.Visits()[0].snapshots.size());
}

TEST_F(InputPages, OutsideSetupModeTheLicenceAndShortcutStepShowNothing)
{
    // A robot with no actions would still record any page that opened, so an empty visit list
    // shows that no page was shown.
    PageRobot robot({});
    for (ProgramModeKind mode : {UninstallMode, AddOnMode}) {
        ProgramMode = mode;
        EXPECT_EQ(IDC_NEXT, LicencePage());
        // The step returns 1, as it does after Next in setup mode, yet makes nothing: no group
        // folder appears.
        EXPECT_EQ(1, RunShortcutStep());
    }
    EXPECT_TRUE(robot.Visits().empty());
    EXPECT_FALSE(scratch.Exists("Common Programs\\Corvexa"));
}

TEST_F(InputPages, InstallFolderProposesTheDefaultAndBackKeepsIt)
{
    // Back ends the page at once, after its opening snapshot.
    PageRobot robot({{{Click, IDC_BACK}}});

    EXPECT_EQ(IDC_BACK, InstallFolderPage());

    std::string proposal = scratch.Path("Program Files\\Corvexa\\Lumivane");
    ASSERT_EQ(1u, robot.Visits().size());
    const PageState& opened = robot.Visits()[0].snapshots[0];
    EXPECT_EQ(proposal, opened.controls.at(IDC_FOLDER).text);
    EXPECT_EQ(ProgramTexts.LocationTitle, opened.controls.at(IDC_TITLE).text);
    EXPECT_EQ(ProgramTexts.LocationBody, opened.controls.at(IDC_BODY).text);
    // The location label reuses the title's text.
    EXPECT_EQ(ProgramTexts.LocationTitle, opened.controls.at(IDC_LOCATION_LABEL).text);
    EXPECT_TRUE(opened.controls.at(IDC_BACK).enabled);
    EXPECT_TRUE(opened.controls.at(IDC_NEXT).enabled);
    // Back stores the proposal as shown, with no backslash, and makes no folder.
    EXPECT_EQ(proposal, WizardState.InstallFolder);
    EXPECT_FALSE(scratch.Exists("Program Files\\Corvexa"));
}

TEST_F(InputPages, ARepairOffersTheStoredFolderAndNextGivesItBackItsBackslash)
{
    scratch.MakeFolder("Games\\Lumivane");
    // A repair uses the stored folder; it already exists, so Next asks nothing.
    SetInstallFolder("Games\\Lumivane");
    WizardState.RepairInstall = TRUE;
    PageRobot robot({{{Click, IDC_NEXT}}});

    EXPECT_EQ(IDC_NEXT, InstallFolderPage());

    std::string folder = scratch.Path("Games\\Lumivane");
    EXPECT_EQ(folder, robot.Visits().at(0).snapshots[0].controls.at(IDC_FOLDER).text);
    // InstallFolder regains its backslash, and its length excludes it.
    EXPECT_EQ(folder + "\\", WizardState.InstallFolder);
    EXPECT_EQ((int)folder.size(), WizardState.InstallFolderLength);
    EXPECT_TRUE(recorder.Boxes().empty());
}

// /D= without /S: the page proposes that folder, for a fresh installation
// and a repair alike, and the person still decides.
TEST_F(InputPages, TheCommandLinesFolderIsTheProposal)
{
    // In both passes the command-line folder is proposed over the stored one.
    for (BOOL repair : {FALSE, TRUE}) {
        SCOPED_TRACE(repair ? "repair" : "fresh");
        SetInstallFolder("Games\\Lumivane");
        WizardState.RepairInstall = repair;
        const std::string given = scratch.Path("Given Folder");
        lstrcpynA(RunOptions.InstallFolder, given.c_str(), MAX_PATH);
        PageRobot robot({{{Click, IDC_BACK}}});

        EXPECT_EQ(IDC_BACK, InstallFolderPage());

        // The command-line folder is cleared on each pass so it does not reach the next pass or
        // test.
        ResetRunOptions(&RunOptions);
        EXPECT_EQ(given, robot.Visits().at(0).snapshots[0].controls.at(IDC_FOLDER).text);
        EXPECT_FALSE(scratch.Exists("Given Folder"));
    }
}

TEST_F(InputPages, StartMenuChoicesSurviveBackAndAreStoredOnEveryWayOut)
{
    // Three visits: change both choices and go Back; come back and press Next; then pick the
    // company group and send IDC_CANCEL, the button labelled Skip, as a command, since the button
    // itself is disabled.
    PageRobot robot({{{Click, IDC_PRODUCT_GROUP}, {Click, IDC_DESKTOP_ICONS}, {Click, IDC_BACK}},
                     {{Click, IDC_NEXT}},
                     {{Click, IDC_COMPANY_GROUP}, {Command, IDC_CANCEL}}});

    EXPECT_EQ(IDC_BACK, StartMenuPage());
    // Back stores the choices too.
    EXPECT_STREQ("Lumivane", WizardState.StartMenuGroup);
    EXPECT_FALSE(WizardState.GroupUnderCompany);
    EXPECT_FALSE(WizardState.DesktopIcons);

    // The second visit opens with the first visit's choices, as the snapshot checks below show.
    EXPECT_EQ(IDC_NEXT, StartMenuPage());
    EXPECT_STREQ("Lumivane", WizardState.StartMenuGroup);

    // Skip is disabled; should it be pressed all the same, it ends the page
    // at once, without the cancel question, and keeps the choices too.
    EXPECT_EQ(IDC_CANCEL, StartMenuPage());
    EXPECT_STREQ("Corvexa\\Lumivane", WizardState.StartMenuGroup);
    EXPECT_TRUE(WizardState.GroupUnderCompany);
    EXPECT_TRUE(recorder.Boxes().empty());

    // Each call to StartMenuPage is one visit, matched in order to the action lists.
    ASSERT_EQ(3u, robot.Visits().size());
    const PageState& first = robot.Visits()[0].snapshots[0];
    // By default the company group and desktop icons are chosen, and Skip is shown disabled.
    EXPECT_TRUE(first.controls.at(IDC_COMPANY_GROUP).checked);
    EXPECT_FALSE(first.controls.at(IDC_PRODUCT_GROUP).checked);
    EXPECT_TRUE(first.controls.at(IDC_DESKTOP_ICONS).checked);
    EXPECT_EQ(ProgramTexts.SkipLabel, first.controls.at(IDC_CANCEL).text);
    EXPECT_FALSE(first.controls.at(IDC_CANCEL).enabled);
    EXPECT_EQ(ProgramTexts.CompanyGroupChoice, first.controls.at(IDC_COMPANY_GROUP).text);
    EXPECT_EQ(ProgramTexts.StartMenuBody, first.controls.at(IDC_BODY).text);
    const PageState& again = robot.Visits()[1].snapshots[0];
    EXPECT_FALSE(again.controls.at(IDC_COMPANY_GROUP).checked);
    EXPECT_TRUE(again.controls.at(IDC_PRODUCT_GROUP).checked);
    EXPECT_FALSE(again.controls.at(IDC_DESKTOP_ICONS).checked);
}

TEST_F(InputPages, TheShortcutStepReplacesTheLinksOnNextOnly)
{
    SetInstallFolder("Program Files\\Corvexa\\Lumivane");
    // COM is initialised on this thread while the step makes its shell links, and released once
    // the robot is gone.
    CoInitialize(nullptr);
    const std::string companyLink = "Common Programs\\Corvexa\\Lumivane\\Lumivane Viewer.lnk";
    const std::string productLink = "Common Programs\\Lumivane\\Lumivane Viewer.lnk";
    {
        // The robot lives in its own block so that its hooks are removed before CoUninitialize.
        // Its visits are: Next with the defaults; product group then Back; Next again.
        PageRobot robot({{{Click, IDC_NEXT}},
                         {{Click, IDC_PRODUCT_GROUP}, {Click, IDC_BACK}},
                         {{Click, IDC_NEXT}}});

        EXPECT_EQ(1, RunShortcutStep());
        EXPECT_TRUE(scratch.Exists(companyLink));
        // The defaults put the link under the company group and on the common desktop.
        EXPECT_TRUE(scratch.Exists("Common Desktop\\Lumivane Viewer.lnk"));

        // Back removes the first pass's links and makes none.
        EXPECT_EQ(IDC_BACK, RunShortcutStep());
        EXPECT_FALSE(scratch.Exists(companyLink));
        EXPECT_FALSE(scratch.Exists(productLink));

        // The third visit opens with the product group kept from the Back, so only the product
        // link is made.
        EXPECT_EQ(1, RunShortcutStep());
        EXPECT_FALSE(scratch.Exists(companyLink));
        EXPECT_TRUE(scratch.Exists(productLink));
    }
    CoUninitialize();
}
