// Decoders of the pipeline that are not written yet. Each moves to its own file when it is.
#include "Orvane_PE.h"

namespace vestrel {

void TPEReader::ReadCLR() {}
void TPEReader::ReadExports() {}
void TPEReader::ReadImports32() {}
void TPEReader::ReadImports64() {}
void TPEReader::ReadResources() {}
void TPEReader::ReadForms() {}
void TPEReader::ReadDebug() {}
void TPEReader::ReadExceptions32() {}
void TPEReader::ReadExceptions64() {}
void TPEReader::ReadLoadConfig32() {}
void TPEReader::ReadLoadConfig64() {}
void TPEReader::ReadTLS32() {}
void TPEReader::ReadTLS64() {}
void TPEReader::ReadCertificates() {}
void TPEReader::ReadPackageDescription() {}
void TPEReader::ReadRequiredPackages() {}
void TPEReader::ReadContainedUnits() {}
std::uint32_t TPEReader::ReadGDAL() { return 0; }
void TPEReader::ReadClasses() {}
void TPEReader::IdentifyFile() {}

}  // namespace vestrel
