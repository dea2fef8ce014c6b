// The database definition page (page 0): which engine wrote the file, its format, the masked
// region with the code page, database key, password, sort order and creation date. Decoding
// refuses what this engine cannot open: other formats, encrypted pages, a database password.
// Encoding writes the fields back over a page 0, masking the region again, so that the bytes of
// the masked region this engine does not name stay as they were.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "jet/byte_view.h"
#include "jet/jet_format.h"
#include "jet/sort_order.h"

namespace drelko::jet {

// The format code at offset 0x14.
enum class FormatCode : std::uint8_t {
  kJet3 = 0,  // Access 97
  kJet4 = 1,  // Access 2000-2003
};

struct DatabaseHeader {
  std::string engine;  // "Standard Jet DB"
  std::uint8_t formatCode = 0;
  std::uint16_t codePage = 0;     // e.g. 1252
  std::uint32_t databaseKey = 0;  // non-zero: the other pages are encrypted
  std::uint32_t sortOrder = 0;    // text sort order: LCID in the low 16 bits (0x409 General)
  double creationDate = 0;        // days since 1899-12-30 (Jet 4)
  bool hasPassword = false;
  // Jet 3: the bytes at 0x38 that the columns of its tables repeat (jet_format.h).
  ColumnLocale columnLocale{};

  // Decodes page 0 of a Jet 3 or Jet 4 file. Throws JetError for a file that is not a Jet
  // database, a later Access file, an encrypted database or one protected by a password.
  static DatabaseHeader DecodeFrom(ByteView page0);
  // Writes the engine, the format code, the code page, the database key, the sort order and the
  // creation date over `page0`, a whole page of the header's format; the password is kept.
  void EncodeTo(std::span<std::uint8_t> page0) const;

  // The layout of the file's pages, from its format code.
  const JetFormat& Format() const;
  bool IsJet3() const { return formatCode == static_cast<std::uint8_t>(FormatCode::kJet3); }

  std::uint16_t SortOrderLcid() const { return static_cast<std::uint16_t>(sortOrder & 0xFFFF); }
  // The order the Jet 4.0 provider gives new text columns here: the database's locale, in the
  // version of its tables that Jet 4 knows (0).
  SortOrder TextSortOrder() const { return SortOrder{SortOrderLcid(), 0}; }
};

// The sort order Access 2000 calls "General" (LCID 1033, version 0).
inline constexpr std::uint16_t kGeneralSortOrderLcid = 0x0409;

}  // namespace drelko::jet
