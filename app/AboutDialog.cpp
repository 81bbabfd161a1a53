#include "AboutDialog.h"

#include "SignIn.h"
#include "base/ClickableLabel.h"
#include "base/Globals.h"
#include "base/Prompts.h"

#include "rest/Rest.h"

#include <QDesktopServices>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString webSiteUrl = QStringLiteral("https://www.orvanivantu.example/");
const QString copyrightText = QStringLiteral("Copyright &copy; Tobrin. All rights reserved.");

QString link(const QString &address)
{
    // The blue font tag makes a ClickableLabel look like a link, and the address itself is the
    // visible text.
    return "<font color=\"blue\">" + address + "</font>";
}

void openLink(const QString &address)
{
    // openUrl reports false when no handler takes the URL, and the user then gets a warning
    // instead of silence.
    if (!QDesktopServices::openUrl(QUrl(address)))
        Prompts::warning(QStringLiteral("Unable to open the link in your internet browser"));
}

} // namespace

AboutDialog::AboutDialog(const SessionHandle &session, QWidget *parent) : QDialog(parent)
{
    layout = new QVBoxLayout;
    layout->setContentsMargins(40, 40, 40, 40);
    logo = QPixmap(QStringLiteral(":/images/logo.png"));
    logoLabel = new QLabel;
    logoLabel->setPixmap(logo);
    layout->addWidget(logoLabel);

    frame = new QFrame;
    frameLayout = new QVBoxLayout(frame);
    versionLabel = new QLabel("Version " + Globals::version);
    copyrightLabel = new QLabel(copyrightText);
    copyrightLabel->setTextFormat(Qt::RichText);
    webLinkLabel = new ClickableLabel(link(webSiteUrl));
    webLinkLabel->setObjectName(QStringLiteral("webLink"));
    connect(webLinkLabel, SIGNAL(clicked()), this, SLOT(linkClicked()));
    frameLayout->addWidget(versionLabel);
    frameLayout->addWidget(copyrightLabel);
    frameLayout->addWidget(webLinkLabel);

    // Asked while the dialog is built; no reminder and no notice here.
    const std::shared_ptr<Rest> held = session.hold();
    // hold() can give a null pointer, and then no request is made and no update rows are added.
    if (held && held->checkNewVersionAvailable(true, QString())) {
        frameLayout->addWidget(new QLabel(QStringLiteral(
                                       "A new version of Orvani Vantu Transfer is available at:")),
                               0, Qt::AlignHCenter);
        auto *updateLink = new ClickableLabel(link(Globals::downloadPageUrl));
        updateLink->setObjectName(QStringLiteral("updateLink"));
        connect(updateLink, SIGNAL(clicked()), this, SLOT(updateLinkClicked()));
        frameLayout->addWidget(updateLink, 0, Qt::AlignHCenter);
    }

    layout->addWidget(frame);
    setLayout(layout);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/favicon.png")));
    setWindowTitle(QStringLiteral("Orvani Vantu Transfer About"));
    // SetFixedSize sizes the dialog to its layout's size hint, so the optional update rows grow it
    // and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Clearing this flag removes the context-help button from the title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::linkClicked()
{
    openLink(webSiteUrl);
}

void AboutDialog::updateLinkClicked()
{
    openLink(Globals::downloadPageUrl);
}
