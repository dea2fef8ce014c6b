/*
 * Turns a decoded table definition into Jet SQL text. SchemaSql writes the columns first, then
 * walks the logical indexes, and IsConstraint decides whether each becomes a line inside CREATE
 * TABLE or may become a statement after it. A logical index supplies the name and role; its
 * physicalIndex is a position in the table's physicalIndexes, which hold the columns and flags.
 * Foreign keys also need the database, because the other table's name and columns are found
 * through the catalog.
 */
#include "jet/schema_sql.h"

namespace drelko::jet {
namespace {

std::string Bracketed(const std::string& name) {
  return "[" + name + "]";
}

// Gives, for example, "([A], [B] DESC)". `table` must be the one `index` belongs to, since its
// column numbers are looked up there.
std::string ColumnList(const TableDefinition& table, const PhysicalIndex& index, bool withOrder) {
  std::string list = "(";
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    const ColumnDescription* column = table.ColumnByNumber(index.columns[i].columnNumber);
    list += (i ? ", " : "") + Bracketed(column->name);
    if (withOrder && !index.columns[i].ascending) list += " DESC";
  }
  return list + ")";
}

// The other table's name and columns of a foreign key, or empty when the catalog has lost them.
std::string References(Database& database, const LogicalIndex& index) {
  for (const CatalogObject& object : database.catalog().objects()) {
    // A foreign key identifies the other table by its definition page, not by name.
    if (!object.IsTable() || object.DefinitionPage() != index.relatedTablePage) continue;
    const TableDefinition& other = database.Definition(object);
    for (const LogicalIndex& candidate : other.logicalIndexes) {
      // relatedIndex is matched against the index's own number, not its position: the list may be
      // sorted by name, so number 1 can stand first.
      if (candidate.number != index.relatedIndex) continue;
      return " REFERENCES " + Bracketed(object.name) + " " +
             ColumnList(other, other.physicalIndexes[candidate.physicalIndex], false);
    }
  }
  return "";
}

std::string Constraint(Database& database, const TableDefinition& table,
                       const LogicalIndex& index) {
  const PhysicalIndex& physical = table.physicalIndexes[index.physicalIndex];
  std::string text = "  CONSTRAINT " + Bracketed(index.name);
  if (index.IsPrimaryKey()) return text + " PRIMARY KEY " + ColumnList(table, physical, false);
  if (index.IsForeignKey()) {
    std::string references = References(database, index);
    // Without the other side there is no REFERENCES clause to write, so the empty result tells
    // SchemaSql to leave out the whole constraint.
    if (references.empty()) return "";
    return text + " FOREIGN KEY " + ColumnList(table, physical, false) + references;
  }
  // Uniqueness is not tested here; the caller must have passed the index through IsConstraint.
  return text + " UNIQUE " + ColumnList(table, physical, false);
}

// A foreign key appears on the table that refers. The referred table holds one too, whose
// related-table kind marks it as the primary side (seen in Access-made files); it is not written.
bool IsReferringSide(const LogicalIndex& index) {
  return index.IsForeignKey() && index.relatedTableKind != LogicalIndex::kPrimaryKey;
}

// An index that a constraint can describe: a primary key, a referring foreign key, or a unique
// index whose columns all ascend.
bool IsConstraint(const TableDefinition& table, const LogicalIndex& index) {
  if (index.IsPrimaryKey() || IsReferringSide(index)) return true;
  // The primary side of a foreign key stops here, or a unique physical index would make it a
  // UNIQUE constraint.
  if (index.IsForeignKey()) return false;
  const PhysicalIndex& physical = table.physicalIndexes[index.physicalIndex];
  // Constraint writes its columns without an order, so a unique index with a descending column
  // goes to CreateIndex, which keeps the DESC.
  for (const IndexColumn& column : physical.columns) {
    if (!column.ascending) return false;
  }
  return physical.IsUnique();
}

std::string CreateIndex(const std::string& tableName, const TableDefinition& table,
                        const LogicalIndex& index) {
  const PhysicalIndex& physical = table.physicalIndexes[index.physicalIndex];
  std::string text = std::string("CREATE ") + (physical.IsUnique() ? "UNIQUE " : "") + "INDEX " +
                     Bracketed(index.name) + " ON " + Bracketed(tableName) + " " +
                     ColumnList(table, physical, true);
  if (physical.IgnoresNulls()) text += " WITH IGNORE NULL";
  return text + ";\n";
}

}  // namespace

std::string ColumnSqlType(const ColumnDescription& column) {
  switch (column.type) {
    case ColumnType::kLong:
      return column.IsAutoNumber() ? "COUNTER" : "LONG";
    case ColumnType::kText:
      // The stored length may count bytes: in Jet 4 a TEXT(50) column has length 100, so the size
      // comes from CharacterLength.
      return "TEXT(" + std::to_string(column.CharacterLength()) + ")";
    case ColumnType::kBinary:
    case ColumnType::kBigBinary:
      return "BINARY(" + std::to_string(column.length) + ")";
    case ColumnType::kNumeric:
      return "DECIMAL(" + std::to_string(column.precision) + ", " + std::to_string(column.scale) +
             ")";
    default:
      break;
  }
  std::string name = ColumnTypeSqlName(column.type);
  // The raw type byte keeps unnamed types apart: 200 would give UNKNOWN_200.
  if (name == "UNKNOWN") return "UNKNOWN_" + std::to_string(column.rawType);
  return name;
}

std::string SchemaSql(Database& database, const CatalogObject& object) {
  const TableDefinition& table = database.Definition(object);
  // Columns and constraints share one list, so commas can be placed once it is known which line is
  // last.
  std::vector<std::string> lines;
  for (const ColumnDescription& column : table.columns) {
    std::string line = "  " + Bracketed(column.name) + " " + ColumnSqlType(column);
    if (column.type == ColumnType::kText && column.IsCompressedUnicode()) {
      line += " WITH COMPRESSION";
    }
    lines.push_back(line);
  }
  std::string indexes;
  for (const LogicalIndex& index : table.logicalIndexes) {
    if (IsConstraint(table, index)) {
      std::string constraint = Constraint(database, table, index);
      if (!constraint.empty()) lines.push_back(constraint);
    } else if (!index.IsForeignKey()) {
      // A foreign key's primary side matches neither branch and leaves no text.
      indexes += CreateIndex(object.name, table, index);
    }
  }
  std::string text = "CREATE TABLE " + Bracketed(object.name) + " (\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
  }
  return text + ");\n" + indexes;
}

}  // namespace drelko::jet
