// Settings and shared declarations arrive with the control subsystem.
