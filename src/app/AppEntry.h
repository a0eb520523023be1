#pragma once

// Starts Glintframe: hands the launch to a running instance when there is one, otherwise runs the
// tray application until it quits. Answers the process exit code.
namespace AppEntry {
int run(int argc, char** argv);
}
