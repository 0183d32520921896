#include "wizard/wizard_driver.h"

// The page sequences of the three modes are not built yet. Until they are,
// the run ends here: the caller destroys the background window and the
// program exits without having installed, removed or changed anything.
int RunWizard()
{
    return 0;
}
