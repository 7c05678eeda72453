/*
 * Allocates, fills, slices and frees the reference-counted blocks behind SharedText; each block is
 * one allocation of a TextBlock header followed by its characters, and is freed once its count
 * reaches zero.
 */
#include "tree/shared_text.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "memory/tree_memory.hpp"

namespace velmo {

SharedText SharedText::uninitialized(std::size_t size) {
  SharedText result;
  size = std::min(size, kMaxBytes);
  if (size == 0) return result;
  void* memory = memory::allocate(sizeof(detail::TextBlock) + size);
  // The count starts at 1 because the returned text holds the only reference.
  result.block_ = ::new (memory) detail::TextBlock{{1}, size};
  result.size_ = static_cast<std::uint32_t>(size);
  return result;
}

SharedText SharedText::copy_of(std::string_view text) {
  SharedText result = uninitialized(text.size());
  if (!result.empty()) std::memcpy(result.block_->chars(), text.data(), result.size());
  return result;
}

SharedText SharedText::substr(std::size_t pos, std::size_t count) const noexcept {
  SharedText result = unretained_view(pos, count);
  result.retain();
  return result;
}

void SharedText::free_block(detail::TextBlock* block) noexcept {
  // The size is read before the header is destroyed, since release needs the allocation's byte
  // count.
  const std::size_t bytes = sizeof(detail::TextBlock) + block->size;
  block->~TextBlock();
  memory::release(block, bytes);
}

}  // namespace velmo
