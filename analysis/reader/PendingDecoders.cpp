// Decoders of the pipeline that are not written yet. Each moves to its own file when it is.
#include "Orvane_PE.h"

namespace vestrel {

void TPEReader::IdentifyFile() {}

}  // namespace vestrel
