/*
 * Writes one table as CSV text through a memory buffer. ExportCsv fetches the definition, sends
 * the header, then passes each row of a TableScan to a CsvWriter, which formats it column by
 * column in definition order. The buffer goes to the file once it reaches the flush size and again
 * at the end. If reading throws midway, the destructor still writes what was gathered, but it
 * ignores a failed write, so a normal run has to end with Flush.
 */
#include "jet/csv_export.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "jet/row_value.h"
#include "jet/table_scan.h"

namespace drelko::jet {
namespace {

// Tested after a complete row, so the buffer can exceed 65536 bytes by the length of that row.
constexpr std::size_t kFlushAt = 1 << 16;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// A number in printf's %g form with `digits` significant digits.
std::string Significant(double value, int digits) {
  char text[64];
  // snprintf returns the length it wanted, even if the text was cut, so `digits` must stay small
  // enough for 64 bytes. The 8 and 16 used here do.
  int size = std::snprintf(text, sizeof text, "%.*g", digits, value);
  return std::string(text, static_cast<std::size_t>(size));
}

// Formats rows into buffer_ and hands them to `out`, which it does not close. It keeps references,
// so the database and the table definition must outlive it.
class CsvWriter {
 public:
  CsvWriter(Database& database, const TableDefinition& table, std::FILE* out)
      : database_(database), table_(table), out_(out) {}
  // Rows read before a failure of the table still go out; a failed write has nothing to add.
  ~CsvWriter() { Write(); }

  void Header() {
    for (std::size_t i = 0; i < table_.columns.size(); ++i) {
      if (i) buffer_.push_back(',');
      buffer_ += table_.columns[i].name;
    }
    buffer_.push_back('\n');
  }

  void Row(const RowView& row) {
    for (std::size_t i = 0; i < table_.columns.size(); ++i) {
      if (i) buffer_.push_back(',');
      Field(row, table_.columns[i]);
    }
    buffer_.push_back('\n');
    if (buffer_.size() >= kFlushAt) Flush();
  }

  // Throws when the bytes do not arrive (a full disk): the copy would be short.
  void Flush() {
    if (!Write()) {
      throw JetError(std::string("cannot write the rows: ") + std::strerror(errno));
    }
  }

 private:
  bool Write() {
    // Cleared so that an old error is not reported for this write; a failure that leaves errno at
    // zero is given EIO below.
    errno = 0;
    bool written =
        buffer_.empty() || std::fwrite(buffer_.data(), 1, buffer_.size(), out_) == buffer_.size();
    if (!written && errno == 0) errno = EIO;
    // Cleared on failure too, so the destructor does not send the same bytes again after Flush has
    // thrown.
    buffer_.clear();
    return written;
  }

  void Field(const RowView& row, const ColumnDescription& column) {
    const RowValue value = ReadRowValue(database_.pager(), column, row, long_);
    switch (value.kind) {
      case RowValue::Kind::kBoolean:
        buffer_.push_back(value.integer ? '1' : '0');
        break;
      case RowValue::Kind::kInteger:
        Integer(value.integer);
        break;
      case RowValue::Kind::kCurrency:
        buffer_ += FormatCurrency(value.integer);
        break;
      case RowValue::Kind::kSingle:
        buffer_ += FormatSingle(static_cast<float>(value.real));
        break;
      case RowValue::Kind::kDouble:
        buffer_ += FormatDouble(value.real);
        break;
      case RowValue::Kind::kDateTime:
        Date(value.real);
        break;
      case RowValue::Kind::kNumeric:
        buffer_ += value.decimal.ToString();
        break;
      case RowValue::Kind::kText:
        QuotedText(value);
        break;
      case RowValue::Kind::kGuid:
        Quoted(FormatGuid(value.bytes));
        break;
      case RowValue::Kind::kBinary:
        Quoted(Hex(value.bytes));
        break;
      case RowValue::Kind::kNull:
      case RowValue::Kind::kOther:
        break;  // types without a text form print as nothing
    }
  }

  // A text ends at its first NUL character, as mdb-export's C strings do. The text is decoded
  // straight into the line; quotes are doubled in a second pass only when there are any.
  void QuotedText(const RowValue& value) {
    buffer_.push_back('"');
    // The first byte of this text in the buffer. The searches start here because earlier fields on
    // the line contain quotes of their own.
    std::size_t start = buffer_.size();
    value.AppendText(buffer_);
    // The cut comes before the search for quotes, so a quote after the NUL does not matter.
    std::size_t nul = buffer_.find('\0', start);
    if (nul != std::string::npos) buffer_.resize(nul);
    if (buffer_.find('"', start) != std::string::npos) {
      // Quoted appends to buffer_, so it needs the text in a separate string.
      scratch_.assign(buffer_, start);
      // One less than `start`, to drop the opening quote as well; Quoted writes its own. The text
      // a"b ends as "a""b".
      buffer_.resize(start - 1);
      Quoted(scratch_);
      return;
    }
    buffer_.push_back('"');
  }

  void Integer(std::int64_t value) {
    // The longest 64-bit value, with its sign, takes 20 characters, so to_chars has room for any
    // input.
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    buffer_.append(text, result.ptr);
  }

  void TwoDigits(int value) {
    buffer_.push_back(static_cast<char>('0' + value / 10 % 10));
    buffer_.push_back(static_cast<char>('0' + value % 10));
  }

  // "%m/%d/%y %H:%M:%S", in quotes.
  void Date(double days) {
    CivilTime t = CivilTime::FromJetDate(days);
    buffer_.push_back('"');
    TwoDigits(t.month);
    buffer_.push_back('/');
    TwoDigits(t.day);
    buffer_.push_back('/');
    // The remainder of a negative year is negative; adding 100 brings it into 0 to 99, as
    // TwoDigits needs. Year -1 gives 99 and year 2024 gives 24.
    TwoDigits(((t.year % 100) + 100) % 100);
    buffer_.push_back(' ');
    TwoDigits(t.hour);
    buffer_.push_back(':');
    TwoDigits(t.minute);
    buffer_.push_back(':');
    TwoDigits(t.second);
    buffer_.push_back('"');
  }

  // `text` must not be buffer_ itself, which grows while the loop reads.
  void Quoted(const std::string& text) {
    buffer_.push_back('"');
    for (char c : text) {
      if (c == '"') buffer_.push_back('"');
      buffer_.push_back(c);
    }
    buffer_.push_back('"');
  }

  static std::string Hex(ByteView bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      text.push_back(kHexDigits[bytes.data()[i] >> 4]);
      text.push_back(kHexDigits[bytes.data()[i] & 15]);
    }
    return text;
  }

  Database& database_;
  const TableDefinition& table_;
  std::FILE* out_;
  // Formatted output not yet handed to out_.
  std::string buffer_;
  // Holds a text containing quotes while QuotedText rewrites it; kept as a member so its memory
  // can be reused.
  std::string scratch_;
  std::string long_;  // the last long value read
};

}  // namespace

// mdb-export prints a SINGLE with 8 and a DOUBLE with 16 significant digits.
std::string FormatSingle(float value) {
  return Significant(value, 8);
}
std::string FormatDouble(double value) {
  return Significant(value, 16);
}

std::string FormatCurrency(std::int64_t tenThousandths) {
  bool negative = tenThousandths < 0;
  // Negated as unsigned because the lowest 64-bit value has no positive counterpart; it prints as
  // -922337203685477.5808.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                     : static_cast<std::uint64_t>(tenThousandths);
  std::string fraction = std::to_string(magnitude % 10000);
  // Leading zeros keep the fraction at four digits: -50 has the fraction "50", padded to "0050",
  // and prints as "-0.0050". The sign is added separately because the whole part, 0, cannot carry
  // it.
  fraction.insert(0, 4 - fraction.size(), '0');
  return (negative ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction;
}

void ExportCsv(Database& database, const CatalogObject& object, std::FILE* out) {
  const TableDefinition& table = database.Definition(object);
  CsvWriter writer(database, table, out);
  writer.Header();
  for (TableScan scan(database.pager(), table); scan.Next();) writer.Row(scan.row());
  // Reports a failed last write as an exception, which the destructor would not do.
  writer.Flush();
}

}  // namespace drelko::jet
