#include "convert/record_read_ahead.h"

#include "convert/postal_row.h"

namespace drelko::convert {
namespace {

// Lines read at once: enough to keep the switches between reading and writing rare, few enough
// that the rows they make stay in the processor's cache until they are written.
constexpr std::size_t kBatchSteps = 128;
// The most steps one line makes (the line, the record it completes, a failure), and the end
// (the last record's two steps, the end or a failure), after a batch's last full step.
constexpr std::size_t kStepsOfALine = 3;

}  // namespace

RecordReadAhead::RecordReadAhead(io::LineReader& reader, FieldList& current, FieldList& pending,
                                 std::int32_t lastRowNumber)
    : reader_(reader),
      current_(current),
      pending_(pending),
      rowNumber_(lastRowNumber),
      steps_(kBatchSteps - 1 + kStepsOfALine),
      rows_(kBatchSteps - 1 + kStepsOfALine) {}

// Every failure of reading, splitting, joining or making values is a step of its own, where it
// happened: nothing leaves this loop but the steps.
void RecordReadAhead::ReadBatch() {
  used_ = 0;
  rowsUsed_ = 0;
  next_ = 0;
  while (used_ < kBatchSteps && !ended_) ended_ = !ReadLine();
}

// The steps of a run's reading loop for one line, a failure ending them where it happens.
bool RecordReadAhead::ReadLine() {
  bool atEnd = false;
  try {
    atEnd = reader_.AtEndOfData();
  } catch (...) {
    Fail(false, linesRead_ + 1);
    return false;
  }
  if (atEnd) return ReadEnd();
  try {
    reader_.ReadNextLine(line_);
  } catch (...) {
    Fail(true, linesRead_ + 1);
    return false;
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
  } catch (...) {
    Fail(false, linesRead_);
  }
  return !failed_;
}

bool RecordReadAhead::ReadEnd() {
  if (pending_.Count() > 0) {
    Add(ReadStep::Kind::kLastRecord, true);
    AddRecord(pending_, pendingStart_);
    if (failed_) return false;
  }
  Add(ReadStep::Kind::kEnd, false);
  return false;
}

ReadStep& RecordReadAhead::Add(ReadStep::Kind kind, bool checksCancel) {
  ReadStep& step = steps_[used_++];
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
  db::Values& row = rows_[rowsUsed_];
  try {
    // The record before gives its equal fields' values while its row is in the same batch.
    if (rowsUsed_ > 0) {
      const PreviousRow previous{previousRecord_, rows_[rowsUsed_ - 1]};
      PostalRowValues(record, rowNumber_ + 1, row, &previous);
    } else {
      PostalRowValues(record, rowNumber_ + 1, row);
    }
    step.values = &row;
    ++rowsUsed_;
    ++rowNumber_;
  } catch (...) {
    step.kind = ReadStep::Kind::kFailure;
    step.failure = std::current_exception();
    failed_ = true;
  }
}

}  // namespace drelko::convert
