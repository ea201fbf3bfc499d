#pragma once

#include <cstddef>

// Memory mapped ahead of its first use. On the virtual machines the application runs on, each
// first touch of a fresh page of memory is a page fault costing 10-15 microseconds, while asking
// the kernel to fill a range at once costs about one per page. Building and painting the first
// window touches a few thousand fresh pages (its 1280x800 backing store alone is about a
// thousand), decoding the sign-in screen's cover picture some fifteen hundred more.
//
// mapHeapAhead gives the calling thread's heap `bytes` of free memory that is already mapped:
// it frees a block that was mapped on its own, which raises the C library's size above which a
// block gets its own mapping (so a backing store or a decoded picture comes from the heap, as
// after any program's first large buffer), then asks the kernel to fill a heap block of `bytes`
// and frees it for the allocations that follow. Nothing changes but where and when the pages
// are faulted in. Returns false where that cannot be done (another C library or allocator, a
// kernel without MADV_POPULATE_WRITE); the heap then works as before.
bool mapHeapAhead(std::size_t bytes);
