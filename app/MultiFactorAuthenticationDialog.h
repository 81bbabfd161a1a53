#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// Asks for the multi-factor token the server requested. exec() returns
// QDialog::Accepted only through "Ok".
class MultiFactorAuthenticationDialog : public QDialog
{
    Q_OBJECT

public:
    MultiFactorAuthenticationDialog(QWidget *parent, QString heading, QString detail);
    ~MultiFactorAuthenticationDialog() override;

    QString token() const;

    // Makes this dialog the service client's multi-factor prompt: run
    // modally, a token only through "Ok".
    static void installAsPrompt();

private slots:
    void okClicked();
    void cancelClicked();

private:
    QLineEdit *tokenEdit;
};
