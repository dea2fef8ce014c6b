// Bounds-checked reading of on-disk bytes. Every read of a page's bytes goes through a ByteView,
// which knows the page it came from: a read outside the view throws a JetError that names that
// page instead of touching memory outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "jet/jet_error.h"

namespace drelko::jet {

// Thrown for a structure that contradicts the format; the message names the page.
[[noreturn]] void ThrowDamaged(std::uint32_t page, const std::string& what);

class ByteView {
 public:
  ByteView() = default;
  ByteView(const std::uint8_t* data, std::size_t size, std::uint32_t page)
      : data_(data), size_(size), page_(page) {}

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The page these bytes belong to, for error messages.
  std::uint32_t page() const { return page_; }

  std::uint8_t U8(std::size_t offset) const {
    Require(offset, 1);
    return data_[offset];
  }
  // Little-endian, as every multi-byte number of the format except index keys.
  std::uint16_t U16(std::size_t offset) const {
    Require(offset, 2);
    return static_cast<std::uint16_t>(data_[offset] | data_[offset + 1] << 8);
  }
  std::uint32_t U24(std::size_t offset) const {
    Require(offset, 3);
    return data_[offset] | data_[offset + 1] << 8 |
           static_cast<std::uint32_t>(data_[offset + 2]) << 16;
  }
  std::uint32_t U32(std::size_t offset) const {
    Require(offset, 4);
    return data_[offset] | data_[offset + 1] << 8 | data_[offset + 2] << 16 |
           static_cast<std::uint32_t>(data_[offset + 3]) << 24;
  }
  std::uint64_t U64(std::size_t offset) const {
    return U32(offset) | static_cast<std::uint64_t>(U32(offset + 4)) << 32;
  }
  // Big-endian, as the row pointers inside index entries.
  std::uint32_t U24BigEndian(std::size_t offset) const {
    Require(offset, 3);
    return static_cast<std::uint32_t>(data_[offset]) << 16 | data_[offset + 1] << 8 |
           data_[offset + 2];
  }
  std::uint32_t U32BigEndian(std::size_t offset) const {
    Require(offset, 4);
    return static_cast<std::uint32_t>(data_[offset]) << 24 | data_[offset + 1] << 16 |
           data_[offset + 2] << 8 | data_[offset + 3];
  }

  // The `length` bytes at `offset`.
  ByteView Sub(std::size_t offset, std::size_t length) const {
    Require(offset, length);
    return ByteView(data_ + offset, length, page_);
  }
  // The bytes from `begin` up to, not including, `end`.
  ByteView Range(std::size_t begin, std::size_t end) const {
    if (end < begin) Fail(begin, 0);
    return Sub(begin, end - begin);
  }
  ByteView From(std::size_t offset) const {
    if (offset > size_) Fail(offset, 0);
    return Sub(offset, size_ - offset);
  }

  bool Contains(std::size_t offset, std::size_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  [[noreturn]] void Damaged(const std::string& what) const { ThrowDamaged(page_, what); }

 private:
  void Require(std::size_t offset, std::size_t length) const {
    if (!Contains(offset, length)) Fail(offset, length);
  }
  [[noreturn]] void Fail(std::size_t offset, std::size_t length) const;

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint32_t page_ = 0;
};

}  // namespace drelko::jet
