#include "app/file_dialog_columns.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>

namespace drelko::app {
namespace {

// The object name of the detail view among the widgets of Qt's own file dialog.
constexpr char kDetailViewName[] = "treeView";

// The names fill the first column; the details follow it.
constexpr int kFirstDetailColumn = 1;

void FitDetailColumns(QTreeView& view) {
  for (int column = kFirstDetailColumn; column < view.header()->count(); ++column) {
    if (!view.isColumnHidden(column)) view.resizeColumnToContents(column);
  }
}

}  // namespace

void FitDetailColumnsToEachFolder(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(kDetailViewName);
  auto* model = view ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
  if (!model) return;
  // The model lists the shown folder in the background, again each time the dialog goes back to
  // it, and says when a listing is complete. Listings of other folders (the path completer's)
  // leave the view alone.
  QObject::connect(model, &QFileSystemModel::directoryLoaded, view,
                   [view, model](const QString& folder) {
                     if (model->index(folder) == view->rootIndex()) FitDetailColumns(*view);
                   });
}

}  // namespace drelko::app
