#include "convert/record_read_ahead.h"

#include "convert/postal_row.h"

namespace drelko::convert {
namespace {

// Steps per hand-over, and batches in existence: the writing thread holds one, the reading thread
// fills one, the rest wait. A batch of a few hundred lines keeps the hand-overs rare and the
// values that wait to a few hundred kilobytes.
constexpr std::size_t kBatchSteps = 512;
constexpr std::size_t kBatches = 4;

// Unwinds the reading thread when the writing thread no longer wants its steps.
struct Stopped {};

// Asks the processor to bring the memory at `address` into its cache, to be read (kWrite 0) or
// written (1): a hint, which changes nothing else.
template <int kWrite>
void Prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address, kWrite);
#else
  static_cast<void>(address);
#endif
}

// A row is made on one processor and read on the other, and its memory moves between their caches
// each time: asked for ahead, it has come when the row's turn comes instead of stalling the thread.
// Two rows after `row` (of the first `end` of `rows`) the row's values are asked for; one row
// after it, its values in the cache by then, the texts they point to.
template <int kWrite>
void PrefetchRowsAfter(const std::vector<db::Values>& rows, std::size_t row, std::size_t end) {
  if (row + 2 < end) {
    const db::Values& later = rows[row + 2];
    const auto* bytes = reinterpret_cast<const char*>(later.data());
    for (std::size_t at = 0; at < later.size() * sizeof(db::Value); at += kCacheLine) {
      Prefetch<kWrite>(bytes + at);
    }
  }
  if (row + 1 < end) {
    for (const db::Value& value : rows[row + 1]) {
      if (value.kind() != db::Value::Kind::Text) continue;
      Prefetch<kWrite>(value.text().data());
      if (value.utf16()) Prefetch<kWrite>(value.utf16()->data());
    }
  }
}

}  // namespace

RecordReadAhead::RecordReadAhead(io::LineReader& reader, FieldList& current, FieldList& pending,
                                 std::int32_t lastRowNumber)
    : reader_(reader), current_(current), pending_(pending), rowNumber_(lastRowNumber) {
  full_.reserve(kBatches);
  free_.reserve(kBatches);
  for (std::size_t i = 0; i < kBatches; ++i) {
    free_.push_back(std::make_unique<Batch>());
    // One step more than a batch hands over leaves room for a failure to the last.
    free_.back()->steps.resize(kBatchSteps + 1);
    free_.back()->rows.resize(kBatchSteps + 1);
  }
  filling_ = std::move(free_.back());
  free_.pop_back();
  thread_ = std::thread([this] { Read(); });
}

RecordReadAhead::~RecordReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    if (taking_.batch) free_.push_back(std::move(taking_.batch));
  }
  changed_.notify_all();
  thread_.join();
}

void RecordReadAhead::PrefetchAfter(const db::Values& row) const {
  const Batch& batch = *taking_.batch;
  PrefetchRowsAfter<0>(batch.rows, static_cast<std::size_t>(&row - batch.rows.data()),
                       batch.rowsUsed);
}

// Gives the batch the writing thread is done with back and waits for the next one.
void RecordReadAhead::TakeBatch() {
  std::unique_lock lock(mutex_);
  if (taking_.batch) {
    free_.push_back(std::move(taking_.batch));
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return !full_.empty(); });
  taking_.batch = std::move(full_.front());
  full_.erase(full_.begin());
  taking_.next = 0;
}

void RecordReadAhead::Read() {
  try {
    ReadLines();
    Hand(false);
  } catch (const Stopped&) {
  } catch (...) {
    // Only a lack of memory comes here (every other failure is a step); nothing is left to do
    // but to end the writing thread's wait, which takes no memory: every container here has
    // room for all batches from the start.
    std::lock_guard lock(mutex_);
    if (filling_) {
      ReadStep& step = filling_->steps[filling_->used++];
      step.kind = ReadStep::Kind::kFailure;
      step.failure = std::current_exception();
      full_.push_back(std::move(filling_));
    }
    changed_.notify_all();
  }
  ReleaseRows();
}

// The rows' memory, which this thread made, goes back from this thread: a batch's as soon as the
// writing thread is done with it, every other once the writing thread stops.
void RecordReadAhead::ReleaseRows() {
  auto release = [](Batch& batch) {
    for (db::Values& row : batch.rows) db::Values().swap(row);
    batch.released = true;
  };
  if (filling_) release(*filling_);
  std::unique_lock lock(mutex_);
  for (;;) {
    Batch* done = nullptr;
    changed_.wait(lock, [&] {
      for (const BatchPtr& batch : free_) {
        if (!batch->released) done = batch.get();
      }
      return stop_ || done;
    });
    if (!done) break;
    // The writing thread only adds to the free batches, so this one stays as it is meanwhile.
    lock.unlock();
    release(*done);
    lock.lock();
  }
  for (const BatchPtr& batch : full_) release(*batch);
}

// The steps of a run's reading loop, each failure ending them where it happens.
void RecordReadAhead::ReadLines() {
  for (;;) {
    bool atEnd = false;
    try {
      atEnd = reader_.AtEndOfData();
    } catch (...) {
      return Fail(false, linesRead_ + 1);
    }
    if (atEnd) break;
    try {
      reader_.ReadNextLine(line_);
    } catch (...) {
      return Fail(true, linesRead_ + 1);
    }
    Add(ReadStep::Kind::kLine, true);
    ++linesRead_;
    try {
      SplitFields(line_, current_);
      // The line begins a record when none is pending or when the pending one is written.
      bool begins = pending_.Count() == 0;
      AssembleRecord(current_, pending_, [&](FieldList& record) {
        AddRecord(record, pendingStart_);
        swap(record, previousRecord_);  // for the next record to compare with
        begins = true;
      });
      if (begins) pendingStart_ = linesRead_;
    } catch (const Stopped&) {
      throw;
    } catch (...) {
      return Fail(false, linesRead_);
    }
    if (failed_) return;
  }
  if (pending_.Count() > 0) {
    Add(ReadStep::Kind::kLastRecord, true);
    AddRecord(pending_, pendingStart_);
    if (failed_) return;
  }
  Add(ReadStep::Kind::kEnd, false);
}

ReadStep& RecordReadAhead::Add(ReadStep::Kind kind, bool checksCancel) {
  if (filling_->used == kBatchSteps) Hand(true);
  ReadStep& step = filling_->steps[filling_->used++];
  step.kind = kind;
  step.checksCancel = checksCancel;
  step.line = 0;
  step.values = nullptr;
  step.failure = nullptr;
  return step;
}

void RecordReadAhead::Fail(bool checksCancel, std::int32_t line) {
  ReadStep& step = Add(ReadStep::Kind::kFailure, checksCancel);
  step.failure = std::current_exception();
  step.line = line;
  failed_ = true;
}

void RecordReadAhead::AddRecord(const FieldList& record, std::int32_t line) {
  if (failed_) return;
  ReadStep& step = Add(ReadStep::Kind::kRecord, false);
  step.line = line;
  Batch& batch = *filling_;
  db::Values& row = batch.rows[batch.rowsUsed];
  PrefetchRowsAfter<1>(batch.rows, batch.rowsUsed, batch.rows.size());
  try {
    // The record before gives its equal fields' values while its row is in the same batch.
    if (batch.rowsUsed > 0) {
      const PreviousRow previous{previousRecord_, batch.rows[batch.rowsUsed - 1]};
      PostalRowValues(record, rowNumber_ + 1, row, &previous);
    } else {
      PostalRowValues(record, rowNumber_ + 1, row);
    }
    step.values = &row;
    ++batch.rowsUsed;
    ++rowNumber_;
  } catch (...) {
    step.kind = ReadStep::Kind::kFailure;
    step.failure = std::current_exception();
    failed_ = true;
  }
}

// Passes the batch being filled to the writing thread and, when `more` steps follow, takes the
// empty one that the writing thread gave back first: the memory of the one it gave back last is
// the likeliest to be in its processor's cache still, whence every line written takes it away.
void RecordReadAhead::Hand(bool more) {
  std::unique_lock lock(mutex_);
  full_.push_back(std::move(filling_));
  changed_.notify_all();
  if (!more) return;
  changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
  if (stop_) throw Stopped{};
  filling_ = std::move(free_.front());
  free_.erase(free_.begin());
  filling_->used = 0;
  filling_->rowsUsed = 0;
}

}  // namespace drelko::convert
