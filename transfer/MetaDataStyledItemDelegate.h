#pragma once

#include "rest/MetaDataModel.h"
#include "transfer/UploadColumns.h"

#include <QStyledItemDelegate>

class QDate;
class QDateTime;
class QTime;

// Delegate of the upload table's metadata columns (view column
// UploadColumns::FirstMetaData + k is metadata column k): an editor per field type, disabled where
// the server keeps the entry's metadata, and ratings painted as stars.
class MetaDataStyledItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int firstMetadataColumn = UploadColumns::FirstMetaData;

    explicit MetaDataStyledItemDelegate(MetaDataModel *metaDataModel, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

public slots:
    void comboBoxIndexChanged(int index);
    // The user chose an entry, maybe the one shown.
    void comboBoxActivated(int index);
    void lineEditorFinished();
    void checkBoxStateChanged(int state);
    void dateTimeChanged(const QDateTime &value);
    void dateChanged(const QDate &value);
    void timeChanged(const QTime &value);
    void commitAndCloseEditor();

private:
    // The metadata column of a view index, or -1 when it has none.
    int metadataColumn(const QModelIndex &index) const;
    void commitSender();

    MetaDataModel *metaDataModel;
};
