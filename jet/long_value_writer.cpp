#include "jet/long_value_writer.h"

#include <algorithm>
#include <string>

#include "jet/data_page_writer.h"
#include "jet/long_value.h"

namespace drelko::jet {
namespace {

constexpr std::uint32_t kInlineKind = 0x80000000;
constexpr std::uint32_t kSingleRowKind = 0x40000000;
constexpr std::uint32_t kMaxLength = 0x3FFFFFFF;
constexpr std::size_t kChainPointerLength = 4;
constexpr std::size_t kChainPieceLength = kMaxRowLength - kChainPointerLength;
// A page stays in the column's free-space map while a row longer than an inline value fits.
constexpr std::size_t kUsefulFreeSpace = kMaxInlineLongValue + 1 + 2;

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> 8 * i);
}

// Writes a long value's reference (its kind and length, and where its bytes are) over the first
// LongValueReference::kLength bytes of `field`.
void PutReference(std::vector<std::uint8_t>& field, std::uint32_t head, RowLocation at) {
  PutU32(field, 0, head);
  PutU32(field, 4, at.ToPointer());
}

std::vector<std::uint8_t> Reference(std::uint32_t head, RowLocation at) {
  std::vector<std::uint8_t> field(LongValueReference::kLength, 0);
  PutReference(field, head, at);
  return field;
}

std::vector<std::uint8_t> ChainRow(RowLocation next, std::span<const std::uint8_t> piece) {
  std::vector<std::uint8_t> row(kChainPointerLength + piece.size());
  PutU32(row, 0, next.ToPointer());
  std::copy(piece.begin(), piece.end(), row.begin() + kChainPointerLength);
  return row;
}

}  // namespace

LongValueWriter::LongValueWriter(Pager& pager, PageAllocator& allocator, const LongValueMaps& maps)
    : pager_(pager),
      pages_(pager, allocator, maps.ownedPages, maps.freePages, kLongValueOwner, kUsefulFreeSpace) {
}

void LongValueWriter::Store(std::vector<std::uint8_t>& value) {
  if (value.size() > kMaxLength) throw JetError("a long value is longer than 1 GB");
  auto length = static_cast<std::uint32_t>(value.size());
  if (value.size() <= kMaxInlineLongValue) {
    value.insert(value.begin(), LongValueReference::kLength, 0);
    PutReference(value, kInlineKind | length, {});
    return;
  }
  value = Stored(value);
}

std::vector<std::uint8_t> LongValueWriter::Stored(std::span<const std::uint8_t> value) {
  auto length = static_cast<std::uint32_t>(value.size());
  if (value.size() <= kMaxRowLength) {
    RowLocation at = pages_.Reserve(value.size());
    pages_.Add(at, value);
    return Reference(kSingleRowKind | length, at);
  }
  // The short last piece takes its place first, so that it never lands on a page kept for a
  // full piece.
  std::size_t fullPieces = value.size() / kChainPieceLength;
  RowLocation next;
  if (std::size_t rest = value.size() % kChainPieceLength) {
    next = pages_.Reserve(kChainPointerLength + rest);
    pages_.Add(next, ChainRow({}, value.subspan(fullPieces * kChainPieceLength)));
  }
  std::vector<std::uint32_t> pages;
  for (std::size_t i = 0; i < fullPieces; ++i) pages.push_back(pages_.NewPage());
  for (std::size_t i = fullPieces; i-- > 0;) {
    RowLocation at{pages[i], 0};
    pages_.Add(at, ChainRow(next, value.subspan(i * kChainPieceLength, kChainPieceLength)));
    next = at;
  }
  return Reference(length, next);
}

void LongValueWriter::Remove(ByteView field) {
  for (RowLocation at : LongValueRows(pager_, field)) pages_.Delete(at);
}

void LongValueWriter::RemoveAll() {
  pages_.Clear();
}

}  // namespace drelko::jet
