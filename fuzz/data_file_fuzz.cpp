// Fuzz target for the postal data file: the bytes become a file, which is counted, read line by
// line, split into fields and assembled into records, each of which becomes the values of a
// row. The expected answers to bad input are the failures a run reports (a missing field, a
// field that is not a number, text that is not Shift-JIS); anything else (a crash, a sanitizer
// report, a hang, a count that differs between the passes) is a finding.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "convert/data_file.h"
#include "convert/fields.h"
#include "convert/postal_row.h"
#include "db/value.h"
#include "fuzz/memory_file.h"
#include "io/line_reader.h"

namespace {

void ToRow(const drelko::convert::FieldList& record) {
  try {
    drelko::convert::PostalRowValues(record, 1);
  } catch (const drelko::convert::IndexFailure&) {
  } catch (const std::invalid_argument&) {
  } catch (const drelko::db::DatabaseError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace drelko::convert;
  drelko::fuzz::MemoryFile file(data, size);
  std::int32_t counted = CountLines(file.path());
  drelko::io::LineReader reader;
  reader.OpenForReading(file.path());
  FieldList current, pending;
  std::string line;
  std::int32_t read = 0;
  try {
    while (!reader.AtEndOfData()) {
      reader.ReadNextLine(line);
      ++read;
      SplitFields(line, current);
      AssembleRecord(current, pending, ToRow);
    }
    if (pending.Count() > 0) ToRow(pending);
  } catch (const IndexFailure&) {
    return 0;  // the run's fatal-error path
  }
  reader.CloseReader();
  if (read != counted) std::abort();
  return 0;
}
