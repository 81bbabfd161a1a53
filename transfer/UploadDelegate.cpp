/*
 * Supplies a line edit for the Description column and a combo box of the given status names for
 * the Status column. Each editor's own change signal emits commitData, so edits reach the model
 * through setModelData at once. setEditorData blocks those signals while it mirrors the model, so
 * showing a value never writes it back.
 */
#include "UploadDelegate.h"

#include "transfer/UploadColumns.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

UploadDelegate::UploadDelegate(QList<RestDocumentStatus> documentStatuses, QObject *parent)
    : QStyledItemDelegate(parent), documentStatuses(std::move(documentStatuses))
{ }

QWidget *UploadDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                      const QModelIndex &index) const
{
    if (index.column() == UploadColumns::Description) {
        auto *edit = new QLineEdit(parent);
        connect(edit, &QLineEdit::editingFinished, this, &UploadDelegate::lineEditorFinished);
        return edit;
    }
    if (index.column() == UploadColumns::Status) {
        auto *combo = new QComboBox(parent);
        for (const RestDocumentStatus &status : documentStatuses)
            combo->addItem(status.name);
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &UploadDelegate::comboBoxIndexChanged);
        return combo;
    }
    // Any other column gets no editor, so it cannot be edited through this delegate.
    return nullptr;
}

void UploadDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // Both editors are filled from the model's EditRole text.
    const QString text = index.data(Qt::EditRole).toString();
    // Showing the model's value is no edit: commit nothing back.
    const QSignalBlocker blocker(editor);
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        if (edit->text() != text)
            edit->setText(text);
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // A status name not among the combo's entries gives -1, and setting index -1 leaves the
        // combo showing nothing.
        const int found = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Setting only on change avoids needless work on every refresh of a persistent editor.
        if (combo->currentIndex() != found)
            combo->setCurrentIndex(found);
    }
}

void UploadDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                  const QModelIndex &index) const
{
    // The status is stored as the chosen name, matching the text setEditorData looks up.
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        model->setData(index, edit->text(), Qt::EditRole);
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        model->setData(index, combo->currentText(), Qt::EditRole);
}

void UploadDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

void UploadDelegate::lineEditorFinished()
{
    // sender() is the editor whose signal fired, the widget commitData must name.
    if (auto *editor = qobject_cast<QWidget *>(sender()))
        emit commitData(editor);
}

void UploadDelegate::comboBoxIndexChanged(int)
{
    if (auto *editor = qobject_cast<QWidget *>(sender()))
        emit commitData(editor);
}
