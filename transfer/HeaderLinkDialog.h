#pragma once

#include "rest/MetaDataModel.h"

#include <QDialog>
#include <QList>
#include <QString>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

// Asks which metadata field each header of a metadata.xlsx stands for. "Ok"
// appends one mapping entry per header (-3 not used, -2 description,
// -1 status, else the metadata column) and accepts; "Skip" rejects.
class HeaderLinkDialog : public QDialog
{
    Q_OBJECT
public:
    HeaderLinkDialog(QList<QString> headers, MetaDataModel *metaDataModel,
                     QList<int> *headerIndexToFieldIndex, QWidget *parent = nullptr);
    ~HeaderLinkDialog() override;

    // True when no choice but "--- do not use" is taken twice; flags the
    // boxes that share a choice with a warning icon.
    bool checkDuplicates();

    QList<QComboBox *> choiceBoxes() const { return comboBoxes; }
    QList<QLabel *> warnings() const { return warningLabels; }
    QPushButton *skip() const { return skipButton; }
    QPushButton *ok() const { return okButton; }

public slots:
    void cancelBtnClicked();
    void okBtnClicked();

private:
    // The constructor's steps: each column's choice (and the form's field
    // names), the lines above the rows, one row a header.
    static QStringList fieldChoices(MetaDataModel *metaDataModel, QStringList *fieldNames);
    void addExplanation();
    void addHeaderRow(int i, const QStringList &choices, const QStringList &fieldNames);

    QGridLayout *layout;
    QPushButton *skipButton;
    QPushButton *okButton;
    QList<QString> headers;
    QList<int> *headerIndexToFieldIndex;
    QList<QComboBox *> comboBoxes;
    QList<QLabel *> warningLabels;
};
