// What the batch scheduler (BatchScheduler.cpp) hands to the printer (BatchPrinter.cpp); not
// part of the command's interface (Batch.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vestrel::cli::batch {

// One analysed entry, as the printer receives it.
struct Done {
    std::vector<std::string> pieces;  // the document, or
    std::string document;             // an error document
    bool failed = false;
    bool streamed = false;  // the document went out as it was made; only its line end is left
    std::uint64_t bytes = 0;
};

// The output side: finished documents in walk order, the counts and the progress line.
class Printer {
public:
    Printer(std::ostream& out, std::ostream& err, bool progress)
        : out_(out), err_(err), progress_(progress) {}

    // Prints one document; false once the output has failed.
    bool Put(const Done& d, std::uint64_t total, bool walking);

    // Prints the summary line; returns the exit status.
    int Finish();

private:
    std::ostream& out_;
    std::ostream& err_;
    const bool progress_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastProgress_ = start_;
    std::uint64_t written_ = 0, failed_ = 0, bytes_ = 0;
    bool progressShown_ = false;
};

}  // namespace vestrel::cli::batch
