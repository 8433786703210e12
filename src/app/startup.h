#pragma once
// Start-up of both kinds of process: the main window, or a monitor wall with --wall <id>.
int runCorvane(int argc, char* argv[]);
