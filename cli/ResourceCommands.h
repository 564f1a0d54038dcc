// vestrel-cli's resource subcommands: listing the resources of a file, and one resource as
// script text, hex dump lines, raw bytes or a picture file.
#pragma once

namespace vestrel::cli {

// True when the arguments ask for a resource subcommand (--resources or --resource).
bool IsResourceCommand(int argc, char** argv);
// Runs it; returns the exit status (0, 1 cannot open, 2 not valid, 64 usage).
int ResourceCommandMain(int argc, char** argv);

}  // namespace vestrel::cli
