// YARA rules (libyara): compiled once per run and shared read-only; each reader scans the bytes
// it already holds with a scanner of its own, so that threads never share one.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Orvane_PE.h"

struct YR_RULES;
struct YR_SCAN_CONTEXT;

namespace vestrel {

// A rules file that does not compile: every error as "FILE:LINE: message".
class EYaraCompileError : public std::runtime_error {
public:
    explicit EYaraCompileError(std::vector<std::string> AErrors);
    const std::vector<std::string>& Errors() const { return FErrors; }

private:
    std::vector<std::string> FErrors;
};

class TYaraRules {
public:
    // Compiles a rules file (namespace "default", as the yara program does) or every .yar and
    // .yara file under a folder, in name order (each in the namespace of its path below the
    // folder without the extension, so that two files may name rules alike). Throws
    // EYaraCompileError for rules that do not compile or a folder without rules files, and
    // EPEReaderError for a path that cannot be read. A scan that takes longer than
    // TimeoutSeconds stops (0: no limit).
    static std::shared_ptr<const TYaraRules> Compile(const std::string& Path, int TimeoutSeconds);
    // The same from the text of one rules file (tests).
    static std::shared_ptr<const TYaraRules> CompileText(const std::string& Text, int TimeoutSeconds);
    ~TYaraRules();
    TYaraRules(const TYaraRules&) = delete;
    TYaraRules& operator=(const TYaraRules&) = delete;

    int Timeout() const { return FTimeout; }
    YR_RULES* Rules() const { return FRules; }

private:
    TYaraRules();
    YR_RULES* FRules = nullptr;
    int FTimeout = 0;
};

// One thread's scanner over a shared rule set.
class TYaraScanner {
public:
    explicit TYaraScanner(std::shared_ptr<const TYaraRules> ARules);
    ~TYaraScanner();
    TYaraScanner(const TYaraScanner&) = delete;
    TYaraScanner& operator=(const TYaraScanner&) = delete;

    const TYaraRules* Rules() const { return FRules.get(); }
    // The rules that match the bytes, in rule-set order; `Notes` gets what was left out (a
    // string with more matches than libyara records). False with `Error` set when the scan
    // stopped (a timeout, memory); the matches are then empty.
    bool Scan(const ByteView& Bytes, TYaraMatches& Matches, std::vector<std::string>& Notes,
              std::string& Error);

private:
    std::shared_ptr<const TYaraRules> FRules;
    YR_SCAN_CONTEXT* FScanner = nullptr;
};

}  // namespace vestrel
