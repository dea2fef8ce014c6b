/*
 * Builds the error for a failed bounds check: the offset, length and view size go in first, then
 * the page number in front.
 */
#include "jet/byte_view.h"

namespace drelko::jet {

void ThrowDamaged(std::uint32_t page, const std::string& what) {
  throw JetError("the database is damaged: page " + std::to_string(page) + ": " + what);
}

void ByteView::Fail(std::size_t offset, std::size_t length) const {
  Damaged(std::to_string(length) + " bytes at offset " + std::to_string(offset) +
          " lie outside the " + std::to_string(size_) + " bytes of the structure");
}

}  // namespace drelko::jet
