// Where a row lies: its page and its number in that page's row table. The format stores it as a
// 4-byte "data pointer", the row number in the low byte and the page in the upper three; index
// entries store the same two numbers big-endian.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace drelko::jet {

struct RowLocation {
  std::uint32_t page = 0;
  std::uint8_t row = 0;

  static RowLocation FromPointer(std::uint32_t pointer) {
    return {pointer >> 8, static_cast<std::uint8_t>(pointer & 0xFF)};
  }
  std::uint32_t ToPointer() const { return page << 8 | row; }
  // A zero pointer means "none" wherever the format stores one.
  bool IsNull() const { return page == 0 && row == 0; }

  std::string ToString() const {
    return "page " + std::to_string(page) + " row " + std::to_string(row);
  }

  auto operator<=>(const RowLocation&) const = default;
};

}  // namespace drelko::jet
