// Bounds-checked writing of on-disk bytes, the counterpart of ByteView. A ByteWriter puts
// little-endian numbers at offsets of a page (or of a structure bound for one); a write outside
// its bytes throws a JetError that names the page instead of touching memory outside the buffer.
// A ByteAppender builds a structure front to back, as a table definition or a value is laid out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "jet/byte_view.h"

namespace drelko::jet {

class ByteWriter {
 public:
  ByteWriter(std::uint8_t* data, std::size_t size, std::uint32_t page)
      : data_(data), size_(size), page_(page) {}
  ByteWriter(std::vector<std::uint8_t>& bytes, std::uint32_t page)
      : ByteWriter(bytes.data(), bytes.size(), page) {}

  std::size_t size() const { return size_; }
  std::uint32_t page() const { return page_; }

  void U8(std::size_t offset, std::uint8_t value) {
    Require(offset, 1);
    data_[offset] = value;
  }
  void U16(std::size_t offset, std::uint16_t value) { Put(offset, value, 2); }
  void U24(std::size_t offset, std::uint32_t value) { Put(offset, value, 3); }
  void U32(std::size_t offset, std::uint32_t value) { Put(offset, value, 4); }
  void U64(std::size_t offset, std::uint64_t value) { Put(offset, value, 8); }
  // Copies `bytes` to `offset`.
  void Bytes(std::size_t offset, std::span<const std::uint8_t> bytes);

  // The bytes written so far, to read back.
  ByteView View() const { return ByteView(data_, size_, page_); }

 private:
  void Put(std::size_t offset, std::uint64_t value, std::size_t width) {
    Require(offset, width);
    for (std::size_t i = 0; i < width; ++i)
      data_[offset + i] = static_cast<std::uint8_t>(value >> 8 * i);
  }
  void Require(std::size_t offset, std::size_t length) const {
    if (offset > size_ || length > size_ - offset) Fail(offset, length);
  }
  [[noreturn]] void Fail(std::size_t offset, std::size_t length) const;

  std::uint8_t* data_;
  std::size_t size_;
  std::uint32_t page_;
};

class ByteAppender {
 public:
  explicit ByteAppender(std::vector<std::uint8_t>& out) : out_(out) {}

  void U8(std::uint8_t value) { out_.push_back(value); }
  void U16(std::uint16_t value) { Put(value, 2); }
  void U32(std::uint32_t value) { Put(value, 4); }
  void U64(std::uint64_t value) { Put(value, 8); }
  void Zeros(std::size_t count) { out_.insert(out_.end(), count, 0); }
  void Bytes(std::span<const std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }

  std::size_t size() const { return out_.size(); }

 private:
  void Put(std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
      out_.push_back(static_cast<std::uint8_t>(value >> 8 * i));
  }

  std::vector<std::uint8_t>& out_;
};

}  // namespace drelko::jet
