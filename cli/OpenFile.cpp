// Opening a file for a command, with the messages every command gives.
#include "Command.h"

namespace vestrel::cli {

// Only EPEReaderError is turned into a message and false; another exception passes through to the
// caller.
bool OpenFile(TPEReader& reader, const std::string& file, std::ostream& err) {
    try {
        reader.SetFileName(file);
        return true;
    } catch (const EPEReaderError& e) {
        err << "vestrel-cli: " << file << ": " << e.what() << '\n';
        reader.Close();
        return false;
    }
}

// Mind the sense: true means a problem was reported, the reverse of OpenFile.
bool ReportNotValid(const TPEReader& reader, const std::string& file, std::ostream& err) {
    if (reader.Valid()) return false;
    err << "vestrel-cli: " << file << ": File is not valid Portable Executable\n";
    return true;
}

// An open failure is told apart from an invalid file by the exit code. On kExitInvalid the reader
// is not closed here.
int OpenValidFile(TPEReader& reader, const std::string& file, std::ostream& err) {
    if (!OpenFile(reader, file, err)) return kExitOpen;
    if (ReportNotValid(reader, file, err)) return kExitInvalid;
    return kExitOk;
}

bool ReportFileChanged(const TPEReader& reader, const std::string& file, std::ostream& err) {
    if (!reader.FileChanged()) return false;
    err << "vestrel-cli: " << file << ": the file changed on disk while it was read\n";
    return true;
}

}  // namespace vestrel::cli
