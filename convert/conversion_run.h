// One whole conversion: the data file named by CSVFileName into the three tables of the
// database named by MDBFileName, committed as one transaction or rolled back.
#pragma once

#include "convert/run_host.h"
#include "convert/shared_state.h"
#include "db/postal_db.h"

namespace drelko::convert {

// How a run ended, for callers that report it (the terminal program's exit code).
enum class RunOutcome { Completed, Cancelled, Failed, NotOpened };

// The statements of a run.
extern const char kCreatePostalTable[];
extern const char kCreatePrefectureTable[];
extern const char kCreateMunicipalityTable[];
extern const char kEmptyPostalTable[];
extern const char kEmptyPrefectureTable[];
extern const char kEmptyMunicipalityTable[];
extern const char kPrefectureSummary[];
extern const char kMunicipalitySummary[];

extern const char kCancelledMessage[];
extern const char kFatalErrorMessage[];

// Runs the conversion. A failure after the transaction has begun is shown and rolled back here;
// a failure before it (the data file cannot be counted, the tables cannot be listed, the
// transaction cannot begin) closes the connection and leaves the call.
RunOutcome ConvertPostalData(SharedState& shared, db::PostalDataModule& module, RunHost& host);

}  // namespace drelko::convert
