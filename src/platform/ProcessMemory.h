#pragma once

// Freed heap memory is not always handed back to the system at once: the allocator keeps large freed
// blocks in the middle of its heap for later use. Work that frees a lot while it builds something
// just as large (the stitched image of a scrolling capture) asks for it back as it goes, so that the
// peak stays near the size of the result.
namespace ProcessMemory {
void returnFreedMemory();
}
