// Sends the uninstall feedback mail from a process of its own, so that the
// feedback tests can choose the mapi32.dll it gets: Wine fixes a program's
// DLL load order (its builtin mapi32, or the file in the system folder)
// when the program starts, from the program's own settings.
//
//   feedback_mail_probe --send FLAGS
//       SendFeedbackMail(desktop window, FLAGS): five 0/1 digits in argument
//       order (boxes 1039, 1038, 1037, 1040, 1041). Exits 0.
//   feedback_mail_probe --page STEP,STEP,...
//       shows the uninstall-reason page and answers it: a box id ticks that
//       box; "next", "skip" and "escape" press Next, Skip and Escape. Exits
//       with the page's result.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "page_script.h"
#include "resources/resource.h"
#include "shell/program_state.h"
#include "uninstall/feedback.h"

ProgramModeKind ProgramMode = UninstallMode;

static std::vector<PageStep> ParseSteps(const char* text)
{
    std::vector<PageStep> steps;
    std::string all = text;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos)
            end = all.size();
        std::string step = all.substr(start, end - start);
        if (step == "next")
            steps.push_back({Press, IDC_NEXT});
        else if (step == "skip")
            steps.push_back({Press, IDC_CANCEL});
        else if (step == "escape")
            steps.push_back({Press, IDCANCEL});
        else if (!step.empty())
            steps.push_back({Tick, atoi(step.c_str())});
        start = end + 1;
    }
    return steps;
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 100;
    WizardState.ProgramInstance = GetModuleHandleA(nullptr);
    SelectProgramCaption();
    if (strcmp(argv[1], "--send") == 0 && strlen(argv[2]) == 5) {
        const char* flags = argv[2];
        SendFeedbackMail(GetDesktopWindow(), flags[0] == '1', flags[1] == '1', flags[2] == '1',
                         flags[3] == '1', flags[4] == '1');
        return 0;
    }
    if (strcmp(argv[1], "--page") == 0) {
        PageScript script(ParseSteps(argv[2]));
        return ShowUninstallReasonPage();
    }
    return 100;
}
