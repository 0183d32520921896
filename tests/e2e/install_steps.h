// Steps of the installation end-to-end tests and the tour, in their own
// words: walk the setup's pages ("accept the licence", "agree to create the
// folder", "choose the Start-menu group"), and read what an installation
// left behind (files against a reference tree, the registry rows, the shell
// links), so that a test states the outcome it expects in a few lines.
//
// Built on robot.h and steps.h; control ids from resources/resource.h. The
// helpers report through their results (a null page, false, a list of
// problems) and never assert, so the tour can use them outside GoogleTest.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "robot/robot.h"

namespace install {

// ------------------------------------------------------------ places

// E2E_INSTALL_DATA as the build passed it (backslashes, drive letter):
// the reference trees and the test-only setups live there.
std::string DataFolder();

// The payload library of kind ("product", "addon") as cfl extracted it,
// with every entry's stored time: what an installation must leave.
std::string ReferenceFolder(const char* kind);

// The setup with the slow payload of many small files, the setup whose
// digest does not match its payload, the setup whose payload has a damaged
// block in its middle entry under a matching digest, and that slow
// payload's tree.
std::string SlowCopySetupPath();
// The same payload on a slow disk: every file takes 15 ms to create, so the
// copy lasts well over 5 s.
std::string SlowDiskSetupPath();
std::string DamagedSetupPath();
std::string BrokenBlockSetupPath();
std::string SlowCopyTree();

// A special folder (CSIDL_*) as the programs look it up; empty when the
// system has none.
std::string SpecialFolder(int csidl);

// What the folder page proposes on a fresh installation: the Program Files
// folder, "\Corvexa\Lumivane", no trailing backslash.
std::string DefaultInstallFolder();

// ------------------------------------------------------------ pages

// The pages of a setup run; each waits up to timeoutMs for its page.
HWND WaitForLicencePage(DWORD processId, DWORD timeoutMs = robot::kDefaultTimeoutMs);
HWND WaitForFolderPage(DWORD processId, DWORD timeoutMs = robot::kDefaultTimeoutMs);
HWND WaitForStartMenuPage(DWORD processId, DWORD timeoutMs = robot::kDefaultTimeoutMs);
// The message page whose Next position reads "Finish".
HWND WaitForCompletionPage(DWORD processId, DWORD timeoutMs = robot::kDefaultTimeoutMs);

// Presses the button id of the message page (the first question, the
// completion page) and waits until the page has gone.
bool PressAndWaitGone(HWND page, int id, DWORD timeoutMs = robot::kDefaultTimeoutMs);

// Ticks "I Accept", waits for Next to be enabled and presses it.
bool AcceptLicence(HWND page);

// Waits for the question whether to create the install folder and answers
// it (IDYES, IDNO).
bool AnswerFolderQuestion(DWORD processId, int answer);

// Selects the group form and the desktop option on the Start-menu page and
// waits until the page shows them.
bool ChooseStartMenu(HWND page, bool companyGroup, bool desktopIcons);

// ------------------------------------------------------------ files

// Every file below folder, as paths relative to it, sorted.
std::vector<std::string> ListFiles(const std::string& folder);

// The bytes of every file below folder together.
unsigned long long TreeBytes(const std::string& folder);

// One line for each file of reference that is missing below installed, or
// differs from it in its bytes or its last-write time; empty when all
// match. Files below installed that reference lacks are not looked at.
std::vector<std::string> CompareTree(const std::string& reference, const std::string& installed);

bool SameBytes(const std::string& a, const std::string& b);
bool ReadFileBytes(const std::string& path, std::string* bytes);
FILETIME WriteTime(const std::string& path);
bool FolderExists(const std::string& path);
// Writes text over path (which must lie in an existing folder).
bool OverwriteFile(const std::string& path, const std::string& text);
// Copies every file of from into to, with its times; folders made as needed.
bool CopyTree(const std::string& from, const std::string& to);

// ------------------------------------------------------------ registry

// The registry rows a Setup-mode registration writes for installFolder
// (ending in one backslash), in their order; the uninstall entry's size is
// that of the product's reference tree.
struct RegistryRow {
    HKEY root;
    std::string rootName;  // for messages
    std::string key;
    std::string valueName;
    std::string data;      // REG_SZ: the text; REG_DWORD: its four bytes
    DWORD type = REG_SZ;
};
std::vector<RegistryRow> ExpectedRegistryRows(const std::string& installFolder);

// "" when the row is in the registry byte for byte (a REG_SZ with the text
// and its terminating zero, or the REG_DWORD), else what is wrong.
std::string RegistryRowProblem(const RegistryRow& row);

// Whether any value named like the row's is in the row's key.
bool RegistryValueExists(const RegistryRow& row);

// Deletes the document type, the uninstall entry and the product key.
void DeleteRegistration();

// ------------------------------------------------------------ links

// Where the links of one installation are, and where none may be.
struct LinkPlan {
    std::string installFolder;  // ending in one backslash
    bool companyGroup = true;   // "Corvexa\Lumivane", else "Lumivane"
    bool desktopIcons = true;
};

// One line for each link of the set that is missing or wrong (target,
// working folder, description), each desktop link that is missing or
// should not be there, and each link under the group form not chosen;
// empty when the links are as the plan says.
std::vector<std::string> LinkProblems(const LinkPlan& plan);

// Every link file of the set in either group form of both Programs
// folders and on both desktops; empty when there is none.
std::vector<std::string> ExistingLinks();

// Deletes every link of the set wherever it can be, and the group folders
// when that empties them.
void RemoveLinks();

// Removes what an installation into the default folder leaves: the folder
// (and "Corvexa" when empty), the links and the registry rows.
void RemoveInstallation(const std::string& installFolder);

}  // namespace install
