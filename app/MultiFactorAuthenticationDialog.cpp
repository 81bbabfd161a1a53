/*
 * Asks for a multi-factor token in a modal dialog. The dialog stacks the heading, then a row with
 * a prompt label and a masked line edit, then a row with Ok and Cancel, which map to accept() and
 * reject(). token() reads the edit once exec() has returned. installAsPrompt() registers a
 * callback that runs a parentless dialog and hands back the token only when it was accepted.
 */
#include "MultiFactorAuthenticationDialog.h"

#include "rest/MultiFactorPrompt.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

MultiFactorAuthenticationDialog::MultiFactorAuthenticationDialog(QWidget *parent, QString heading,
                                                                 QString detail)
    : QDialog(parent), tokenEdit(new QLineEdit)
{
    auto *layout = new QVBoxLayout;
    layout->addWidget(new QLabel(heading));

    auto *tokenBox = new QGroupBox;
    auto *tokenLayout = new QHBoxLayout;
    // `detail` is appended right after "Please provide token ", so it has to read as the end of
    // that sentence.
    tokenLayout->addWidget(new QLabel("Please provide token " + detail));
    tokenEdit->setObjectName(QStringLiteral("tokenEdit"));
    // The token is a secret: keep it off the screen.
    tokenEdit->setEchoMode(QLineEdit::Password);
    tokenLayout->addWidget(tokenEdit);
    tokenBox->setLayout(tokenLayout);

    auto *buttonBox = new QGroupBox;
    auto *buttonLayout = new QHBoxLayout;
    auto *okButton = new QPushButton(QStringLiteral("Ok"));
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"));
    // These string-based connections are resolved at run time, so a renamed slot breaks the button
    // without a compile error.
    connect(okButton, SIGNAL(clicked()), this, SLOT(okClicked()));
    connect(cancelButton, SIGNAL(clicked()), this, SLOT(cancelClicked()));
    buttonLayout->addWidget(okButton);
    buttonLayout->addWidget(cancelButton);
    buttonBox->setLayout(buttonLayout);

    layout->addWidget(tokenBox);
    layout->addWidget(buttonBox);
    setLayout(layout);

    // Removes the title-bar help button that QDialog adds on Windows.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

MultiFactorAuthenticationDialog::~MultiFactorAuthenticationDialog() = default;

QString MultiFactorAuthenticationDialog::token() const
{
    return tokenEdit->text();
}

void MultiFactorAuthenticationDialog::okClicked()
{
    accept();
}

void MultiFactorAuthenticationDialog::cancelClicked()
{
    reject();
}

void MultiFactorAuthenticationDialog::installAsPrompt()
{
    MultiFactorPrompt::install([](const QString &heading, const QString &message, QString *token) {
        MultiFactorAuthenticationDialog dialog(nullptr, heading, message);
        // Cancel, Escape and closing the window all give Rejected, and *token is left as it was.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *token = dialog.token();
        return true;
    });
}
