/*
 * Builds the update notice, a modal dialog with the logo, the version, a clickable download link
 * and a do-not-remind box, and records in the settings when it was last shown. showUpdateAvailable
 * runs the dialog to its end with exec() and only then reads the box, so the stored time follows
 * how the user left it.
 */
#include "UpdateAvailableDialog.h"

#include "base/ClickableLabel.h"
#include "base/Globals.h"
#include "base/Prompts.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

UpdateAvailableDialog::UpdateAvailableDialog(QWidget *parent)
    : QDialog(parent), doNotRemindBox(new QCheckBox)
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(40, 40, 40, 40);

    auto *logo = new QLabel;
    logo->setPixmap(QPixmap(":/images/logo.png"));
    layout->addWidget(logo);

    auto *textFrame = new QFrame;
    auto *textLayout = new QVBoxLayout;
    textLayout->addWidget(new QLabel("Version " + Globals::version));
    textLayout->addWidget(new QLabel("A new version of Orvani Vantu Transfer is available at:"));
    auto *link = new ClickableLabel("<font color=\"blue\">" + Globals::downloadPageUrl + "</font>");
    // These are string-based connections, so a misspelt signal or slot only shows up as a warning
    // at run time.
    connect(link, SIGNAL(clicked()), this, SLOT(linkClicked()));
    textLayout->addWidget(link);
    textFrame->setLayout(textLayout);
    layout->addWidget(textFrame);

    auto *bottomFrame = new QFrame;
    auto *bottomLayout = new QHBoxLayout;
    bottomLayout->addWidget(doNotRemindBox);
    bottomLayout->addWidget(new QLabel("Do not remind me again"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal);
    connect(buttons, SIGNAL(accepted()), this, SLOT(dialogAccepted()));
    bottomLayout->addWidget(buttons);
    bottomFrame->setLayout(bottomLayout);
    layout->addWidget(bottomFrame);

    // The dialog takes the size its contents need and can't be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setLayout(layout);
    setWindowIcon(QIcon(":/images/icons/favicon.png"));
    setWindowTitle("Orvani Vantu Transfer Update");
}

UpdateAvailableDialog::~UpdateAvailableDialog() = default;

bool UpdateAvailableDialog::doNotRemindChecked() const
{
    return doNotRemindBox->isChecked();
}

void UpdateAvailableDialog::linkClicked()
{
    if (!QDesktopServices::openUrl(QUrl(Globals::downloadPageUrl)))
        Prompts::warning(QStringLiteral("Unable to open the link in your internet browser"));
}

void UpdateAvailableDialog::dialogAccepted()
{
    close();
}

namespace Utils {

void showUpdateAvailable()
{
    UpdateAvailableDialog dialog;
    dialog.exec();

    // The time is stored whichever way the dialog was closed; with the box ticked it is set ten
    // years ahead instead of now.
    QDateTime lastCheck = QDateTime::currentDateTime();
    if (dialog.doNotRemindChecked())
        lastCheck = lastCheck.addYears(10);

    auto settings = Globals::openSettings();
    settings->beginGroup(Globals::updateGroup);
    settings->setValue(Globals::keyUpdateLastCheck, lastCheck.toString(Qt::TextDate));
    settings->endGroup();
    Globals::makeSettingsPrivate(*settings);
}

} // namespace Utils
