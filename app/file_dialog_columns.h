// The detail columns of Qt's own file dialog (size, type, date), kept as wide as the texts they
// show. Qt sizes them once from sample texts of its own, which the dates of the user's locale,
// the type names of the MIME database or a larger font outgrow; the texts are then cut with "…".
#pragma once

class QFileDialog;

namespace drelko::app {

// From now on, each time `dialog` has listed the folder it shows, on screen or not yet, its
// shown detail columns take the width of what they show there, never less than their header's
// text; the name column keeps its width. A dialog that the platform draws itself has no such
// columns and is left alone.
void FitDetailColumnsToEachFolder(QFileDialog& dialog);

}  // namespace drelko::app
