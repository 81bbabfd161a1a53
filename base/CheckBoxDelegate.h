#pragma once

#include <QStyledItemDelegate>

// Draws a cell's boolean display value as a centred check box and toggles it
// (through setData with the edit role) on a left click on the box, on Space
// or Select. Read-only once a transfer starts.
class CheckBoxDelegate : public QStyledItemDelegate
{
public:
    explicit CheckBoxDelegate(QObject *parent = nullptr, bool readOnly = false);

    void setReadOnly(bool readOnly) { this->readOnly = readOnly; }
    bool isReadOnly() const { return readOnly; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The style's check-box indicator centred in the cell.
    static QRect checkBoxRect(const QStyleOptionViewItem &option);

private:
    bool readOnly;
};
