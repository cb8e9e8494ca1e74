// Heap pages made present ahead of use, for the short commands of
// kinfold-cli: a command that opens a family to show one view takes a page
// fault for every page of heap it touches for the first time, and on a
// virtual machine each fault costs more than the work done on the page.
// One system call that makes the pages present costs a small part of that.
#pragma once

#include <cstddef>

namespace kinfold::cli {

// Grows the heap by about `bytes` (at most 16 MB) and makes those pages
// present, so that the command's next allocations up to that size take no
// page fault.  For the rest of the process the allocator keeps that much at
// the heap's top and takes blocks up to that size from the heap.  What the
// allocator or the kernel does not offer (no room, a kernel without the
// call) only leaves the faults where they were: nothing fails.
void WarmHeap(std::size_t bytes);

}  // namespace kinfold::cli
