#include "jet/database_header.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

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
constexpr std::size_t kCreationDateOffset = 0x72;

constexpr char kJetEngine[] = "Standard Jet DB";
constexpr char kAceEngine[] = "Standard ACE DB";

double DoubleAt(ByteView bytes, std::size_t offset) {
  std::uint64_t bits = bytes.U64(offset);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool PasswordSet(ByteView header, double creationDate) {
  std::int32_t whole = std::isfinite(creationDate) && std::fabs(creationDate) < 2e9
                           ? static_cast<std::int32_t>(creationDate)
                           : 0;
  std::uint32_t mask = static_cast<std::uint32_t>(whole);
  for (std::size_t i = 0; i < kPasswordLength; ++i) {
    auto maskByte = static_cast<std::uint8_t>(mask >> (8 * (i % 4)));
    if ((header.U8(kPasswordOffset + i) ^ maskByte) != 0) return true;
  }
  return false;
}

}  // namespace

DatabaseHeader DatabaseHeader::DecodeFrom(ByteView page0) {
  DatabaseHeader header;
  if (page0.size() < kJet4Format.pageSize)
    page0.Damaged("the database definition page is incomplete");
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
  if (header.formatCode == static_cast<std::uint8_t>(FormatCode::kJet3)) {
    throw JetError(
        "the database is an Access 97 (Jet 3) database, which this program cannot "
        "open yet; it reads Access 2000-2003 databases");
  }

  std::vector<std::uint8_t> plain(page0.data(), page0.data() + page0.size());
  Rc4Apply(kHeaderKey, std::span(plain).subspan(kMaskedOffset, kJet4Format.maskedHeaderLength));
  ByteView unmasked(plain.data(), plain.size(), page0.page());
  header.codePage = unmasked.U16(kCodePageOffset);
  header.databaseKey = unmasked.U32(kDatabaseKeyOffset);
  header.sortOrder = unmasked.U32(kSortOrderOffset);
  header.creationDate = DoubleAt(unmasked, kCreationDateOffset);
  header.hasPassword = PasswordSet(unmasked, header.creationDate);
  if (header.databaseKey != 0) {
    throw JetError("the database is encrypted, which this program does not support");
  }
  if (header.hasPassword) {
    throw JetError("the database is protected by a password, and the connection gives none");
  }
  return header;
}

}  // namespace drelko::jet
