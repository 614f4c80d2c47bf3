// Test memory that ends exactly at a page boundary with an inaccessible page
// after it (and one before it), so any read or write past either end faults.
// It can be made read-only, so a write into a clip or a record faults too.
#ifndef QUORVANDINE_TESTS_GUARDED_BUFFER_H
#define QUORVANDINE_TESTS_GUARDED_BUFFER_H

#include <cstddef>
#include <cstdint>

class GuardedBuffer {
  public:
    explicit GuardedBuffer(size_t size);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Null for a zero-sized buffer would hide bugs: data() then points at the
    // guard page itself, so any access faults.
    void SetReadOnly(bool readOnly);

  private:
    uint8_t* base_ = nullptr;  // start of the whole mapping
    size_t mapped_ = 0;        // bytes mapped, guards included
    size_t usable_ = 0;        // bytes of the accessible pages
    uint8_t* data_ = nullptr;  // usable_ - size_ bytes into the accessible pages
    size_t size_ = 0;
};

#endif  // QUORVANDINE_TESTS_GUARDED_BUFFER_H
