// vestrel-cli --extract-all DIR FILE: every resource of FILE as a file in DIR (cli/Extract.cpp).
#include <CLI/CLI.hpp>

#include <filesystem>

#include "Command.h"
#include "Extract.h"

namespace vestrel::cli {

namespace {

// Opens one file and writes its resources to a folder, as the --extract-all command. The parser
// fills dir_ through Declare; Run then opens the file, checks that it has not changed and only
// after that calls ExtractAll, so a failure in the earlier steps leaves the folder untouched.
class ExtractAllCommand : public Command {
public:
    CLI::Option* Declare(CLI::App& app) override { return app.add_option("--extract-all", dir_); }
    std::string Usage() const override {
        return "  --extract-all DIR FILE      every resource as a file in DIR named TYPE_NAME_LANG:\n"
               "                              icon and cursor groups as .ico/.cur files of all\n"
               "                              their images, bitmaps as .bmp, script text as .txt,\n"
               "                              other data as .bin; prints the names written. Only\n"
               "                              new files: a name already in DIR (symbolic links\n"
               "                              too, never followed) gets ~2, ~3, ...\n";
    }
    int Run(const Invocation& inv) override {
        // DIR is taken by the option itself, so FILE is the one name left in inv.files.
        if (inv.files.size() != 1) return UsageError(inv.err, "--extract-all takes one FILE");
        const std::string& file = inv.files[0];
        TPEReader reader;
        if (const int status = OpenValidFile(reader, file, inv.err); status != kExitOk)
            return status;
        // Bytes of a file that changed under us are not the file's: write nothing.
        if (ReportFileChanged(reader, file, inv.err)) return kExitOpen;
        // ExtractAll goes on past a resource it cannot write and returns 1 at the end, so
        // kExitOpen can also mean that some of the files are in the folder.
        return ExtractAll(reader, dir_, inv.out, inv.err) == 0 ? kExitOk : kExitOpen;
    }

private:
    std::string dir_;
};

}  // namespace

std::unique_ptr<Command> MakeExtractAllCommand() { return std::make_unique<ExtractAllCommand>(); }

}  // namespace vestrel::cli
