/*
 * Edits and paints the upload table's metadata cells. createEditor picks a widget by the field's
 * type. setEditorData fills it with its signals blocked and records what it shows. setModelData
 * writes only when the editor's state differs from that record. Each editor's change signal goes
 * through commitSender to commitData, so most edits are written at once. A combo box activation
 * clears the record so that the same choice is written again.
 */
#include "transfer/MetaDataStyledItemDelegate.h"

#include "base/StarRating.h"
#include "transfer/StarEditor.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPainter>
#include <QPoint>
#include <QSignalBlocker>
#include <QTimeEdit>

#include <memory>

namespace {

// The row of the upload list behind a view index, through any sort proxies.
int sourceRow(QModelIndex index)
{
    // Proxies may be stacked, so the index is mapped until its model is no proxy; the resulting
    // row is the one the lock check uses.
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model()))
        index = proxy->mapToSource(index);
    return index.row();
}

QString fixedDecimals(const QString &text, int decimals)
{
    // Text that reads as no number becomes 0, so "abc" with 2 decimals gives "0.00"; "2.5" with 2
    // decimals gives "2.50".
    return QString::number(text.toDouble(), 'f', decimals);
}

// What an editor shows, to tell a value the user gave from the one the
// editor was shown with (or fell back to: a date editor shows 2000-01-01
// for a value that is no date).
QVariant editorState(QWidget *editor)
{
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        return edit->text();
    if (auto *box = qobject_cast<QComboBox *>(editor))
        return box->currentIndex();
    if (auto *check = qobject_cast<QCheckBox *>(editor))
        return check->isChecked();
    // A QPoint holds both the rating and the maximum, so two states compare equal only when both
    // match.
    if (auto *stars = qobject_cast<StarEditor *>(editor))
        return QPoint(stars->getValue().rating, stars->getValue().maxRating);
    if (auto *dateTime = qobject_cast<QDateTimeEdit *>(editor)) // also QDateEdit and QTimeEdit
        return dateTime->dateTime();
    return QVariant();
}

// Property set on each editor: the state that setEditorData showed or that setModelData last
// wrote.
const char shownProperty[] = "ovtShownState";

} // namespace

MetaDataStyledItemDelegate::MetaDataStyledItemDelegate(MetaDataModel *metaDataModel,
                                                       QObject *parent)
    : QStyledItemDelegate(parent), metaDataModel(metaDataModel)
{ }

int MetaDataStyledItemDelegate::metadataColumn(const QModelIndex &index) const
{
    if (!metaDataModel || !metaDataModel->isValid())
        return -1;
    // For a model with at least three columns, view column firstMetadataColumn + 2 gives 2;
    // columns before the metadata, or past its end, give -1.
    const int column = index.column() - firstMetadataColumn;
    return column >= 0 && column < metaDataModel->getColumnCount() ? column : -1;
}

void MetaDataStyledItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    // An open editor shows the value itself; painted beneath it as well, the
    // text shows through beside a check box ("true" behind its mark).
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    if (view && view->isPersistentEditorOpen(index)) {
        // The text, icon and check are stripped so that only the background and selection are
        // drawn under the editor.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        background.features &=
                ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration |
                  QStyleOptionViewItem::HasCheckIndicator);
        const QStyle *style = view->style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);
        return;
    }
    const QVariant value = index.data();
    if (value.userType() != qMetaTypeId<StarRating>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Stars are painted by StarRating, not by the style, so the selection highlight is filled by
    // hand.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.highlight());
    value.value<StarRating>().paint(painter, option.rect, option.palette, StarRating::DrawReadOnly);
}

QSize MetaDataStyledItemDelegate::sizeHint(const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    const QVariant value = index.data();
    if (value.userType() == qMetaTypeId<StarRating>())
        return value.value<StarRating>().sizeHint();
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Wide enough for the cell's editor with its value, so that a column
    // sized to its contents shows a date or a choice whole in its editor.
    if (metadataColumn(index) >= 0) {
        // A null parent makes an unparented widget, which unique_ptr deletes on return. It is
        // filled first so that its hint covers the value, such as a long choice.
        const std::unique_ptr<QWidget> editor(createEditor(nullptr, option, index));
        if (editor) {
            setEditorData(editor.get(), index);
            size.setWidth(qMax(size.width(), editor->sizeHint().width()));
        }
    }
    return size;
}

QWidget *MetaDataStyledItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                  const QModelIndex &index) const
{
    const int column = metadataColumn(index);
    if (column < 0)
        return nullptr;
    int formIndex = -1;
    const RestFormField field = metaDataModel->getFormField(column, &formIndex);
    const QString type = field.getFormFieldType();

    QWidget *editor = nullptr;
    // RELATION shares the combo box with CHOICE. An optional field puts "---" at index 0, so the
    // records start at index 1.
    if (type == QLatin1String("CHOICE") || type == QLatin1String("RELATION")) {
        auto *box = new QComboBox(parent);
        if (!field.isRequired())
            box->addItem(QStringLiteral("---"));
        for (const RestQueryRecord &record : field.getQuery().getRecords())
            box->addItem(record.text);
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &MetaDataStyledItemDelegate::comboBoxIndexChanged);
        // Choosing the entry already shown is a choice too: the cell may hold
        // a text that names no entry, shown as the first one.
        connect(box, QOverload<int>::of(&QComboBox::activated), this,
                &MetaDataStyledItemDelegate::comboBoxActivated);
        editor = box;
    } else if (type == QLatin1String("CHECKBOX")) {
        auto *box = new QCheckBox(parent);
        connect(box, &QCheckBox::stateChanged, this,
                &MetaDataStyledItemDelegate::checkBoxStateChanged);
        editor = box;
    } else if (type == QLatin1String("DATETIME")) {
        auto *edit = new QDateTimeEdit(parent);
        // The same layout that MetadataCells reads from a sheet's text cells.
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy hh:mm"));
        connect(edit, &QDateTimeEdit::dateTimeChanged, this,
                &MetaDataStyledItemDelegate::dateTimeChanged);
        editor = edit;
    } else if (type == QLatin1String("DATE")) {
        auto *edit = new QDateEdit(parent);
        connect(edit, &QDateEdit::dateChanged, this, &MetaDataStyledItemDelegate::dateChanged);
        editor = edit;
    } else if (type == QLatin1String("TIME")) {
        auto *edit = new QTimeEdit(parent);
        edit->setDisplayFormat(QStringLiteral("hh:mm"));
        connect(edit, &QTimeEdit::timeChanged, this, &MetaDataStyledItemDelegate::timeChanged);
        editor = edit;
    } else if (type == QLatin1String("RATING")) {
        // Only the star editor closes itself once editing is finished; every other editor stays
        // open and commits on each change.
        auto *stars = new StarEditor(parent);
        connect(stars, &StarEditor::editingFinished, this,
                &MetaDataStyledItemDelegate::commitAndCloseEditor);
        editor = stars;
    } else {
        // Every other type, NUMBER and CURRENCY included, is edited as text and committed when
        // editing is finished.
        auto *edit = new QLineEdit(parent);
        connect(edit, &QLineEdit::editingFinished, this,
                &MetaDataStyledItemDelegate::lineEditorFinished);
        editor = edit;
    }
    // The lock is looked up by the field's form and by the upload row behind any sort proxy, not
    // by the view row.
    if (metaDataModel->isLocked(formIndex, sourceRow(index)))
        editor->setEnabled(false);
    return editor;
}

void MetaDataStyledItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const int column = metadataColumn(index);
    if (column < 0)
        return;
    const QVariant v = index.data(Qt::EditRole);
    // Showing a value is no edit: nothing is committed from here, and the
    // state shown is remembered so that an editor left as shown writes nothing.
    const QSignalBlocker blocker(editor);
    // Its destructor runs on every path out of the branches below, before the blocker's, so the
    // state is recorded while signals are still blocked.
    struct Remember
    {
        QWidget *editor;
        ~Remember() { editor->setProperty(shownProperty, editorState(editor)); }
    } remember{editor};
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        edit->setText(v.toString());
    } else if (auto *box = qobject_cast<QComboBox *>(editor)) {
        const QString text = v.toString();
        // An exact, case-sensitive text match comes first. Other non-empty text is read as an
        // index, so "2" selects index 2, while non-numeric or negative text selects index 0. Empty
        // text also selects index 0, which is "---" for an optional field.
        const int found = text.isEmpty()
                ? -1
                : box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0) {
            box->setCurrentIndex(found);
        } else if (!text.isEmpty()) {
            const int n = text.toInt();
            box->setCurrentIndex(n >= 0 ? n : 0);
        } else {
            box->setCurrentIndex(0);
        }
    } else if (auto *check = qobject_cast<QCheckBox *>(editor)) {
        check->setChecked(v.toBool());
    } else if (auto *stars = qobject_cast<StarEditor *>(editor)) {
        // A plain number from 1 up sets only the rating and keeps the editor's maximum; anything
        // else is taken as a whole StarRating.
        const int n = v.toInt();
        if (n >= 1) {
            StarRating rating = stars->getValue();
            rating.rating = n;
            stars->setValue(rating);
        } else {
            stars->setValue(v.value<StarRating>());
        }
    } else if (auto *time = qobject_cast<QTimeEdit *>(editor)) {
        time->setTime(v.toTime());
    } else if (auto *date = qobject_cast<QDateEdit *>(editor)) {
        date->setDate(v.toDate());
    } else if (auto *dateTime = qobject_cast<QDateTimeEdit *>(editor)) {
        dateTime->setDateTime(v.toDateTime());
    }
}

void MetaDataStyledItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                              const QModelIndex &index) const
{
    const int column = metadataColumn(index);
    if (column < 0)
        return;
    const QVariant shown = editor->property(shownProperty);
    // An editor left as it was shown writes nothing. An invalid record, as comboBoxActivated
    // leaves it, always writes.
    if (shown.isValid() && shown == editorState(editor))
        return;
    const RestFormField field = metaDataModel->getFormField(column, nullptr);
    const QString type = field.getFormFieldType();
    QVariant value;
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        QString text = edit->text();
        // Each non-empty Places option rounds the text in turn: "7" with Places 2 gives "7.00".
        if (!text.isEmpty() && type == QLatin1String("NUMBER")) {
            for (const RestFormFieldOption &option : field.options)
                if (option.name == QLatin1String("Places") && !option.getValue().isEmpty())
                    text = fixedDecimals(text, option.getValue().toInt());
        } else if (!text.isEmpty() && type == QLatin1String("CURRENCY")) {
            // Currency always keeps two decimals: "3.5" becomes "3.50".
            text = fixedDecimals(text, 2);
        }
        value = text;
    } else if (auto *box = qobject_cast<QComboBox *>(editor)) {
        // The combo box writes its text, so an optional field with no choice writes "---".
        value = box->currentText();
    } else if (auto *check = qobject_cast<QCheckBox *>(editor)) {
        value = check->isChecked();
    } else if (auto *stars = qobject_cast<StarEditor *>(editor)) {
        value = QVariant::fromValue(stars->getValue());
    } else if (auto *time = qobject_cast<QTimeEdit *>(editor)) {
        value = time->time();
    } else if (auto *date = qobject_cast<QDateEdit *>(editor)) {
        value = date->date();
    } else if (auto *dateTime = qobject_cast<QDateTimeEdit *>(editor)) {
        value = dateTime->dateTime();
    } else {
        return;
    }
    // Recording the written state makes a second call for the same editor, with nothing changed,
    // write nothing.
    editor->setProperty(shownProperty, editorState(editor)); // what the row now holds
    model->setData(index, value, Qt::EditRole);
}

void MetaDataStyledItemDelegate::updateEditorGeometry(QWidget *editor,
                                                      const QStyleOptionViewItem &option,
                                                      const QModelIndex &index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

void MetaDataStyledItemDelegate::commitSender()
{
    // sender() is the editor only when the slot is reached through its signal; on a direct call
    // the cast yields null and nothing is committed.
    if (auto *editor = qobject_cast<QWidget *>(sender()))
        emit commitData(editor);
}

void MetaDataStyledItemDelegate::comboBoxIndexChanged(int)
{
    commitSender();
}

void MetaDataStyledItemDelegate::comboBoxActivated(int)
{
    if (auto *box = qobject_cast<QWidget *>(sender())) {
        // An invalid record never equals the editor's state, so setModelData writes even a choice
        // equal to the one shown.
        box->setProperty(shownProperty, QVariant()); // written even when unchanged
        emit commitData(box);
    }
}

void MetaDataStyledItemDelegate::lineEditorFinished()
{
    commitSender();
}

void MetaDataStyledItemDelegate::checkBoxStateChanged(int)
{
    commitSender();
}

void MetaDataStyledItemDelegate::dateTimeChanged(const QDateTime &)
{
    commitSender();
}

void MetaDataStyledItemDelegate::dateChanged(const QDate &)
{
    commitSender();
}

void MetaDataStyledItemDelegate::timeChanged(const QTime &)
{
    commitSender();
}

void MetaDataStyledItemDelegate::commitAndCloseEditor()
{
    if (auto *editor = qobject_cast<QWidget *>(sender())) {
        emit commitData(editor);
        // The commit is emitted first so that the value is written before the view closes the
        // editor.
        emit closeEditor(editor);
    }
}
