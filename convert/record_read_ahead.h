// The reading half of a run: lines are read, split into fields and joined into records, and each
// record's row values are made, a batch of lines at a time, ahead of the writing of the rows. The
// writer takes the steps one by one in the order a run doing everything line by line would meet
// them (each line as it is read, each record as it is complete, a failure where it happened), so
// that progress, cancelling and failures behave the same. The reading runs on the writer's own
// thread, whenever it has taken every step of a batch: the rows are written while their memory is
// still in the processor's cache, which a second thread would have to fetch from another
// processor's, at a cost beyond what the two threads gain by running at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "convert/fields.h"
#include "db/value.h"
#include "io/line_reader.h"

namespace drelko::convert {

struct ReadStep {
  enum class Kind {
    kLine,        // a line was read
    kRecord,      // a record is complete: `values` hold its row
    kLastRecord,  // the data has ended and a record is pending: the kRecord of it follows
    kFailure,     // reading, splitting, joining or making values failed: `failure`
    kEnd,         // nothing follows
  };
  Kind kind = Kind::kEnd;
  // Whether a run doing everything itself would look at a requested cancel just before this
  // step: before it reads a line (or fails to), and before it writes the last pending record.
  bool checksCancel = false;
  // The data file's line (from 1) that a kRecord's record begins on, or that a kFailure belongs
  // to: the line that could not be read or split, or the first line of the record that could not
  // be made into values.
  std::int32_t line = 0;
  const db::Values* values = nullptr;  // a kRecord's row, valid as long as the step
  std::exception_ptr failure;
};

class RecordReadAhead {
 public:
  // Reads from `reader`, open, with `current` and `pending` as the record buffers, the records
  // numbered from `lastRowNumber` + 1. All three belong to this object until it is destroyed.
  RecordReadAhead(io::LineReader& reader, FieldList& current, FieldList& pending,
                  std::int32_t lastRowNumber);
  RecordReadAhead(const RecordReadAhead&) = delete;
  RecordReadAhead& operator=(const RecordReadAhead&) = delete;

  // The next step; it stays valid until the next call. After kEnd or kFailure nothing follows.
  const ReadStep& Next() {
    if (next_ == used_) ReadBatch();
    return steps_[next_++];
  }

 private:
  // Reads lines until a batch of steps is made or the steps end.
  void ReadBatch();
  // The steps of one line, or of the end of the data; false when nothing follows them.
  bool ReadLine();
  bool ReadEnd();
  ReadStep& Add(ReadStep::Kind kind, bool checksCancel);
  void Fail(bool checksCancel, std::int32_t line);
  void AddRecord(const FieldList& record, std::int32_t line);

  io::LineReader& reader_;
  FieldList& current_;
  FieldList& pending_;
  std::int32_t rowNumber_;
  std::int32_t linesRead_ = 0;
  std::int32_t pendingStart_ = 0;  // the line the pending record begins on
  FieldList previousRecord_;       // the record before the one being made into a row
  bool failed_ = false;
  bool ended_ = false;  // the last step is made
  std::string line_;

  // The batch: its steps, and the rows of its records one after another, which keep their
  // values' memory from batch to batch.
  std::vector<ReadStep> steps_;
  std::vector<db::Values> rows_;
  std::size_t used_ = 0;
  std::size_t rowsUsed_ = 0;
  std::size_t next_ = 0;
};

}  // namespace drelko::convert
