// Steps of the run flow shared by the files of run control (internal).
#pragma once

void check_stage_a1();   // stream count against the client list
void check_stage_a2();   // record-size range
void check_stage_b();    // option combinations; builds include_mask
void check_stage_c();    // record-size limits
void check_direct_io();  // -I: the test files' file systems take direct I/O
void print_compute_time_lines();
void select_telemetry_tests();
void print_timer_resolution_note();  // the two lines about a poor timer resolution
void close_telemetry_files();        // the -X and -Y streams, when open
