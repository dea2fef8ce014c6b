// The catalog: the rows of MSysObjects, whose table definition is always at page 2. Each row
// names one object of the database: its id (for a table, the page of its definition), its
// parent container, its type and its flags.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/row_location.h"

namespace drelko::jet {

class Pager;
struct JetFormat;

struct CatalogObject {
  // Object types of MSysObjects.Type.
  static constexpr std::int16_t kTable = 1;
  static constexpr std::int16_t kLinkedOdbcTable = 4;
  static constexpr std::int16_t kQuery = 5;
  static constexpr std::int16_t kLinkedTable = 6;
  // Flags: a system object carries one of these.
  static constexpr std::uint32_t kSystemFlags = 0x80000002;
  // A query's kind is in the flags' second nibble; select queries have none.
  static constexpr std::uint32_t kQueryKindMask = 0xF0;
  // The low 24 bits of a table's id are the page of its definition.
  static constexpr std::uint32_t kDefinitionPageMask = 0x00FFFFFF;

  std::int32_t id = 0;
  std::int32_t parentId = 0;
  std::string name;  // UTF-8
  std::int16_t type = 0;
  std::uint32_t flags = 0;
  RowLocation location;  // the object's row in MSysObjects

  bool IsTable() const { return type == kTable; }
  bool IsSystem() const { return (flags & kSystemFlags) != 0; }
  // A saved select query that is not one of Access's own ("~sq_..." and the like).
  bool IsSelectQuery() const {
    return type == kQuery && (flags & kQueryKindMask) == 0 && !IsSystem() && !name.starts_with('~');
  }
  std::uint32_t DefinitionPage() const {
    return static_cast<std::uint32_t>(id) & kDefinitionPageMask;
  }
};

class Catalog {
 public:
  // Reads MSysObjects from a file laid out by `format`. Throws JetError naming the page on
  // damage.
  static Catalog DecodeFrom(Pager& pager, const JetFormat& format);

  const std::vector<CatalogObject>& objects() const { return objects_; }
  // The table called `name`, compared as Jet compares names (ASCII letters without case); null
  // when there is none.
  const CatalogObject* FindTable(std::string_view name) const;
  // User tables, or every table, in catalog order.
  std::vector<const CatalogObject*> Tables(bool withSystemTables) const;

 private:
  std::vector<CatalogObject> objects_;
};

// Jet's comparison of object names: ASCII letters match without regard to case.
bool SameObjectName(std::string_view a, std::string_view b);

}  // namespace drelko::jet
