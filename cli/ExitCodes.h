// The exit status of vestrel-cli, for every command.
#pragma once

namespace vestrel::cli {

inline constexpr int kExitOk = 0;       // every file analysed
inline constexpr int kExitOpen = 1;     // a file could not be opened, changed while it was read,
                                        // or an output could not be written
inline constexpr int kExitInvalid = 2;  // a file is not a valid executable (or a resource or
                                        // form in it is malformed)
inline constexpr int kExitUnverified = 3;  // --verify: a file is unsigned or a signature fails
inline constexpr int kExitUsage = 64;   // the command line is wrong

inline constexpr int kExitDiffers = 1;  // --diff: the two analyses differ

}  // namespace vestrel::cli
