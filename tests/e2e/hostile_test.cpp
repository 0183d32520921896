// The hostile filesystem: what an ordinary user can plant where the setup
// and the uninstaller, running as administrator, work for them. Links (Unix
// symbolic links, which Wine shows as reparse points in any component of a
// path) stand in the per-user data folder, the install folder and the
// per-user Start-menu group, some planted before a run and some swapped in
// by a native racer (link_racer) at the worst moment of one. Every victim
// folder's files must be byte for byte as they were, and the run must
// finish or refuse with the reason in its log. The runs are silent (/S with
// /LOG=), so the log says what each one refused.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "e2e/install_steps.h"
#include "e2e/uninstall_steps.h"
#include "robot/robot.h"
#include "robot/steps.h"
#include "support/unix_link.h"

namespace {

using steps::Program;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class HostileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uninstall_steps::RemoveProductTraces();
        steps::ClearProductKey();
        log_ = steps::TempFolder() + "lumivane hostile.log";
        DeleteFileA(log_.c_str());
        victim_ = steps::MakeScratchFolder("victim");
        for (const char* file : {"Lumivane.chm", "Uninstall Lumivane.lnk", "Lumivane\\Settings.ini",
                                 "Sub\\deep.txt"})
            ASSERT_TRUE(steps::WriteTextFile(victim_ + "\\" + file, std::string("the victim's ") + file));
        reference_ = steps::MakeScratchFolder("victim-reference");
        ASSERT_TRUE(install::CopyTree(victim_, reference_));
    }

    // Links first: the clean-up below deletes by name and would follow them.
    void TearDown() override
    {
        steps::EndLumivaneProcesses();
        for (const std::string& link : links_)
            RemoveUnixLink(link);
        uninstall_steps::RemoveProductTraces();
        steps::ClearProductKey();
        for (const std::string& folder : extraFolders_)
            steps::DeleteTree(folder);
        steps::DeleteTree(steps::TempFolder() + "lumivane-e2e");
        // A silent removal leaves its first process's moved file in the
        // copy's folder for the next uninstaller run; the suites that
        // follow start from a temporary folder without copies.
        for (const std::string& folder : steps::CopyFolders())
            steps::DeleteTree(folder);
        DeleteFileA(log_.c_str());
    }

    void ExpectVictimIntact()
    {
        EXPECT_EQ(install::ListFiles(reference_), install::ListFiles(victim_));
        for (const std::string& problem : install::CompareTree(reference_, victim_))
            ADD_FAILURE() << "the victim changed: " << problem;
    }

    // Replaces whatever is at path with a link to target.
    void PlantLink(const std::string& path, const std::string& target)
    {
        steps::DeleteTree(path);
        ASSERT_TRUE(MakeUnixLink(path, target)) << path;
        links_.push_back(path);
    }

    // Runs program silently with a log and returns its exit code; log_
    // then holds what it wrote.
    DWORD RunSilently(const std::string& program, const std::string& arguments)
    {
        DeleteFileA(log_.c_str());
        robot::Process process;
        EXPECT_TRUE(robot::StartProgram(program, "/S \"/LOG=" + log_ + "\" " + arguments, "", &process));
        DWORD exitCode = 0xDEAD;
        if (process.handle) {
            EXPECT_TRUE(robot::WaitForExit(process, 180000, &exitCode)) << program;
            CloseHandle(process.handle);
        }
        return exitCode;
    }

    std::string Log()
    {
        std::string text;
        install::ReadFileBytes(log_, &text);
        return text;
    }

    void Install()
    {
        ASSERT_EQ(0u, RunSilently(steps::ProgramPath(Program::Setup), "")) << Log();
        folder_ = install::DefaultInstallFolder();
    }

    DWORD Uninstall() { return RunSilently(folder_ + "\\UnInstall\\Uninstall.exe", ""); }

    // A race whose stash and status live in the scratch tree.
    LinkRace Race(const std::string& watch, int count, const std::string& subject)
    {
        LinkRace race;
        race.watch = watch;
        race.count = count;
        race.subject = subject;
        race.stash = steps::MakeScratchFolder("stash") + "\\swapped";
        race.target = victim_;
        race.statusFile = steps::TempFolder() + "lumivane-e2e\\race.txt";
        links_.push_back(subject);
        return race;
    }

    std::string log_;
    std::string victim_;
    std::string reference_;
    std::string folder_;
    std::vector<std::string> links_;
    std::vector<std::string> extraFolders_;
};

// The per-user data folder's removal, with a subfolder swapped for a link
// after many small files before it are gone, and a folder swapped while the
// walk is inside it.
TEST_F(HostileTest, ADataSubfolderSwappedForALinkMidWalkLeavesTheVictimWhole)
{
    struct Case {
        const char* watch;  // relative to the data folder; "" for itself
    } cases[] = {{""}, {"\\zz Swapped"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("watching the data folder") + c.watch);
        ASSERT_NO_FATAL_FAILURE(Install());
        const std::string data = uninstall_steps::UserDataFolder();
        for (int i = 0; i < 300; i++) {
            const std::string number = std::to_string(1000 + i).substr(1);
            ASSERT_TRUE(steps::WriteTextFile(data + "\\file " + number + ".txt", "data"));
            if (i < 100) {
                ASSERT_TRUE(steps::WriteTextFile(data + "\\zz Swapped\\inner " + number + ".txt", "inner"));
            }
        }
        LinkRace race = Race(data + c.watch, 40, data + "\\zz Swapped");
        ASSERT_TRUE(StartLinkRace(race));

        Uninstall();

        EXPECT_EQ("swapped", LinkRaceOutcome(race, 5000)) << "the race did not happen, so it proves nothing";
        ExpectVictimIntact();
        EXPECT_FALSE(steps::FileExists(data + "\\file 000.txt"));
        EXPECT_TRUE(Contains(Log(), "Not removed through a link: ")) << Log();
        EXPECT_FALSE(Contains(Log(), "Removed the per-user data folder")) << Log();
        RemoveUnixLink(race.subject);
    }
}

// %APPDATA%\Corvexa itself a link: nothing behind it goes, and the log does
// not claim the data folder was removed.
TEST_F(HostileTest, TheMakerDataFolderALinkLeavesItsTargetWhole)
{
    ASSERT_NO_FATAL_FAILURE(Install());
    const std::string maker = uninstall_steps::MakerDataFolder();
    ASSERT_NO_FATAL_FAILURE(PlantLink(maker, victim_));

    Uninstall();

    ExpectVictimIntact();
    const std::string log = Log();
    EXPECT_TRUE(Contains(log, "Not removed through a link: " + maker + "\\Lumivane: it leads to ")) << log;
    EXPECT_FALSE(Contains(log, "Removed the per-user data folder")) << log;
    EXPECT_TRUE(uninstall_steps::ProductRegistryKeys().empty()) << "the rest of the removal stopped";
}

// A subfolder of the install folder made a link before a repair and before
// an uninstall: the repair refuses to write through it, the removal leaves
// it, and the file behind it is never touched.
TEST_F(HostileTest, ALinkInTheInstallFolderIsNeitherWrittenNorDeletedThrough)
{
    struct Case {
        const char* name;
        bool repair;
        const char* logged;
    } cases[] = {
        {"repair", true, "Refused to write through a link: "},
        {"uninstall", false, "Not removed through a link: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Install());
        const std::string help = folder_ + "\\Help";
        ASSERT_NO_FATAL_FAILURE(PlantLink(help, victim_));

        const DWORD exitCode = c.repair ? RunSilently(steps::ProgramPath(Program::Setup), "") : Uninstall();

        ExpectVictimIntact();
        const std::string log = Log();
        EXPECT_TRUE(Contains(log, c.logged + help + "\\Lumivane.chm: it leads to ")) << log;
        if (c.repair) {
            EXPECT_NE(0u, exitCode) << "a repair that could not write a file reported success";
        }
        ASSERT_TRUE(RemoveUnixLink(help));
        uninstall_steps::RemoveProductTraces();
    }
}

// The undo of a failed first installation: the copy fails on its last file
// (a folder stands where the uninstaller goes), and while the undo deletes
// what the run made, newest first, the folder it will reach last is swapped
// for a link to a victim holding files of the very names it will delete.
TEST_F(HostileTest, TheUndoOfAFailedInstallationNeverFollowsASwappedFolder)
{
    const std::string dataRoot = install::ReferenceFolder("product") + "\\Data Root";
    ASSERT_TRUE(install::CopyTree(dataRoot, victim_));
    ASSERT_TRUE(install::CopyTree(dataRoot, reference_));
    const std::string folder = "C:\\Hostile Undo";
    extraFolders_.push_back(folder);
    steps::DeleteTree(folder);
    steps::MakeFolderChain(folder + "\\UnInstall\\Uninstall.exe");
    LinkRace race = Race(folder, 1, folder + "\\Data Root");
    ASSERT_TRUE(StartLinkRace(race));

    const DWORD exitCode = RunSilently(steps::ProgramPath(Program::Setup), "/D=" + folder);

    EXPECT_NE(0u, exitCode);
    EXPECT_EQ("swapped", LinkRaceOutcome(race, 5000)) << "the race did not happen, so it proves nothing";
    ExpectVictimIntact();
    EXPECT_TRUE(Contains(Log(), "Not removed through a link: " + folder + "\\Data Root")) << Log();
    EXPECT_FALSE(steps::FileExists(folder + "\\ReadMe.txt"));
}

// The per-user Start-menu group a link: the setup writes no link there and
// the uninstaller deletes none, so the victim's own file of that name stays.
TEST_F(HostileTest, TheStartMenuGroupALinkGetsNoLinkWrittenOrDeleted)
{
    const std::string programs = uninstall_steps::SpecialFolder(CSIDL_PROGRAMS);
    const std::string group = programs + "\\Corvexa\\Lumivane";
    steps::MakeFolderChain(programs + "\\Corvexa");
    ASSERT_NO_FATAL_FAILURE(PlantLink(group, victim_));

    ASSERT_NO_FATAL_FAILURE(Install());
    ExpectVictimIntact();
    EXPECT_TRUE(Contains(Log(), "Refused to write through a link: " + group + ": it leads to ")) << Log();

    Uninstall();
    ExpectVictimIntact();
    EXPECT_TRUE(Contains(Log(), "Not removed through a link: " + group + "\\Uninstall Lumivane.lnk: it leads to ")) << Log();
}

}  // namespace
