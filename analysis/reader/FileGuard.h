// Protection of mapped file views against the file shrinking under them.
//
// When another process truncates a mapped file, touching a page past the new end raises SIGBUS.
// A guarded mapping is registered here; the SIGBUS handler replaces the faulting page with a
// page of zeros and marks the mapping as damaged, so readers see zeros instead of crashing and
// can tell that the file changed while it was open. Faults outside registered mappings go to the
// handler that was installed before (or the default action).
#pragma once

#include <cstddef>

namespace vestrel {

// Registers [base, base+len) and returns a slot id (-1 when every slot is taken; the mapping
// then stays unguarded).
int GuardMapping(const void* base, std::size_t len);
void UnguardMapping(int slot);
// True when a fault was absorbed inside the mapping of this slot.
bool MappingFaulted(int slot);

}  // namespace vestrel
