// vestrel-cli: the analysis of Windows executable files as text or JSON.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Report.h"
#include "ResourceCommands.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitOpen = 1;
constexpr int kExitInvalid = 2;
constexpr int kExitUsage = 64;

void Usage(std::ostream& out) {
    out << "usage: vestrel-cli [--json] [--strings] [--headers-only] [--all] FILE...\n"
           "  --json          one JSON document per file (one line each)\n"
           "  --strings       also collect embedded strings\n"
           "  --headers-only  read the headers only\n"
           "  --all           list every entry of long tables in the readable summary\n"
           "  --resources FILE            list the resources with their index\n"
           "  --resource INDEX --as text|hex|raw|image FILE [-o OUT]\n"
           "                              one resource as script text, hex dump lines,\n"
           "                              raw bytes or a BMP/.ico/.cur file\n"
           "  --form NAME FILE            the text of form NAME (CR LF line ends, UTF-8 with a\n"
           "                              byte-order mark when it needs it); exit 64 when\n"
           "                              there is no such form, 2 when its data is malformed\n"
           "exit status: 0 all files analysed, 1 a file could not be opened or changed\n"
           "             while it was read,\n"
           "             2 a file is not a valid executable, 64 usage\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (vestrel::cli::IsResourceCommand(argc, argv))
        return vestrel::cli::ResourceCommandMain(argc, argv);
    bool json = false, headersOnly = false;
    std::string formName;
    bool formMode = false;
    vestrel::cli::ReportOptions opts;
    std::vector<std::string> files;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!endOfOptions && a == "--") {
            endOfOptions = true;
        } else if (!endOfOptions && a == "--json") {
            json = true;
        } else if (!endOfOptions && a == "--strings") {
            opts.strings = true;
        } else if (!endOfOptions && a == "--headers-only") {
            headersOnly = true;
        } else if (!endOfOptions && a == "--form") {
            if (++i == argc) {
                std::cerr << "vestrel-cli: --form needs a form name\n";
                Usage(std::cerr);
                return kExitUsage;
            }
            formMode = true;
            formName = argv[i];
        } else if (!endOfOptions && a == "--all") {
            opts.all = true;
        } else if (!endOfOptions && (a == "--help" || a == "-h")) {
            Usage(std::cout);
            return kExitOk;
        } else if (!endOfOptions && a.size() > 1 && a[0] == '-') {
            std::cerr << "vestrel-cli: unknown option " << a << '\n';
            Usage(std::cerr);
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) {
        Usage(std::cerr);
        return kExitUsage;
    }
    if (formMode) {
        if (files.size() != 1) {
            std::cerr << "vestrel-cli: --form takes exactly one FILE\n";
            return kExitUsage;
        }
        return vestrel::cli::FormCommand(formName, files[0], std::cout, std::cerr);
    }

    vestrel::TPEReader reader;
    reader.SetFindStrings(opts.strings);
    reader.SetReadHeadersOnly(headersOnly);
    bool openFailed = false, invalid = false;
    bool first = true;
    for (const auto& file : files) {
        try {
            reader.SetFileName(file);
        } catch (const vestrel::EPEReaderError& e) {
            std::cerr << "vestrel-cli: " << file << ": " << e.what() << '\n';
            openFailed = true;
            reader.Close();
            continue;
        }
        if (json) {
            vestrel::cli::WriteJsonReport(reader, opts, std::cout);
            std::cout << '\n';
        } else {
            if (!first) std::cout << '\n';
            vestrel::cli::TextReport(reader, opts, std::cout);
        }
        first = false;
        if (vestrel::cli::ReportFileChanged(reader, file, std::cerr)) openFailed = true;
        if (!reader.Valid()) {
            std::cerr << "vestrel-cli: " << file << ": File is not valid Portable Executable\n";
            invalid = true;
        }
        reader.Close();  // release this file before the next one
    }
    std::cout.flush();
    if (openFailed) return kExitOpen;
    if (invalid) return kExitInvalid;
    return kExitOk;
}
