/*
 * Copies blocks into a page and words the writer's range errors; the range check comes first, so a
 * refused copy changes nothing.
 */
#include "jet/byte_writer.h"

#include <cstring>
#include <string>

namespace drelko::jet {

void ByteWriter::Bytes(std::size_t offset, std::span<const std::uint8_t> bytes) {
  Require(offset, bytes.size());
  // An empty span may hold a null pointer, which memcpy does not accept even for zero bytes.
  if (!bytes.empty()) std::memcpy(data_ + offset, bytes.data(), bytes.size());
}

void ByteWriter::Fail(std::size_t offset, std::size_t length) const {
  throw JetError("cannot write page " + std::to_string(page_) + ": " + std::to_string(length) +
                 " bytes at offset " + std::to_string(offset) + " lie outside its " +
                 std::to_string(size_) + " bytes");
}

}  // namespace drelko::jet
