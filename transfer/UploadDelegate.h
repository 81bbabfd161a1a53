#pragma once

#include "rest/RestDocumentStatus.h"

#include <QList>
#include <QStyledItemDelegate>

// Editors of the upload list's Description (line edit) and Status (combo box
// of the project's document statuses) columns. Both commit at once, since
// the dialog keeps them open as persistent editors.
class UploadDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit UploadDelegate(QList<RestDocumentStatus> documentStatuses, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private slots:
    void lineEditorFinished();
    void comboBoxIndexChanged(int index);

private:
    QList<RestDocumentStatus> documentStatuses;
};
