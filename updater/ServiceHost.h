#pragma once

namespace qnv {

// Runs the service in the foreground until SIGTERM or SIGINT: 0 after a clean stop,
// 1 when it could not start.
int runService(int argc, char** argv);

// The program entry: the updater's command-line words, else the service.
int runProgram(int argc, char** argv);

}  // namespace qnv
