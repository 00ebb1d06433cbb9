// The status line of a run, on a terminal's standard error (VORPEX_PROGRESS).
#pragma once

// Starts the line's ticker when it is wanted: before the run writes anything.
void start_progress();
// No line from here on (a cluster client's).
void end_progress();
