/*
 * Shows and edits boolean cells as a centred check box. paint and editorEvent both place the box
 * with checkBoxRect, so a click counts only inside the drawn indicator. An edit reads the display
 * role and writes the flipped value with the edit role.
 */
#include "CheckBoxDelegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>

CheckBoxDelegate::CheckBoxDelegate(QObject *parent, bool readOnly)
    : QStyledItemDelegate(parent), readOnly(readOnly)
{ }

QRect CheckBoxDelegate::checkBoxRect(const QStyleOptionViewItem &option)
{
    const QStyleOptionButton button;
    const QRect indicator =
            QApplication::style()->subElementRect(QStyle::SE_CheckBoxIndicator, &button);
    const QRect &cell = option.rect;
    // A 100×20 cell at (0,0) with a 13×13 indicator puts the box at (44,4).
    return QRect(cell.left() + cell.width() / 2 - indicator.width() / 2,
                 cell.top() + cell.height() / 2 - indicator.height() / 2, indicator.width(),
                 indicator.height());
}

void CheckBoxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    // Only the box is drawn; the base class's painting of the cell is never called.
    const bool checked = index.model()->data(index, Qt::DisplayRole).toBool();
    QStyleOptionButton button;
    button.state |= readOnly ? QStyle::State_ReadOnly : QStyle::State_Enabled;
    button.state |= checked ? QStyle::State_On : QStyle::State_Off;
    button.rect = checkBoxRect(option);
    QApplication::style()->drawControl(QStyle::CE_CheckBox, &button, painter);
}

bool CheckBoxDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Returning false hands the event back to the view unchanged.
    if (readOnly || !model || !index.isValid())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !checkBoxRect(option).contains(mouse->pos()))
            return false;
        // A double click is two releases; the double-click event itself
        // only swallows the view's own handling.
        if (event->type() == QEvent::MouseButtonDblClick)
            return true;
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    const bool checked = model->data(index, Qt::DisplayRole).toBool();
    // Returns the model's answer, so a model that refuses the value leaves the event unhandled.
    return model->setData(index, !checked, Qt::EditRole);
}
