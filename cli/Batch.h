// vestrel-cli --json -r PATH...: every file under the paths, analysed on several threads, one
// JSON document per line in the order of the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Report.h"

namespace vestrel::cli {

struct BatchOptions {
    std::vector<std::string> paths;  // files and folders, walked in this order
    unsigned jobs = 0;               // worker threads; 0: one per core
    bool headersOnly = false;
    ReportOptions report;
    // The run's rules, shared read-only by the threads (null: none).
    std::shared_ptr<const TSignatureDatabase> signatures;
    std::shared_ptr<const TYaraRules> yara;
    // Progress line on `err`: -1 when err is the terminal's standard error, 0 never, 1 always.
    int progress = -1;
    // A document that grows past this many bytes is written out as it is made, once every
    // earlier document is out, instead of being held until it is finished: a hostile file's
    // document can be many times the file's size.
    std::size_t streamFrom = std::size_t{8} << 20;
};

// One entry of the walk: a regular file to analyse, or a path that cannot be analysed and the
// reason (a FIFO, a device, a symbolic link loop, a folder that cannot be read, ...).
struct WalkEntry {
    std::string path;
    std::string error;  // empty for a file to analyse
};

// Walks the paths: a folder's entries sorted by name (byte order), sub-folders where they sort,
// symbolic links followed except into a folder that is already being walked. Stops early when
// `emit` returns false. Device files, FIFOs and sockets are reported, never opened.
void WalkPaths(const std::vector<std::string>& paths, const std::function<bool(WalkEntry&&)>& emit);

// The document of a file that could not be analysed: {"FileName": ..., "Error": ...}.
std::string ErrorDocument(const std::string& path, const std::string& error);

// Runs the batch; returns the exit status: 0 every file analysed, 1 some file gave an error
// document. A failed write to `out` ends the run (the stream's state says so).
int RunBatch(const BatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vestrel::cli
