#include "platform/heap_ahead.h"

#if defined(__SANITIZE_ADDRESS__)
#define QRD_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRD_OWN_ALLOCATOR 1
#endif
#endif

namespace {
std::shared_future<bool> answered(bool value) {
    std::promise<bool> answer;
    answer.set_value(value);
    return answer.get_future().share();
}
} // namespace

#if defined(__linux__) && defined(__GLIBC__) && !defined(QRD_OWN_ALLOCATOR)

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

namespace {

std::uintptr_t pageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? std::uintptr_t(size) : 0;
}

// A heap block of `bytes` from the calling thread's heap, or null where that cannot be had.
char* takeBlock(std::size_t bytes) {
    // glibc raises its threshold no higher than 32 MB: a larger block would be mapped on its
    // own, filled and given back.
    if (pageSize() == 0 || bytes < pageSize() || bytes > (std::size_t(28) << 20)) return nullptr;
    // glibc maps a block of more than its threshold on its own; freeing such a block raises the
    // threshold to that block's size (and the size above which the heap's free top is given
    // back to twice that). Volatile: a block freed unused would otherwise be left out by the
    // compiler.
    void* volatile raiser = std::malloc(bytes + 4 * (std::size_t(1) << 20));
    std::free(raiser);
    return static_cast<char*>(std::malloc(bytes));
}

// Asks the kernel to fill the whole pages of [block, block + bytes), a slice at a time: it holds
// the address space's lock while it fills, and a library being loaded meanwhile on another
// thread waits for it.
bool fill(char* block, std::size_t bytes) {
    const std::uintptr_t page = pageSize();
    const std::uintptr_t begin = (std::uintptr_t(block) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (std::uintptr_t(block) + bytes) & ~(page - 1);
    const std::uintptr_t slice = 256 * page;
    for (std::uintptr_t at = begin; at < end; at += slice)
        if (madvise(reinterpret_cast<void*>(at), std::min(slice, end - at), MADV_POPULATE_WRITE) != 0) return false;
    return true;
}

} // namespace

bool mapHeapAhead(std::size_t bytes) {
    char* block = takeBlock(bytes);
    if (!block) return false;
    const bool filled = fill(block, bytes);
    std::free(block);
    return filled;
}

std::shared_future<bool> mapHeapAheadBeside(std::size_t soon, std::size_t later) {
    // `later` is taken first, so that `soon` lies above it; `soon` is filled and given back
    // first, for the small blocks the calling thread takes meanwhile.
    char* large = takeBlock(later);
    char* small = large && soon > 0 ? static_cast<char*>(std::malloc(soon)) : nullptr;
    if (!small) {
        std::free(large);
        return answered(false);
    }
    std::promise<bool> done;
    std::shared_future<bool> result = done.get_future().share();
    auto work = [small, soon, large, later](std::promise<bool> finished) {
        for (auto [block, bytes] : {std::pair{small, soon}, std::pair{large, later}}) {
            fill(block, bytes); // where it cannot, the writes below fault the pages in
            for (std::size_t at = 0; at < bytes; at += pageSize()) static_cast<volatile char*>(block)[at] = 0;
            std::free(block); // glibc takes a block back from any thread, into the heap it came from
        }
        finished.set_value(true);
    };
    try {
        std::thread(work, std::move(done)).detach();
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): the blocks go back unmapped.
        std::free(small);
        std::free(large);
        return answered(false);
    }
    return result;
}

#else // another C library or allocator: the heap works as it does

bool mapHeapAhead(std::size_t) { return false; }

std::shared_future<bool> mapHeapAheadBeside(std::size_t, std::size_t) { return answered(false); }

#endif
