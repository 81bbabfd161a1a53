#pragma once

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;

// Asks whether an existing file may be overwritten. Yes accepts; No, Escape
// and the close box reject, so every way out answers the question.
class ConfirmOverwriteDialog : public QDialog
{
    Q_OBJECT

public:
    ConfirmOverwriteDialog(QWidget *parent, QString filePath);

    bool isApplyToAllChecked() const;

private:
    QLabel *contentTitle;
    QLabel *contentMessage;
    QCheckBox *applyToAll;
    QDialogButtonBox *buttonBox;
};
