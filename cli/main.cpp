// vestrel-cli: the analysis of Windows executable files as text or JSON.
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <ostream>

#include "Command.h"
#include "Output.h"

int main(int argc, char** argv) {
    // A reader that closes the pipe early shows up as EPIPE on the next write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    vestrel::cli::FdOutBuf outBuf(STDOUT_FILENO);
    std::ostream out(&outBuf);
    int status = vestrel::cli::RunCommandLine(argc, argv, out, std::cerr);
    out.flush();
    if (const int error = outBuf.Error(); error != 0 && error != EPIPE) {
        std::cerr << "vestrel-cli: cannot write stdout: " << std::strerror(error) << '\n';
        status = vestrel::cli::kExitOpen;
    }
    // EPIPE: whoever read our output has all it wanted; end quietly with the status so far.
    return status;
}
