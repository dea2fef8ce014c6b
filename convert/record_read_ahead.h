// The reading half of a run on a thread of its own: lines are read, split into fields and joined
// into records, and each record's row values are made, ahead of the thread that writes the rows.
// The writing thread takes the steps one by one in the order a run doing everything itself would
// meet them (each line as it is read, each record as it is complete, a failure where it
// happened), so that progress, cancelling and failures behave the same. At most a few batches of
// steps wait at any time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/fields.h"
#include "db/value.h"
#include "io/line_reader.h"

namespace drelko::convert {

// The cache line of x86-64 and most ARM processors: memory that one processor changes moves
// to another processor's cache by lines of this size.
inline constexpr std::size_t kCacheLine = 64;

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
  // Starts reading from `reader`, open, with `current` and `pending` as the record buffers, the
  // records numbered from `lastRowNumber` + 1. All three belong to the reading thread until this
  // object is destroyed.
  RecordReadAhead(io::LineReader& reader, FieldList& current, FieldList& pending,
                  std::int32_t lastRowNumber);
  // Stops the reading thread wherever it is and waits for it: it gives back the memory of the
  // rows, which it made, itself.
  ~RecordReadAhead();
  RecordReadAhead(const RecordReadAhead&) = delete;
  RecordReadAhead& operator=(const RecordReadAhead&) = delete;

  // The next step; it stays valid until the next call. After kEnd or kFailure nothing follows.
  const ReadStep& Next() {
    if (!taking_.batch || taking_.next == taking_.batch->used) TakeBatch();
    const ReadStep& step = taking_.batch->steps[taking_.next++];
    if (step.values) PrefetchAfter(*step.values);
    return step;
  }

 private:
  // Steps handed over together, and the rows of their records one after another. The rows keep
  // their values' memory from batch to batch.
  struct Batch {
    std::vector<ReadStep> steps;
    std::vector<db::Values> rows;
    std::size_t used = 0;
    std::size_t rowsUsed = 0;
    bool released = false;  // the rows' memory has gone back, at the end
  };
  using BatchPtr = std::unique_ptr<Batch>;

  void Read();
  void ReadLines();
  ReadStep& Add(ReadStep::Kind kind, bool checksCancel);
  void Fail(bool checksCancel, std::int32_t line);
  void AddRecord(const FieldList& record, std::int32_t line);
  void Hand(bool more);
  void TakeBatch();
  void PrefetchAfter(const db::Values& row) const;
  void ReleaseRows();

  io::LineReader& reader_;
  FieldList& current_;
  FieldList& pending_;
  std::int32_t rowNumber_;
  std::int32_t linesRead_ = 0;
  std::int32_t pendingStart_ = 0;  // the line the pending record begins on
  FieldList previousRecord_;       // the record before the one being made into a row
  bool failed_ = false;
  std::string line_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BatchPtr> full_;  // handed to the writing thread, oldest first
  std::vector<BatchPtr> free_;
  bool stop_ = false;

  BatchPtr filling_;  // the reading thread's

  // The writing thread's batch and its next step, on a cache line of their own: they change at
  // every step, and on a line the reading thread reads at every step they would take it away
  // from that thread each time.
  struct alignas(kCacheLine) Taking {
    BatchPtr batch;
    std::size_t next = 0;
  };
  Taking taking_;

  std::thread thread_;
};

}  // namespace drelko::convert
