/*
 * Builds the overwrite question in code: a plain-text label naming the existing file, a fixed
 * question, an "Apply to all" box and Yes/No buttons. The buttons are wired to accept() and
 * reject(). The caller reads Yes or No from the result code and the box's state from
 * isApplyToAllChecked().
 */
#include "transfer/ConfirmOverwriteDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ConfirmOverwriteDialog::ConfirmOverwriteDialog(QWidget *parent, QString filePath) : QDialog(parent)
{
    setObjectName(QStringLiteral("ConfirmDialog"));
    resize(400, 122);
    setWindowTitle(QStringLiteral("Dialog"));

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // Plain text: the path is a file name, never markup.
    contentTitle = new QLabel(
            QStringLiteral("A file with the following name already exists: ") + filePath, this);
    contentTitle->setObjectName(QStringLiteral("contentTitle"));
    contentTitle->setTextFormat(Qt::PlainText);
    contentTitle->setWordWrap(true);
    contentMessage = new QLabel(QStringLiteral("Do you want to overwrite it?"), this);
    contentMessage->setObjectName(QStringLiteral("contentMessage"));
    verticalLayout->addWidget(contentTitle);
    verticalLayout->addWidget(contentMessage);

    auto *horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    applyToAll = new QCheckBox(QStringLiteral("Apply to all"), this);
    applyToAll->setObjectName(QStringLiteral("applyToAll"));
    // Yes has the accept role and No the reject role, so they emit accepted() and rejected(). The
    // connections below turn those into the dialog's result.
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    horizontalLayout->addWidget(applyToAll);
    horizontalLayout->addWidget(buttonBox);
    verticalLayout->addLayout(horizontalLayout);

    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Read this while the dialog still exists. For a delete-on-close dialog, that means inside a
// finished() handler, before the deletion.
bool ConfirmOverwriteDialog::isApplyToAllChecked() const
{
    return applyToAll->isChecked();
}
