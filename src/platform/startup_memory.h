#pragma once

#include <cstddef>

// Memory for the first frame, made ready in one go. On the virtual machines the application
// runs on, each first touch of a fresh page of memory is a page fault costing several
// microseconds; building and painting the first window touches a few thousand (the window's
// backing store alone, 4 MB at 1280x800, is about a thousand), while asking the kernel to fill a
// range at once costs a fraction of that per page.
//
// prepareStartupMemory gives the heap `bytes` of free memory that is already mapped: it frees a
// block that was mapped on its own, which raises the C library's size above which a block gets
// its own mapping (so the backing store and the decoded pictures come from the heap), then asks
// the kernel to fill a heap block of `bytes` and frees it for the allocations that follow.
// Nothing changes but where and when pages are faulted in. Returns false where that cannot be
// done (another C library or allocator, a kernel without MADV_POPULATE_WRITE); the heap then
// works as before.
bool prepareStartupMemory(std::size_t bytes);
