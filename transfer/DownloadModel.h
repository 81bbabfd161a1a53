#pragma once

#include "transfer/DownloadColumns.h"
#include "transfer/DownloadItem.h"

#include <QAbstractTableModel>
#include <QList>

// The download list as a table of the columns in DownloadColumns. It shows the dialog's working
// list (not owned). Checking an entry checks everything below it and every
// entry above it; unchecking unchecks everything below it.
//
// Under Qt::UserRole each cell gives its sort value; the name column's is a
// key that keeps revision rows under their document (downloadNameSortKey).
class DownloadModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DownloadModel(QList<DownloadItem> *list, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Edit role only: the selection column takes a bool (with the propagation
    // above), the progress column a ModelItemStatus. Other columns refuse.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Installs a new list in the dialog's working list, with a model reset.
    // Only while no download runs.
    void replaceItems(const QList<DownloadItem> &list);

public slots:
    // The progress state of one entry, as a worker reports it.
    void setItemStatus(int row, const ModelItemStatus &status);

private:
    void setSelected(int row, bool selected);
    void checkAncestors(int row);

    QList<DownloadItem> *items;
};
