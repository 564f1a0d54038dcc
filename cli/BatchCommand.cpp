// vestrel-cli --json -r PATH... [-j N] [--only KEY,...]: every file under the paths, one JSON
// document per line in the order of the walk (cli/Batch.cpp does the work).
#include <CLI/CLI.hpp>

#include <algorithm>

#include "Batch.h"
#include "Command.h"

namespace vestrel::cli {

namespace {

class BatchCommand : public Command {
public:
    CLI::Option* Declare(CLI::App& app) override {
        CLI::Option* chooser = app.add_flag("-r", recursive_);
        jobsOption_ = app.add_option("-j", jobs_);
        app.add_option("--only", only_)->delimiter(',');
        return chooser;
    }
    unsigned SharedOptions() const override { return kOptJson | kOptStrings | kOptHeadersOnly; }
    std::string Usage() const override {
        return "  --json -r PATH... [-j N] [--only KEY,...]\n"
               "                              every file under the folders, one JSON document per\n"
               "                              line in the order of the walk, on N threads (default:\n"
               "                              one per core); --only keeps those keys and FileName.\n"
               "                              A path that cannot be analysed gives {FileName, Error}\n"
               "                              and exit status 1\n";
    }
    int Run(const Invocation& inv) override {
        auto usage = [&](const std::string& message) { return UsageError(inv.err, message); };
        if (!inv.json) return usage("-r writes JSON documents: give --json");
        if (inv.files.empty()) return usage("-r needs a PATH");
        const bool jobsGiven = jobsOption_ && jobsOption_->count() > 0;
        if (jobsGiven && (jobs_ < 1 || jobs_ > 1024)) return usage("-j takes a number from 1 to 1024");
        BatchOptions options;
        options.paths = inv.files;
        options.jobs = jobsGiven ? static_cast<unsigned>(jobs_) : 0;
        options.headersOnly = inv.headersOnly;
        options.report = inv.report;
        if (!only_.empty()) {
            const auto keys = JsonReportKeys();
            for (const auto& k : only_)
                if (std::find(keys.begin(), keys.end(), k) == keys.end())
                    return usage("--only: no key " + k + " in the JSON document");
            options.report.only = only_;
        }
        return RunBatch(options, inv.out, inv.err);
    }

private:
    bool recursive_ = false;
    CLI::Option* jobsOption_ = nullptr;
    int jobs_ = 0;
    std::vector<std::string> only_;
};

}  // namespace

std::unique_ptr<Command> MakeBatchCommand() { return std::make_unique<BatchCommand>(); }

}  // namespace vestrel::cli
