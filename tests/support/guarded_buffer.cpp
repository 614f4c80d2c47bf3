/*
 * Maps whole pages with a no-access page at each end and places the data so that its last byte
 * touches the closing guard. The constructor sets up the guards, SetReadOnly later changes only
 * the pages between them, and the destructor releases the whole mapping. A failed system call in
 * setup or protection aborts the test program.
 */
#include "tests/support/guarded_buffer.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t PageSize() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

enum class Access { kNone, kRead, kReadWrite };

void Protect(uint8_t* p, size_t n, Access access) {
    // A zero-sized buffer has no pages between its guards, so there is nothing to protect.
    if (n == 0) return;
#ifdef _WIN32
    DWORD old;
    const DWORD prot = access == Access::kNone   ? PAGE_NOACCESS
                       : access == Access::kRead ? PAGE_READONLY
                                                 : PAGE_READWRITE;
    if (!VirtualProtect(p, n, prot, &old)) std::abort();
#else
    const int prot = access == Access::kNone   ? PROT_NONE
                     : access == Access::kRead ? PROT_READ
                                               : PROT_READ | PROT_WRITE;
    if (mprotect(p, n, prot) != 0) std::abort();
#endif
}

}  // namespace

GuardedBuffer::GuardedBuffer(size_t size) : size_(size) {
    const size_t page = PageSize();
    // Rounds up to whole pages. With 4096-byte pages, size 5000 gives 8192 usable bytes, and data_
    // starts 3192 bytes into them.
    usable_ = (size + page - 1) / page * page;
    mapped_ = usable_ + 2 * page;
#ifdef _WIN32
    base_ = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base_ == nullptr) std::abort();
#else
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(p);
#endif
    Protect(base_, page, Access::kNone);
    Protect(base_ + page + usable_, page, Access::kNone);
    data_ = base_ + page + (usable_ - size_);
}

GuardedBuffer::~GuardedBuffer() {
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, mapped_);
#endif
}

void GuardedBuffer::SetReadOnly(bool readOnly) {
    Protect(base_ + PageSize(), usable_, readOnly ? Access::kRead : Access::kReadWrite);
}
