#include "platform/heap_ahead.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QRD_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRD_OWN_ALLOCATOR 1
#endif
#endif

bool mapHeapAhead(std::size_t bytes) {
#if defined(__linux__) && defined(__GLIBC__) && !defined(QRD_OWN_ALLOCATOR)
    const long pageSize = sysconf(_SC_PAGESIZE);
    // glibc raises its threshold no higher than 32 MB: a larger block would be mapped on its
    // own, filled and given back.
    if (pageSize <= 0 || bytes < std::size_t(pageSize) || bytes > (std::size_t(28) << 20)) return false;
    const auto page = std::uintptr_t(pageSize);
    // glibc maps a block of more than its threshold on its own; freeing such a block raises the
    // threshold to that block's size (and the size above which the heap's free top is given
    // back to twice that), as after any program's first large buffer. Volatile: a block freed
    // unused would otherwise be left out by the compiler.
    void* volatile raiser = std::malloc(bytes + 4 * (std::size_t(1) << 20));
    std::free(raiser);
    auto* block = static_cast<char*>(std::malloc(bytes));
    if (!block) return false;
    const std::uintptr_t begin = (std::uintptr_t(block) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (std::uintptr_t(block) + bytes) & ~(page - 1);
    // Filled a slice at a time: the kernel holds the address space's lock while it fills, and
    // a library being loaded meanwhile on another thread waits for it.
    const std::uintptr_t slice = 256 * page;
    bool filled = true;
    for (std::uintptr_t at = begin; filled && at < end; at += slice)
        filled = madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(slice, end - at), MADV_POPULATE_WRITE) == 0;
    std::free(block);
    return filled;
#else
    (void)bytes;
    return false;
#endif
}
