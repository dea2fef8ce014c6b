/*
 * Reads values that a field holds either in itself or by reference to rows on long-value pages. A
 * field is decoded into kind, length and location, and one walk then hands over the value's bytes
 * piece by piece, from the field, a single row or a chain of rows. Collecting the bytes and
 * listing the rows are both callbacks on that walk, so they meet the same checks for damage.
 */
#include "jet/long_value.h"

#include <algorithm>
#include <set>

#include "jet/byte_writer.h"
#include "jet/data_page.h"
#include "jet/pager/pager.h"

namespace drelko::jet {
namespace {

// The first four bytes of a reference: the kind in the top two bits, the length below.
constexpr std::uint32_t kKindMask = 0xC0000000;
// The kind keeps its place within the top byte instead of moving down to 0..3: a head of
// 0x40000010 gives kind 0x40 and length 16.
constexpr int kKindShift = 24;
constexpr std::uint32_t kLengthMask = 0x3FFFFFFF;
constexpr std::size_t kPointerOffset = 4;

// One LVAL row: the page is checked to be a long-value page.
ByteView LongValueRow(Pager& pager, const JetFormat& format, RowLocation location, PageRef& keep) {
  // The caller owns the page reference because the returned row is a view of the page's bytes;
  // loading the next row into the same `keep` ends the use of the last one.
  keep = pager.Page(location.page);
  DataPage page = DataPage::DecodeFrom(ByteView(keep->data(), keep->size(), location.page), format);
  if (page.owner() != kLongValueOwner) {
    page.bytes().Damaged("a long value points here, but the page holds no long values");
  }
  if (page.State(location.row) != DataPage::RowState::kLive) {
    page.bytes().Damaged("a long value points to row " + std::to_string(location.row) +
                         ", which is not a live row");
  }
  return page.Row(location.row);
}

// Walks the value, handing each piece of its bytes and the row it came from to `piece`.
template <typename Piece>
void Walk(Pager& pager, const JetFormat& format, ByteView field, Piece&& piece) {
  LongValueReference ref = LongValueReference::DecodeFrom(field);
  if (ref.kind == LongValueReference::Kind::kInline) {
    // An inline value follows its reference in the same field; the null location tells the
    // callback that no row holds it.
    piece(field.Sub(LongValueReference::kLength, ref.length), RowLocation{});
    return;
  }
  PageRef keep;
  if (ref.kind == LongValueReference::Kind::kSingleRow) {
    ByteView row = LongValueRow(pager, format, ref.location, keep);
    if (row.size() < ref.length) {
      row.Damaged("a long value of " + std::to_string(ref.length) + " bytes has a row of " +
                  std::to_string(row.size()));
    }
    piece(row.Sub(0, ref.length), ref.location);
    return;
  }
  // A row with nothing after its chain pointer leaves `remaining` as it was, so the count alone
  // would not end a looping chain.
  std::set<RowLocation> seen;
  std::size_t remaining = ref.length;
  // The length ends the walk, not a null pointer: for 5000 bytes over rows holding 2000, 2000 and
  // 1500, the last gives 1000 and its pointer is not followed.
  for (RowLocation at = ref.location; remaining > 0;) {
    if (at.IsNull()) {
      field.Damaged("a chained long value ends " + std::to_string(remaining) + " bytes early");
    }
    if (!seen.insert(at).second) {
      field.Damaged("a chained long value loops back to " + at.ToString());
    }
    ByteView row = LongValueRow(pager, format, at, keep);
    if (row.size() < kLongValueChainPointerLength) row.Damaged("a long-value row is too short");
    ByteView data = row.From(kLongValueChainPointerLength);
    std::size_t take = std::min(remaining, data.size());
    piece(data.Sub(0, take), at);
    remaining -= take;
    at = RowLocation::FromPointer(row.U32(0));
  }
}

}  // namespace

LongValueReference LongValueReference::DecodeFrom(ByteView field) {
  if (field.size() < kLength) {
    field.Damaged("a long-value reference of " + std::to_string(field.size()) +
                  " bytes is shorter than " + std::to_string(kLength));
  }
  LongValueReference ref;
  std::uint32_t head = field.U32(0);
  ref.length = head & kLengthMask;
  ref.location = RowLocation::FromPointer(field.U32(kPointerOffset));
  auto kind = static_cast<Kind>((head & kKindMask) >> kKindShift);
  if (kind != Kind::kInline && kind != Kind::kSingleRow && kind != Kind::kChain) {
    field.Damaged("a long-value reference has both kind bits set");
  }
  ref.kind = kind;
  return ref;
}

void LongValueReference::EncodeTo(std::vector<std::uint8_t>& field) const {
  // A greater length would spill into the two kind bits.
  if (length > kLengthMask) throw JetError("a long value is longer than 1 GB");
  // The field must already have its size, as nothing here grows it; the writer stops at kLength,
  // so inline bytes after the reference stay untouched.
  ByteWriter out(field.data(), std::min(field.size(), kLength), 0);
  out.U32(0, static_cast<std::uint32_t>(kind) << kKindShift | length);
  out.U32(kPointerOffset, location.ToPointer());
  out.U32(kPointerOffset + 4, 0);
}

void AppendLongValue(Pager& pager, const JetFormat& format, ByteView field, std::string& out) {
  Walk(pager, format, field, [&](ByteView piece, RowLocation) {
    out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  });
}

// Rows come in chain order; an inline value gives an empty list.
std::vector<RowLocation> LongValueRows(Pager& pager, const JetFormat& format, ByteView field) {
  std::vector<RowLocation> rows;
  Walk(pager, format, field, [&](ByteView, RowLocation at) {
    if (!at.IsNull()) rows.push_back(at);
  });
  return rows;
}

}  // namespace drelko::jet
