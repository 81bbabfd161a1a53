#pragma once

#include "rest/RestDocumentStatus.h"
#include "transfer/UploadColumns.h"
#include "transfer/UploadItem.h"

#include <QAbstractTableModel>
#include <QList>

class MetaDataModel;

// The upload list as a table: the columns of UploadColumns, then one column
// per metadata column of the destination's forms. Shows the dialog's working list (not owned).
// Checking an entry checks everything below and above it; unchecking unchecks what is below it.
// Under Qt::UserRole each cell gives its sort value.
class UploadModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    UploadModel(UploadList *list, QList<RestDocumentStatus> documentStatuses,
                MetaDataModel *metaDataModel, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Replaces the working list's content with a model reset.
    void replaceItems(const UploadList &list);

private:
    void setSelected(int row, bool selected);
    void checkAncestors(int row);
    int metaDataColumns() const;

    UploadList *items;
    QList<RestDocumentStatus> documentStatuses;
    MetaDataModel *metaDataModel;
};
