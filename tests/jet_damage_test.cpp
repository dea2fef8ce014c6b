// Damaged copies of the Access-made fixtures: each gives a clear error that names the damaged
// page (or, for a header the engine refuses, says why), never a crash, a hang or a read outside
// a buffer. Reading means everything a user can reach: every table's rows and long values, its
// schema, and the integrity check, which reports what reading alone passes over.
#include <gtest/gtest.h>

#include <functional>

#include "jet/data_page.h"
#include "jet/database.h"
#include "jet/index_reader.h"
#include "jet/integrity_check.h"
#include "jet/jet_format.h"
#include "jet/long_value.h"
#include "jet/rc4.h"
#include "jet/table_scan.h"
#include "jet/usage_map.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

// The fixture's bytes, with the engine open on the untouched file to find what to damage.
struct Subject {
  std::string bytes;
  Database& database;

  void Put16(std::size_t at, std::uint16_t v) {
    bytes.at(at) = static_cast<char>(v & 0xFF);
    bytes.at(at + 1) = static_cast<char>(v >> 8);
  }
  void Put32(std::size_t at, std::uint32_t v) {
    Put16(at, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(at + 2, static_cast<std::uint16_t>(v >> 16));
  }
  std::uint16_t Get16(std::size_t at) const {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(at)) |
                                      static_cast<std::uint8_t>(bytes.at(at + 1)) << 8);
  }
  static std::size_t PageAt(std::uint32_t page) { return std::size_t{page} * kJet4Format.pageSize; }
  // The file offset where row `row` of data page `page` starts.
  std::size_t RowAt(RowLocation at) const {
    return PageAt(at.page) +
           (Get16(PageAt(at.page) + kJet4Format.dataRowTableOffset + 2u * at.row) & kRowOffsetMask);
  }
  const TableDefinition& Table(const std::string& name) {
    return database.Definition(database.RequireTable(name));
  }
  std::uint32_t FirstDataPage(const std::string& name) {
    return UsageMap::DecodeFrom(database.pager(), Table(name).ownedPages, kJet4Format)
        .pages()
        .at(0);
  }
  // Flips the database definition page's masked region, so that a field in it can be changed.
  void Unmask() {
    static const std::uint8_t kKey[] = {0xC7, 0xDA, 0x39, 0x6B};
    Rc4Apply(kKey, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + 0x18, 128));
  }
  // The file offset of the 12-byte reference of the first long value of `kind` in the table.
  std::size_t LongValueField(const std::string& name, LongValueReference::Kind kind) {
    const TableDefinition& table = Table(name);
    for (TableScan scan(database.pager(), table); scan.Next();) {
      for (const ColumnDescription& column : table.columns) {
        if (!IsLongValueType(column.type) || scan.row().IsNull(column)) continue;
        ByteView field = scan.row().Value(column);
        if (LongValueReference::DecodeFrom(field).kind != kind) continue;
        return RowAt(scan.location()) +
               static_cast<std::size_t>(field.data() - scan.row().bytes().data());
      }
    }
    throw std::runtime_error("no long value of that kind in " + name);
  }
  const PhysicalIndex& FirstIndexOf(const std::string& name) {
    return Table(name).physicalIndexes.at(0);
  }
};

struct DamageCase {
  const char* name;
  const char* fixture;
  std::function<void(Subject&)> damage;
  const char* expected;   // a part of the message
  bool namesPage = true;  // the message names the damaged page
};

const DamageCase kCases[] = {
    {"empty file", "testV2000.mdb", [](Subject& s) { s.bytes.clear(); }, "too short", false},
    {"half a page", "testV2000.mdb", [](Subject& s) { s.bytes.resize(2048); }, "too short", false},
    {"cut after the catalog's definition", "test2V2000.mdb",
     [](Subject& s) { s.bytes.resize(3 * kJet4Format.pageSize); }, "lies outside the file"},
    {"cut in the middle", "compIndexTestV2000.mdb",
     [](Subject& s) { s.bytes.resize(30 * kJet4Format.pageSize + 100); }, "outside the file"},
    {"engine name", "testV2000.mdb", [](Subject& s) { s.bytes[5] = 'X'; }, "not an Access database",
     false},
    // A Jet 4 file that calls itself Jet 3 is read as Jet 3: the password that Jet 4 masks with
    // the creation date reads as a password set, and the file is refused before any page.
    {"Jet 3 format code", "testV2000.mdb", [](Subject& s) { s.bytes[0x14] = 0; },
     "protected by a password", false},
    {"later format code", "testV2000.mdb", [](Subject& s) { s.bytes[0x14] = 3; }, "Access 2007",
     false},
    {"database key", "testV2000.mdb",
     [](Subject& s) {
       s.Unmask();
       s.Put32(0x3E, 0x12345678);
       s.Unmask();
     },
     "encrypted", false},
    {"password", "testV2000.mdb",
     [](Subject& s) {
       s.Unmask();
       s.bytes[0x42] = static_cast<char>(s.bytes[0x42] ^ 'p');
       s.Unmask();
     },
     "password", false},
    {"catalog page of another type", "testV2000.mdb",
     [](Subject& s) { s.bytes[Subject::PageAt(kCatalogPage)] = 1; },
     "page 2: expected a table definition"},
    {"definition chain loops", "testV2000.mdb",
     [](Subject& s) { s.Put32(Subject::PageAt(kCatalogPage) + 4, kCatalogPage); },
     "loops back to page 2"},
    {"definition chain leaves the file", "testV2000.mdb",
     [](Subject& s) { s.Put32(Subject::PageAt(kCatalogPage) + 4, 0xFFFFFF); },
     "lies outside the file"},
    {"column count too large", "testV2000.mdb",
     [](Subject& s) { s.Put16(Subject::PageAt(s.Table("Table2").firstPage) + 0x2D, 0xFFFF); },
     "lie outside"},
    {"row count too large", "testV2000.mdb",
     [](Subject& s) {
       s.Put16(Subject::PageAt(s.FirstDataPage("Table1")) + kJet4Format.dataRowCountOffset, 0xFFFF);
     },
     "does not fit the page"},
    {"row offset into the header", "testV2000.mdb",
     [](Subject& s) {
       s.Put16(Subject::PageAt(s.FirstDataPage("Table1")) + kJet4Format.dataRowTableOffset, 5);
     },
     "impossible bounds"},
    {"row offset past the row before", "testV2000.mdb",
     [](Subject& s) {
       s.Put16(Subject::PageAt(s.FirstDataPage("Table1")) + kJet4Format.dataRowTableOffset + 2,
               0x0FFF);
     },
     "impossible bounds"},
    {"variable-column count too large", "testV2000.mdb",
     [](Subject& s) {
       // Table1 has nine columns: a 2-byte null mask ends each row, the count stands before it.
       std::uint32_t page = s.FirstDataPage("Table1");
       std::size_t end = Subject::PageAt(page) + kJet4Format.pageSize;
       s.Put16(end - 2 - 2, 0x7FFF);
     },
     "does not fit"},
    {"variable data past its section", "testV2000.mdb",
     [](Subject& s) {
       std::uint32_t page = s.FirstDataPage("Table1");
       std::size_t end = Subject::PageAt(page) + kJet4Format.pageSize;
       std::uint16_t count = s.Get16(end - 2 - 2);
       s.Put16(end - 2 - 2 - 2 - 2u * count, 0x7FFF);
     },
     "outside its variable section"},
    {"usage map of unknown type", "testV2000.mdb",
     [](Subject& s) { s.bytes[s.RowAt(s.Table("Table1").ownedPages)] = 7; }, "unknown type 7"},
    {"usage map pages outside the file", "testV2000.mdb",
     [](Subject& s) {
       std::size_t at = s.RowAt(s.Table("Table1").ownedPages);
       s.bytes[at] = 1;
       s.Put32(at + 1, 0x7FFFFF);
     },
     "lies outside the file"},
    {"usage map lists a page the table does not own", "testV2000.mdb",
     [](Subject& s) {
       // An inline map: type, first page (4), then bits; page 2 is the catalog's definition.
       std::size_t at = s.RowAt(s.Table("Table1").ownedPages);
       s.Put32(at + 1, 0);
       s.bytes[at + 5] = static_cast<char>(s.bytes[at + 5] | 0x04);
     },
     "lists page 2, which is not one of its data pages"},
    {"long value chain loops", "test2V2000.mdb",
     [](Subject& s) {
       std::size_t field = s.LongValueField("MSP_PROJECTS", LongValueReference::Kind::kChain);
       std::uint32_t pointer = static_cast<std::uint32_t>(s.Get16(field + 4)) |
                               static_cast<std::uint32_t>(s.Get16(field + 6)) << 16;
       s.Put32(s.RowAt(RowLocation::FromPointer(pointer)), pointer);
     },
     "loops back"},
    {"long value longer than its row", "test2V2000.mdb",
     [](Subject& s) {
       std::size_t field = s.LongValueField("MSP_PROJECTS", LongValueReference::Kind::kSingleRow);
       s.Put16(field, 0xFFFF);
     },
     "has a row of"},
    {"long value outside the file", "test2V2000.mdb",
     [](Subject& s) {
       std::size_t field = s.LongValueField("MSP_PROJECTS", LongValueReference::Kind::kSingleRow);
       s.Put32(field + 4, 0x7FFFFF00);
     },
     "lies outside the file"},
    {"inline long value longer than its field", "test2V2000.mdb",
     [](Subject& s) {
       std::size_t field = s.LongValueField("MSP_PROJECTS", LongValueReference::Kind::kInline);
       s.Put16(field, 0x7FFF);
     },
     "lie outside"},
    {"index leaf chain loops", "compIndexTestV2000.mdb",
     [](Subject& s) {
       // The index's root is a node over a full leaf whose next page is the tail leaf.
       Database& db = s.database;
       const TableDefinition& table = s.Table("Table1");
       IndexReader reader(db.pager(), table, s.FirstIndexOf("Table1"));
       std::uint32_t leaf = reader.Load(s.FirstIndexOf("Table1").firstPage).entries().at(0).child;
       s.Put32(Subject::PageAt(leaf) + 16, leaf);
     },
     "leaf chain loops"},
    {"index root of another type", "compIndexTestV2000.mdb",
     [](Subject& s) { s.bytes[Subject::PageAt(s.FirstIndexOf("Table1").firstPage)] = 1; },
     "expected an index page"},
    {"index prefix longer than the first entry", "compIndexTestV2000.mdb",
     [](Subject& s) {
       const TableDefinition& table = s.Table("Table1");
       IndexReader reader(s.database.pager(), table, s.FirstIndexOf("Table1"));
       std::uint32_t leaf = reader.Load(s.FirstIndexOf("Table1").firstPage).entries().at(0).child;
       s.Put16(Subject::PageAt(leaf) + 24, 0xFFFF);
     },
     "shared prefix is longer"},
    {"index child outside the file", "compIndexTestV2000.mdb",
     [](Subject& s) {
       // The node's first entry ends with its child page, big-endian.
       std::uint32_t root = s.FirstIndexOf("Table1").firstPage;
       std::size_t entries = Subject::PageAt(root) + 0x1E0;
       std::size_t end = entries + 13;
       s.bytes[end - 4] = static_cast<char>(0x7F);
     },
     "lies outside the file"},
    {"row count of the definition", "testV2000.mdb",
     [](Subject& s) { s.Put32(Subject::PageAt(s.Table("Table1").firstPage) + 0x10, 5); },
     "counts 5"},
    {"index key that is not the row's", "testV2000.mdb",
     [](Subject& s) {
       // The first entry of Table1's first index: a flag byte, then the text key's codes.
       const PhysicalIndex& index = s.FirstIndexOf("Table1");
       s.bytes[Subject::PageAt(index.firstPage) + 0x1E0 + 2] ^= 0x01;
     },
     "has no entry under its key"},
};

TEST(DamagedFileTest, GivesAClearErrorNamingThePage) {
  for (const DamageCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string original = testing::Access2000Fixture(c.fixture);
    Database database(original);
    Subject subject{testing::ReadFile(original), database};
    c.damage(subject);
    testing::TempDir dir;
    std::string path = dir.File(c.fixture);
    testing::WriteFile(path, subject.bytes);
    const std::string message = testing::ProblemsOrFailure(path);
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    if (c.namesPage) {
      EXPECT_NE(message.find("page "), std::string::npos) << message;
    }
  }
}

TEST(DamagedFileTest, EveryCutOfAFileIsHandled) {
  // Cuts at every page boundary and in the middle of pages: a cut that loses a page in use
  // fails to open or is reported by the reading; one that loses only unused pages reads clean.
  std::string original = testing::Access2000Fixture("indexTestV2000.mdb");
  Database database(original);
  std::size_t needed =
      (CheckDatabase(database).lastPageInUse + 1u) * std::size_t{kJet4Format.pageSize};
  std::string bytes = testing::ReadFile(original);
  testing::TempDir dir;
  std::string path = dir.File("cut.mdb");
  for (std::size_t size = 0; size < bytes.size(); size += kJet4Format.pageSize / 2) {
    testing::WriteFile(path, bytes.substr(0, size));
    std::vector<std::string> problems;
    try {
      problems = testing::ReadEverything(path);
    } catch (const JetError& e) {
      problems.push_back(e.what());
    }
    EXPECT_EQ(problems.empty(), size >= needed)
        << size << ": " << (problems.empty() ? "" : problems[0]);
  }
}

}  // namespace
}  // namespace drelko::jet
