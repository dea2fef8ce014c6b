/*
 * Builds the field a row stores for a long value and, when the value does not stay inline, places
 * its bytes in rows of LVAL pages. Field sizes, inline fields and paged fields rest on the same
 * length tests, so a length worked out beforehand matches the field made later. Paged values go
 * through one shared page writer, which also takes their rows away again.
 */
#include "jet/long_value_writer.h"

#include <algorithm>
#include <string>

#include "jet/byte_writer.h"
#include "jet/data_page_writer.h"
#include "jet/long_value.h"

namespace drelko::jet {
namespace {

// The length shares 32 bits with the two bits of the kind, which leaves it 30.
constexpr std::uint32_t kMaxLength = 0x3FFFFFFF;

// A page stays in the column's free-space map while a row longer than an inline value fits.
std::size_t UsefulFreeSpace(const JetFormat& format) {
  return format.maxInlineLongValue + 1 + 2;
}

bool StaysInline(std::size_t length, bool mayStayInline, const JetFormat& format) {
  return mayStayInline && length <= format.maxInlineLongValue;
}

std::vector<std::uint8_t> Reference(LongValueReference::Kind kind, std::size_t length,
                                    RowLocation at) {
  std::vector<std::uint8_t> field(LongValueReference::kLength, 0);
  LongValueReference{kind, static_cast<std::uint32_t>(length), at}.EncodeTo(field);
  return field;
}

std::vector<std::uint8_t> ChainRow(RowLocation next, std::span<const std::uint8_t> piece) {
  std::vector<std::uint8_t> row(kLongValueChainPointerLength + piece.size());
  ByteWriter out(row, 0);
  out.U32(0, next.ToPointer());
  out.Bytes(kLongValueChainPointerLength, piece);
  return row;
}

}  // namespace

LongValueWriter::LongValueWriter(Pager& pager, PageAllocator& allocator, const LongValueMaps& maps)
    : pager_(pager),
      format_(allocator.format()),
      pages_(pager, allocator, maps.ownedPages, maps.freePages, kLongValueOwner,
             UsefulFreeSpace(allocator.format())) {}

std::size_t LongValueWriter::FieldLength(std::size_t length, bool mayStayInline,
                                         const JetFormat& format) {
  return LongValueReference::kLength + (StaysInline(length, mayStayInline, format) ? length : 0);
}

// On false `value` is untouched. On true it has grown by the reference: 5 bytes become 17, and the
// reference still says 5 because the length is taken before the insert.
bool LongValueWriter::MakeInline(std::vector<std::uint8_t>& value, bool mayStayInline,
                                 const JetFormat& format) {
  if (!StaysInline(value.size(), mayStayInline, format)) return false;
  LongValueReference inlineValue{
      LongValueReference::Kind::kInline, static_cast<std::uint32_t>(value.size()), {}};
  value.insert(value.begin(), LongValueReference::kLength, 0);
  inlineValue.EncodeTo(value);
  return true;
}

// Chooses the kind by the same limit as StoreOnPages, but leaves the location empty, so the field
// has its final size before any page is written.
std::vector<std::uint8_t> LongValueWriter::PagedField(std::size_t length, const JetFormat& format) {
  if (length > kMaxLength) throw JetError("a long value is longer than 1 GB");
  return Reference(length <= MaxRowLength(format) ? LongValueReference::Kind::kSingleRow
                                                  : LongValueReference::Kind::kChain,
                   length, {});
}

// If longestRow were 100, a piece would hold 96 bytes: a value of 250 makes two full pieces and a
// rest of 58, stored in a row of 62.
std::vector<std::uint8_t> LongValueWriter::StoreOnPages(std::span<const std::uint8_t> value) {
  const std::size_t longestRow = MaxRowLength(format_);
  const std::size_t pieceLength = longestRow - kLongValueChainPointerLength;
  if (value.size() <= longestRow) {
    RowLocation at = pages_.Reserve(value.size());
    pages_.Add(at, value);
    return Reference(LongValueReference::Kind::kSingleRow, value.size(), at);
  }
  // The short last piece takes its place first, so that it never lands on a page kept for a
  // full piece.
  std::size_t fullPieces = value.size() / pieceLength;
  // Stays empty when the pieces divide evenly, so the last full piece then ends the chain.
  RowLocation next;
  if (std::size_t rest = value.size() % pieceLength) {
    next = pages_.Reserve(kLongValueChainPointerLength + rest);
    pages_.Add(next, ChainRow({}, value.subspan(fullPieces * pieceLength)));
  }
  std::vector<std::uint32_t> pages;
  for (std::size_t i = 0; i < fullPieces; ++i) pages.push_back(pages_.NewPage());
  // Runs backwards because each row holds the location of the one after it; `next` ends as the
  // first piece's.
  for (std::size_t i = fullPieces; i-- > 0;) {
    RowLocation at{pages[i], 0};
    pages_.Add(at, ChainRow(next, value.subspan(i * pieceLength, pieceLength)));
    next = at;
  }
  return Reference(LongValueReference::Kind::kChain, value.size(), next);
}

// The whole chain is read before the first row is deleted, since each row holds the pointer to the
// next.
void LongValueWriter::Remove(ByteView field) {
  for (RowLocation at : LongValueRows(pager_, format_, field)) pages_.Delete(at);
}

void LongValueWriter::RemoveAll() {
  pages_.Clear();
}

}  // namespace drelko::jet
