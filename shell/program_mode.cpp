// Compiled once per program with LUMIVANE_PROGRAM_MODE set to 0, 1 or 2.
#include "shell/program_state.h"

#ifndef LUMIVANE_PROGRAM_MODE
#error "each program sets LUMIVANE_PROGRAM_MODE"
#endif

ProgramModeKind ProgramMode = static_cast<ProgramModeKind>(LUMIVANE_PROGRAM_MODE);
