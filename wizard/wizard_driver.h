// The wizard driver: the pages and steps of one run, after the first
// question has been answered in favour of going on. The background window
// calls it when it receives WM_USER (start-up posts that message once).
#pragma once

// Runs the page sequence of ProgramMode. True when it has itself destroyed
// MainWindow at the end of a completed run; false when a page was cancelled
// or a step failed, and the caller then destroys MainWindow.
int RunWizard();
