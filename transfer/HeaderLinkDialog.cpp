/*
 * Builds a grid dialog that lets the user link each spreadsheet header to a metadata field, and
 * records the choices when confirmed. The constructor gathers the field choices, adds the
 * explanation rows and one label-plus-box row per header, then places the buttons below them.
 * checkDuplicates runs at the end of construction, so clashing preselections are flagged at once.
 * okBtnClicked repeats the check and, when it passes, appends each box's index shifted by
 * firstColumnChoice to the caller's list before accepting.
 */
#include "transfer/HeaderLinkDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {
// Box index minus this value is the mapping written on Ok: indexes 0, 1 and 2 become -3, -2 and
// -1, and choice 3+c becomes metadata column c.
constexpr int firstColumnChoice = 3; // after "do not use", "Description", "Status"
}

HeaderLinkDialog::HeaderLinkDialog(QList<QString> headers, MetaDataModel *metaDataModel,
                                   QList<int> *headerIndexToFieldIndex, QWidget *parent)
    : QDialog(parent), layout(new QGridLayout(this)), skipButton(new QPushButton("Skip", this)),
      okButton(new QPushButton("Ok", this)), headers(std::move(headers)),
      headerIndexToFieldIndex(headerIndexToFieldIndex)
{
    setWindowIcon(QIcon(":/images/icons/favicon.png"));
    setWindowTitle("Link metadata.xlsx headers to Field Names");

    QStringList fieldNames;
    const QStringList choices = fieldChoices(metaDataModel, &fieldNames);
    addExplanation();
    const int n = this->headers.size();
    for (int i = 0; i < n; ++i)
        addHeaderRow(i, choices, fieldNames);
    // Grid rows: 0 to 2 explanation, 3 spacer, 4 to 3+n one per header, 4+n spacer, 5+n the
    // buttons. Column 1 stays free for the warning icons.
    layout->setRowMinimumHeight(4 + n, 20);
    layout->addWidget(skipButton, 5 + n, 2);
    layout->addWidget(okButton, 5 + n, 3);
    layout->setColumnMinimumWidth(1, 50);
    for (QPushButton *button : {skipButton, okButton}) {
        button->setDefault(true);
        button->setAutoDefault(true);
    }
    connect(skipButton, &QPushButton::clicked, this, &HeaderLinkDialog::cancelBtnClicked);
    connect(okButton, &QPushButton::clicked, this, &HeaderLinkDialog::okBtnClicked);

    checkDuplicates();
}

QStringList HeaderLinkDialog::fieldChoices(MetaDataModel *metaDataModel, QStringList *fieldNames)
{
    QStringList choices{"--- do not use", "Description", "Status"};
    // Without a model only the three fixed choices are offered and fieldNames stays empty.
    const int columns = metaDataModel ? metaDataModel->getColumnCount() : 0;
    const QList<RestForm> forms = metaDataModel ? metaDataModel->getForms() : QList<RestForm>();
    for (int c = 0; c < columns; ++c) {
        int formIndex = -1;
        const RestFormField field = metaDataModel->getFormField(c, &formIndex);
        // A form index outside the form list gives an empty form name instead of an out-of-range
        // access.
        const QString formName =
                formIndex >= 0 && formIndex < forms.size() ? forms.at(formIndex).name : QString();
        // Choice 3+c and fieldNames[c] both describe column c, which addHeaderRow relies on when
        // it preselects.
        choices << formName + " - " + field.name + " (" + field.getFormFieldType() + ")";
        *fieldNames << field.name;
    }
    return choices;
}

void HeaderLinkDialog::addExplanation()
{
    layout->addWidget(new QLabel("On the left side of this dialog the headers found in the "
                                 "metadata.xlsx file are listed.",
                                 this),
                      0, 0, 1, 4);
    layout->addWidget(new QLabel("On the right side you can choose which metadata field matches "
                                 "the header.",
                                 this),
                      1, 0, 1, 4);
    layout->addWidget(new QLabel("You can not select the same header twice.", this), 2, 0, 1, 4);
    layout->setRowMinimumHeight(3, 20);
}

void HeaderLinkDialog::addHeaderRow(int i, const QStringList &choices,
                                    const QStringList &fieldNames)
{
    const QString &header = headers.at(i);
    auto *label = new QLabel(header, this);
    label->setStyleSheet("color:black");
    layout->addWidget(label, 4 + i, 0);
    auto *box = new QComboBox(this);
    box->addItems(choices);
    // A field of the same name wins over the fixed entries.
    const int column = fieldNames.indexOf(header);
    // indexOf takes the first column whose field name equals the header exactly, case included;
    // the fixed entries below match case-insensitively instead.
    if (column >= 0)
        box->setCurrentIndex(firstColumnChoice + column);
    else if (header.compare("description", Qt::CaseInsensitive) == 0)
        box->setCurrentIndex(1);
    else if (header.compare("status", Qt::CaseInsensitive) == 0)
        box->setCurrentIndex(2);
    else
        box->setCurrentIndex(0);
    layout->addWidget(box, 4 + i, 2, 1, 2);
    comboBoxes.append(box);
}

HeaderLinkDialog::~HeaderLinkDialog() = default;

bool HeaderLinkDialog::checkDuplicates()
{
    // Icons from the previous check are removed first, so the ones shown reflect the current
    // choices.
    for (QLabel *label : qAsConst(warningLabels)) {
        layout->removeWidget(label);
        delete label;
    }
    warningLabels.clear();
    if (headers.isEmpty())
        return true;

    bool result = true;
    const QPixmap icon(":/images/icons/warning.gif");
    for (int i = 0; i < comboBoxes.size(); ++i) {
        const int k = comboBoxes.at(i)->currentIndex();
        // Any number of boxes may stay on "--- do not use".
        if (k == 0)
            continue;
        QList<int> positions{i};
        for (int j = i + 1; j < comboBoxes.size(); ++j)
            if (comboBoxes.at(j)->currentIndex() == k)
                positions.append(j);
        // positions holds box i and every later box with the same choice; fewer than two means no
        // clash for this choice.
        if (positions.size() < 2)
            continue;
        for (int p : qAsConst(positions)) {
            auto *label = new QLabel(this);
            label->setPixmap(icon);
            label->setGeometry(200, 200, icon.width(), icon.height());
            label->show();
            label->setToolTip("This Field Name is used more than once");
            layout->addWidget(label, p + 4, 1);
            warningLabels.append(label);
        }
        result = false;
    }
    return result;
}

void HeaderLinkDialog::cancelBtnClicked()
{
    reject();
}

void HeaderLinkDialog::okBtnClicked()
{
    // A failed check leaves the dialog open with the new icons and writes nothing.
    if (!checkDuplicates())
        return;
    // Entries are appended after whatever the list already held, in header order; with a null list
    // the dialog still accepts.
    if (headerIndexToFieldIndex)
        for (QComboBox *box : qAsConst(comboBoxes))
            headerIndexToFieldIndex->append(box->currentIndex() - firstColumnChoice);
    accept();
}
