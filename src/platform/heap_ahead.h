#pragma once

#include <cstddef>
#include <future>

// Memory mapped ahead of its first use. On the virtual machines the application runs on, the
// first write to a fresh page of memory costs 10-15 microseconds: a page fault in the kernel,
// then a second, hidden one in the hypervisor's shadow page tables. Building and painting the
// first window writes a few thousand fresh pages (its 1280x800 backing store alone is about a
// thousand), decoding a cover picture (at a size the build has not scaled it for) some fifteen
// hundred more.
//
// Both functions first free a block that was mapped on its own, which raises the C library's
// size above which a block gets its own mapping (so a backing store or a decoded picture comes
// from the heap, as after any program's first large buffer), then take a heap block of `bytes`
// from the calling thread's heap, map it in and free it for the allocations that follow.
// Nothing changes but where and when the pages are faulted in. They do nothing where that
// cannot be done (another C library or allocator, more than 28 MB).
//
// mapHeapAhead asks the kernel to fill the block at once (about a microsecond a page, the
// hypervisor's faults left to the first writes); false when it could not (a kernel without
// MADV_POPULATE_WRITE).
bool mapHeapAhead(std::size_t bytes);
// mapHeapAheadBeside does it on a thread of its own, and writes each page there too, so that
// the calling thread meets neither fault. It takes two blocks: `soon`, for the small blocks the
// calling thread allocates while it builds (filled and given back first, a few milliseconds
// after the call), and below it `later`, for a large block to come (a window's backing store).
// A single block, given back only once all of it was filled, left the small blocks taken
// meanwhile to the fresh pages above it, a page fault each. The result is ready once both are back in the heap (false when
// nothing was done).
std::shared_future<bool> mapHeapAheadBeside(std::size_t soon, std::size_t later);
