// Heap preparation for building big transcripts.
#pragma once

#include <cstddef>
#include <utility>

namespace driftbox {

/// Grows the heap ahead by about bytes, backed by huge pages where the system allows, and keeps
/// freed memory in the process: building a big transcript then does not fault page by page,
/// which is what costs most on fresh memory. Small sizes are left alone.
void reserve_heap(std::size_t bytes);

/// Sets memory aside for the end of a run that runs out of it: the first allocation the system
/// refuses gives it back and is tried again, so that the std::bad_alloc of a later one can still
/// be thrown (the exception itself needs memory) and its message made. False when the system has
/// not even that little: then nothing but a fixed text can be printed.
bool keep_memory_for_errors();

/// The whole of a program's main: sets memory aside (keep_memory_for_errors), then runs body,
/// whose status it returns; memory that runs out anywhere in body ends the run with
/// "error: Cannot allocate memory (os error 12)" on standard error and status 1, never an abort.
/// Without even the memory set aside, that fixed text is all there is.
int run_keeping_memory_for_errors(int (*body)(int argc, char** argv), int argc, char** argv);

/// A private, zero-filled region of memory, asking for huge pages when it is big: on fresh
/// memory every small page costs a fault, which is what a big read pays most for. A big region
/// (BIG_REGION or more) holds whole huge pages, and a fresh one starts on a huge-page bound:
/// a part of a huge page at either end would be faulted in small pages.
class Region {
 public:
  static constexpr std::size_t BIG_REGION = std::size_t{2} << 20;

  Region() = default;
  /// At least bytes usable bytes; empty (data() null) when the system refuses.
  explicit Region(std::size_t bytes);
  Region(Region&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}
  Region& operator=(Region&& other) noexcept;
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  ~Region();

  char* data() const { return data_; }
  std::size_t size() const { return length_; }
  /// Makes room for at least bytes, keeping what is held: where the system can, by moving the
  /// pages (no copy, and the old region is never held beside the new one). False, with the
  /// region as it was, when the system refuses.
  bool grow(std::size_t bytes);

 private:
  char* data_ = nullptr;
  std::size_t length_ = 0;
};

}  // namespace driftbox
