/*
 * Reads and writes page 0 of a Jet file, part of which lies under an RC4 mask from 0x18 on.
 * Decoding identifies the engine and format from the plain bytes first, because the format decides
 * the page size and the length of the masked region; it then unmasks a copy and reads the fields
 * from that. Encoding unmasks the caller's page in place, writes the fields and masks it again, so
 * the page must come in with its region already masked. In Jet 4 the creation date also masks the
 * password, so a new date means masking the password anew.
 */
#include "jet/database_header.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "jet/byte_writer.h"
#include "jet/jet_format.h"
#include "jet/rc4.h"

namespace drelko::jet {
namespace {

// Layout of the database definition page.
constexpr std::size_t kEngineOffset = 0x04;
constexpr std::size_t kEngineLength = 15;  // "Standard Jet DB", then a NUL
constexpr std::size_t kFormatOffset = 0x14;
// The region from 0x18 (JetFormat::maskedHeaderLength bytes) is masked with RC4 under a key that
// every Jet file shares.
constexpr std::size_t kMaskedOffset = 0x18;
constexpr std::array<std::uint8_t, 4> kHeaderKey = {0xC7, 0xDA, 0x39, 0x6B};
constexpr std::size_t kCodePageOffset = 0x3C;
constexpr std::size_t kDatabaseKeyOffset = 0x3E;
// The password: 40 bytes of UCS-2, masked once more with the integer part of the creation date.
constexpr std::size_t kPasswordOffset = 0x42;
constexpr std::size_t kPasswordLength = 40;
constexpr std::size_t kSortOrderOffset = 0x6E;
// Jet 3: a 2-byte sort order, and a password of 20 bytes without the date's mask.
constexpr std::size_t kJet3SortOrderOffset = 0x3A;
constexpr std::size_t kJet3PasswordLength = 20;
constexpr std::size_t kJet3ColumnLocaleOffset = 0x38;
constexpr std::size_t kCreationDateOffset = 0x72;

constexpr char kJetEngine[] = "Standard Jet DB";
constexpr char kAceEngine[] = "Standard ACE DB";

// Masks or unmasks the region of `page0` that `format` masks: the same operation both ways.
void ApplyMask(std::span<std::uint8_t> page0, const JetFormat& format) {
  Rc4Apply(kHeaderKey, page0.subspan(kMaskedOffset, format.maskedHeaderLength));
}

double DoubleAt(ByteView bytes, std::size_t offset) {
  std::uint64_t bits = bytes.U64(offset);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The mask of the password's bytes: the integer part of the creation date, repeated.
std::uint8_t PasswordMaskByte(double creationDate, std::size_t i) {
  // Converting a double outside the int32 range is undefined, so a date that is not finite, or is
  // 2e9 or more either way, gives a mask of zeros. For 36526.25 the whole part is 0x8EAE, and the
  // mask repeats AE 8E 00 00, low byte first.
  std::int32_t whole = std::isfinite(creationDate) && std::fabs(creationDate) < 2e9
                           ? static_cast<std::int32_t>(creationDate)
                           : 0;
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(whole) >> (8 * (i % 4)));
}

bool Jet3PasswordSet(ByteView header) {
  for (std::size_t i = 0; i < kJet3PasswordLength; ++i) {
    if (header.U8(kPasswordOffset + i) != 0) return true;
  }
  return false;
}

bool PasswordSet(ByteView header, double creationDate) {
  for (std::size_t i = 0; i < kPasswordLength; ++i) {
    // An empty password is stored as the mask itself, so its bytes XOR to 0; a single byte that
    // differs means a password is set.
    if ((header.U8(kPasswordOffset + i) ^ PasswordMaskByte(creationDate, i)) != 0) return true;
  }
  return false;
}

}  // namespace

// Any code but 0 gives the Jet 4 layout, so DecodeFrom() refuses codes above 1 before it calls
// this.
const JetFormat& DatabaseHeader::Format() const {
  return IsJet3() ? kJet3Format : kJet4Format;
}

DatabaseHeader DatabaseHeader::DecodeFrom(ByteView page0) {
  DatabaseHeader header;
  // Covers the 15 engine bytes, read below through a raw pointer, and the format code at 0x14; the
  // full page size is checked once the format is known.
  if (page0.size() <= kFormatOffset) page0.Damaged("the database definition page is incomplete");
  const auto* engine = reinterpret_cast<const char*>(page0.data() + kEngineOffset);
  header.engine.assign(engine, kEngineLength);
  if (page0.U8(0) != static_cast<std::uint8_t>(PageType::kDatabaseDefinition) ||
      (header.engine != kJetEngine && header.engine != kAceEngine)) {
    throw JetError("the file is not an Access database");
  }
  header.formatCode = page0.U8(kFormatOffset);
  if (header.engine == kAceEngine ||
      header.formatCode > static_cast<std::uint8_t>(FormatCode::kJet4)) {
    throw JetError(
        "the database is in the format of Access 2007 or later, which this program "
        "cannot open; it reads Access 2000-2003 databases");
  }
  const JetFormat& format = header.Format();
  if (page0.size() < format.pageSize) page0.Damaged("the database definition page is incomplete");
  // Unmasked in a copy, so the caller's page stays masked.
  std::vector<std::uint8_t> plain(page0.data(), page0.data() + format.pageSize);
  ApplyMask(plain, format);
  ByteView unmasked(plain.data(), plain.size(), page0.page());
  header.codePage = unmasked.U16(kCodePageOffset);
  header.databaseKey = unmasked.U32(kDatabaseKeyOffset);
  if (header.IsJet3()) {
    header.sortOrder = unmasked.U16(kJet3SortOrderOffset);
    header.hasPassword = Jet3PasswordSet(unmasked);
    std::copy_n(plain.begin() + kJet3ColumnLocaleOffset, kColumnLocaleLength,
                header.columnLocale.begin());
  } else {
    header.sortOrder = unmasked.U32(kSortOrderOffset);
    // The date has to be read before the password check, which derives its mask from it.
    header.creationDate = DoubleAt(unmasked, kCreationDateOffset);
    header.hasPassword = PasswordSet(unmasked, header.creationDate);
  }
  // Both refusals come after decoding, so a header that is returned has a databaseKey of 0 and
  // hasPassword false.
  if (header.databaseKey != 0) {
    throw JetError("the database is encrypted, which this program does not support");
  }
  if (header.hasPassword) {
    throw JetError("the database is protected by a password, and the connection gives none");
  }
  return header;
}

void DatabaseHeader::EncodeTo(std::span<std::uint8_t> page0) const {
  const JetFormat& format = Format();
  if (page0.size() < format.pageSize) throw JetError("a database definition page is one page long");
  ByteWriter out(page0.data(), page0.size(), 0);
  out.U8(0, static_cast<std::uint8_t>(PageType::kDatabaseDefinition));
  // Capped at 15 bytes, so that a longer name cannot run over the NUL and the format code after
  // it.
  out.Bytes(kEngineOffset, std::span(reinterpret_cast<const std::uint8_t*>(engine.data()),
                                     std::min(engine.size(), kEngineLength)));
  out.U8(kFormatOffset, formatCode);
  ApplyMask(page0, format);
  out.U16(kCodePageOffset, codePage);
  out.U32(kDatabaseKeyOffset, databaseKey);
  if (IsJet3()) {
    out.U16(kJet3SortOrderOffset, static_cast<std::uint16_t>(sortOrder));
  } else {
    // The password stays the same under the mask of the new date.
    const double oldDate = DoubleAt(out.View(), kCreationDateOffset);
    // XOR with the old mask bares the byte and XOR with the new one covers it: 0x41 stored under
    // AE is EF, and EF ^ AE ^ AF is EE, which is 0x41 under AF. This must run before the new date
    // overwrites the old one below.
    for (std::size_t i = 0; i < kPasswordLength; ++i) {
      page0[kPasswordOffset + i] ^=
          PasswordMaskByte(oldDate, i) ^ PasswordMaskByte(creationDate, i);
    }
    out.U32(kSortOrderOffset, sortOrder);
    out.U64(kCreationDateOffset, std::bit_cast<std::uint64_t>(creationDate));
  }
  ApplyMask(page0, format);
}

}  // namespace drelko::jet
