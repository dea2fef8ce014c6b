// Writes jet/new_database_content.cpp to standard output: the database definition page and the
// system tables of an empty Access 2000 database, read from one that Access made. Usage:
// make_new_database_content EMPTY.mdb. Run through scripts/make-new-database-content; the build
// uses the committed output and never this tool.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "jet/database.h"
#include "jet/row_value.h"
#include "jet/table_scan.h"

namespace drelko::jet {
namespace {

std::string Escaped(const std::uint8_t* bytes, std::size_t size) {
  // Printable ASCII stays as it is; every other byte is a three-digit octal escape, which,
  // unlike a hexadecimal one, never takes the characters after it.
  std::string out = "\"";
  char buffer[8];
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t byte = bytes[i];
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\' && byte != '?') {
      out.push_back(static_cast<char>(byte));
    } else {
      std::snprintf(buffer, sizeof buffer, "\\%03o", byte);
      out += buffer;
    }
  }
  return out + "\"sv";
}

std::string Escaped(const std::string& bytes) {
  return Escaped(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void PrintHeader(Pager& pager) {
  PageRef page = pager.Page(0);
  std::printf("const std::vector<HeaderRun>& HeaderRuns() {\n");
  std::printf("  static const std::vector<HeaderRun> runs = {\n");
  for (std::size_t at = 0; at < page->size();) {
    if ((*page)[at] == 0) {
      ++at;
      continue;
    }
    std::size_t end = at;
    // A run ends at four zero bytes in a row.
    while (end < page->size() &&
           !(end + 4 <= page->size() && (*page)[end] == 0 && (*page)[end + 1] == 0 &&
             (*page)[end + 2] == 0 && (*page)[end + 3] == 0)) {
      ++end;
    }
    std::printf("      {%zu, %s},\n", at, Escaped(page->data() + at, end - at).c_str());
    at = end;
  }
  std::printf("  };\n  return runs;\n}\n\n");
}

std::string Value(Pager& pager, const ColumnDescription& column, const RowView& row) {
  std::string longValue;
  const RowValue value = ReadRowValue(pager, column, row, longValue);
  switch (value.kind) {
    case RowValue::Kind::kNull:
      return "std::monostate{}";
    case RowValue::Kind::kBoolean:
    case RowValue::Kind::kInteger:
      return "std::int64_t{" + std::to_string(value.integer) + "}";
    case RowValue::Kind::kDouble:
    case RowValue::Kind::kDateTime: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.17g", value.real);
      return buffer;
    }
    case RowValue::Kind::kText: {
      std::string utf8;
      value.AppendText(utf8);
      return "TextInput{" + Escaped(utf8) + "}";
    }
    case RowValue::Kind::kBinary:
    case RowValue::Kind::kOther:
      return "BlobInput{" + Escaped(value.bytes.data(), value.bytes.size()) + "}";
    default:
      throw JetError("column '" + column.name + "' has a type the generator does not write");
  }
}

void PrintTable(Database& database, const CatalogObject& object) {
  const TableDefinition& table = database.Definition(object);
  std::printf("  {\n    SystemTable& table = tables.emplace_back();\n");
  std::printf("    table.name = \"%s\";\n    table.page = %u;\n", object.name.c_str(),
              table.firstPage);
  std::printf("    TableDefinition& d = table.definition;\n");
  std::printf(
      "    d.tableType = 0x%02X;\n    d.maxColumns = %u;\n    d.variableColumnSlots = %u;\n",
      table.tableType, table.maxColumns, table.variableColumnSlots);
  std::printf("    d.columns = {\n");
  for (const ColumnDescription& c : table.columns) {
    std::printf("        Column(\"%s\", 0x%02X, %u, %u, %u, %u, %u, 0x%02X, 0x%02X, 0x%04X, %u),\n",
                c.name.c_str(), c.rawType, c.number, c.varIndex, c.id, c.fixedOffset, c.length,
                c.flags, c.extFlags, c.sortOrder, c.sortVersion);
  }
  std::printf("    };\n    d.physicalIndexes = {\n");
  for (const PhysicalIndex& index : table.physicalIndexes) {
    std::printf("        Physical(%u, {", index.number);
    for (const IndexColumn& column : index.columns) {
      std::printf("{%u, %s}, ", column.columnNumber, column.ascending ? "true" : "false");
    }
    std::printf("}, 0x%02X),\n", index.flags);
  }
  std::printf("    };\n    d.logicalIndexes = {\n");
  for (const LogicalIndex& index : table.logicalIndexes) {
    std::printf("        Logical(\"%s\", %u, %u, %u),\n", index.name.c_str(), index.number,
                index.physicalIndex, index.kind);
  }
  std::printf("    };\n");
  for (const LongValueMaps& maps : table.longValueMaps) {
    std::printf("    d.longValueMaps.push_back({%u, {}, {}});\n", maps.columnNumber);
  }
  std::printf("    table.rows = {\n");
  for (TableScan scan(database.pager(), table); scan.Next();) {
    std::printf("        {");
    for (const ColumnDescription& column : table.columns) {
      std::printf("%s, ", Value(database.pager(), column, scan.row()).c_str());
    }
    std::printf("},\n");
  }
  std::printf("    };\n  }\n");
}

void Generate(const std::string& path) {
  Database database(path);
  std::printf(
      "// Generated by scripts/make-new-database-content from Access's own empty Access 2000\n"
      "// database; see new_database_content.h. Do not edit.\n"
      "#include \"jet/new_database_content.h\"\n\n"
      "namespace drelko::jet::new_database {\n\nusing namespace std::string_view_literals;\n\n");
  PrintHeader(database.pager());
  std::printf("std::vector<SystemTable> SystemTables() {\n  std::vector<SystemTable> tables;\n");
  std::vector<const CatalogObject*> objects = database.catalog().Tables(true);
  std::sort(objects.begin(), objects.end(), [](const CatalogObject* a, const CatalogObject* b) {
    return a->DefinitionPage() < b->DefinitionPage();
  });
  for (const CatalogObject* object : objects) PrintTable(database, *object);
  std::printf("  return tables;\n}\n\n}  // namespace drelko::jet::new_database\n");
}

}  // namespace
}  // namespace drelko::jet

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_new_database_content EMPTY.mdb\n");
    return 2;
  }
  try {
    drelko::jet::Generate(argv[1]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_new_database_content: %s\n", e.what());
    return 1;
  }
}
