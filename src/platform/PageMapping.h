#pragma once

#include <cstddef>

// Fresh memory costs a page fault on every page it is first touched at, and such faults cost far more
// one at a time than in one go (several times more again in a virtual machine). For a buffer about to be
// filled whole (a screen's still, a window's paint buffer) mapping every page first is the cheaper way.
namespace PageMapping {
// Maps every page of the range for writing, in one call; the pages that are mapped already are left as
// they are. Does nothing where the system cannot do it.
void mapForWriting(void* data, size_t bytes);
} // namespace PageMapping
