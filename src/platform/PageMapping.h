#pragma once

#include <cstddef>

// Fresh memory costs a page fault on every page it is first touched at, and such faults cost far more
// one at a time than in one go (several times more again in a virtual machine). For a buffer about to be
// filled whole (a screen's still, a window's paint buffer) mapping every page first is the cheaper way.
namespace PageMapping {
// Maps every page of the range for writing, in one call; the pages that are mapped already are left as
// they are. Does nothing where the system cannot do it.
void mapForWriting(void* data, size_t bytes);

// Writes every page of the range once without changing a byte (an atomic no-op per page), so that its
// first real use finds it backed. Mapping alone is not enough on a virtual machine: there the host backs
// a page only when it is first written, at tens of microseconds a page (a full-screen buffer: 80 ms and
// more). Safe while another thread draws into the range; meant for a thread other than the UI's.
void touchForWriting(void* data, size_t bytes);
} // namespace PageMapping
