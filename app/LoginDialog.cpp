/*
 * Builds the sign-in dialog: a logo, a server and credential grid, a hidden problem label,
 * collapsible proxy and cloud SSO panels, and Cancel and Log in buttons. The constructor then
 * checks the given server at once. Checking runs serverProblem, which loads the authentication
 * info and, when openIdLogin is set, the discovery document through runRequest; the result decides
 * whether the password fields or the SSO link are shown. "Log in" either accepts at once or, with
 * openIdLogin set, starts browserSignIn and opens its URL, after which the dialog waits for
 * OidcSignIn's succeeded or failed signal. Callers read the outcome through the getters.
 */
#include "LoginDialog.h"

#include "SignIn.h"
#include "base/ClickableLabel.h"
#include "base/Prompts.h"

#include "rest/FailureText.h"
#include "rest/Rest.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <easylogging++.h>

namespace {

const QString logInErrorTitle = QStringLiteral("Log in error");
const QString unreachableText = QStringLiteral("Unable to connect to the server");

// Callers wrap the text again each time a link's wording changes, so it keeps the link look.
QString link(const QString &text)
{
    return "<font color=\"blue\">" + text + "</font>";
}

// Endpoints named by the discovery document: http(s) only, and plain http
// only when the configured server itself is reached over http.
bool acceptableEndpoint(const QString &endpoint, const QString &server)
{
    // StrictMode refuses malformed addresses instead of repairing them, and an address without a
    // host fails as well.
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && server.startsWith("http://", Qt::CaseInsensitive);
}

QLineEdit *lineEdit(const QString &text, const QString &name, QLineEdit::EchoMode mode)
{
    auto *edit = new QLineEdit(text);
    edit->setObjectName(name);
    edit->setEchoMode(mode);
    return edit;
}

ClickableLabel *linkLabel(const QString &text, const QString &name)
{
    auto *label = new ClickableLabel(link(text));
    label->setObjectName(name);
    return label;
}

QFrame *newLogoFrame()
{
    auto *logoFrame = new QFrame;
    auto *logoLayout = new QHBoxLayout(logoFrame);
    auto *logoLabel = new QLabel;
    logoLabel->setPixmap(QPixmap(QStringLiteral(":/images/logo.png")));
    // Stretches on both sides keep the logo centred however wide the dialog grows.
    logoLayout->addStretch();
    logoLayout->addWidget(logoLabel);
    logoLayout->addStretch();
    return logoFrame;
}

} // namespace

LoginDialog::LoginDialog(QString server, QString login, QString password,
                         Qt::CheckState rememberPassword, QString proxyServer, QString proxyPort,
                         QString proxyUsername, QString proxyPassword,
                         Qt::CheckState rememberProxyPassword, QString clientId, QString scope,
                         QWidget *parent)
    : QDialog(parent)
{
    mainLayout = new QVBoxLayout;
    mainLayout->addWidget(newLogoFrame());
    addLoginFrame(server, login, password, rememberPassword);
    // Why a server could not be reached, where the user looks for the server.
    serverProblemLabel = new QLabel;
    serverProblemLabel->setObjectName(QStringLiteral("serverProblem"));
    // Plain text keeps a failure reason that came from a server from being rendered as markup.
    serverProblemLabel->setTextFormat(Qt::PlainText);
    serverProblemLabel->setWordWrap(true);
    serverProblemLabel->setStyleSheet(QStringLiteral("color: #b00020"));
    serverProblemLabel->hide();
    mainLayout->addWidget(serverProblemLabel);
    addProxyFrames(proxyServer, proxyPort, proxyUsername, proxyPassword, rememberProxyPassword);
    addSsoFrames(clientId, scope);
    addButtonFrame();

    setLayout(mainLayout);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/favicon.png")));
    setWindowTitle(QStringLiteral("Orvani Vantu Transfer Login"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    connect(cancelButton, SIGNAL(clicked()), this, SLOT(cancelBtnClicked()));
    connect(loginButton, SIGNAL(clicked()), this, SLOT(loginButtonClicked()));
    connect(changeServerLabel, SIGNAL(clicked()), this, SLOT(serverClickLblClicked()));
    connect(forgotPasswordLabel, SIGNAL(clicked()), this, SLOT(passwdClickLblClicked()));
    connect(proxyLinkLabel, SIGNAL(clicked()), this, SLOT(proxyClickLblClicked()));
    connect(ssoLinkLabel, SIGNAL(clicked()), this, SLOT(ssoClickLabelClicked()));

    // With a remembered login, the cursor starts in the password field.
    if (!login.isEmpty())
        passwordEdit->setFocus();
    // Both panels start collapsed, which matches proxyShown and ssoShown starting false.
    proxyFrame->hide();
    ssoFrame->hide();

    // This must come after every frame is built. The check reads the proxy edits for its requests
    // and touches serverEdit, ssoLinkFrame and the password widgets.
    checkServer(server);

    // Only the succeeded and failed handlers are wired here; the check above does not depend on
    // them.
    connectBrowserSignIn();
}

void LoginDialog::addLoginFrame(const QString &server, const QString &login,
                                const QString &password, Qt::CheckState rememberPassword)
{
    loginFrame = new QFrame;
    loginGrid = new QGridLayout(loginFrame);
    loginGrid->setColumnStretch(0, 0);
    // Only the middle column stretches, so the captions and the change-server link keep their
    // natural width.
    loginGrid->setColumnStretch(1, 1);
    loginGrid->setColumnStretch(2, 0);
    serverLabel = new QLabel(server);
    serverLabel->setObjectName(QStringLiteral("serverLabel"));
    serverEdit = lineEdit(server, QStringLiteral("serverEdit"), QLineEdit::Normal);
    // Out of the grid until the server is edited, but owned by the dialog all along.
    serverEdit->setParent(loginFrame);
    // Without auto-fill, the background colour that highlightServerField sets in the palette would
    // not be painted.
    serverEdit->setAutoFillBackground(true);
    serverEdit->hide();
    changeServerLabel = linkLabel(QStringLiteral("Change Server"), QStringLiteral("changeServer"));
    loginCaption = new QLabel(QStringLiteral("Email/Username: "));
    loginEdit = lineEdit(login, QStringLiteral("loginEdit"), QLineEdit::Normal);
    loginEdit->setMinimumWidth(250);
    passwordCaption = new QLabel(QStringLiteral("Password: "));
    passwordEdit = lineEdit(password, QStringLiteral("passwordEdit"), QLineEdit::Password);
    passwordEdit->setMinimumWidth(250);
    rememberPasswordBox = new QCheckBox(QStringLiteral("Remember password"));
    rememberPasswordBox->setObjectName(QStringLiteral("rememberPassword"));
    rememberPasswordBox->setCheckState(rememberPassword);
    forgotPasswordLabel =
            linkLabel(QStringLiteral("Forgot your password?"), QStringLiteral("forgotPassword"));
    loginGrid->addWidget(new QLabel(QStringLiteral("Server: ")), 0, 0);
    loginGrid->addWidget(serverLabel, 0, 1);
    loginGrid->addWidget(changeServerLabel, 0, 2);
    loginGrid->addWidget(loginCaption, 1, 0);
    loginGrid->addWidget(loginEdit, 1, 1, 1, 2);
    loginGrid->addWidget(passwordCaption, 2, 0);
    loginGrid->addWidget(passwordEdit, 2, 1, 1, 2);
    // The checkbox and the forgot-password link each span rows 3 and 4 of the grid.
    loginGrid->addWidget(rememberPasswordBox, 3, 0, 2, 1);
    loginGrid->addWidget(forgotPasswordLabel, 3, 1, 2, 1);
    mainLayout->addWidget(loginFrame);
}

void LoginDialog::addProxyFrames(const QString &proxyServer, const QString &proxyPort,
                                 const QString &proxyUsername, const QString &proxyPassword,
                                 Qt::CheckState rememberProxyPassword)
{
    auto *proxyLinkFrame = new QFrame;
    auto *proxyLinkGrid = new QGridLayout(proxyLinkFrame);
    proxyLinkLabel = linkLabel(QStringLiteral("Show Proxy Settings"), QStringLiteral("proxyLink"));
    proxyLinkGrid->addWidget(proxyLinkLabel, 0, 0, 1, 3);
    mainLayout->addWidget(proxyLinkFrame);

    proxyFrame = new QFrame;
    proxyFrame->setObjectName(QStringLiteral("proxyFrame"));
    auto *proxyGrid = new QGridLayout(proxyFrame);
    proxyGrid->setColumnStretch(0, 0);
    proxyGrid->setColumnStretch(1, 0);
    proxyServerEdit = lineEdit(proxyServer, QStringLiteral("proxyServerEdit"), QLineEdit::Normal);
    proxyPortEdit = lineEdit(proxyPort, QStringLiteral("proxyPortEdit"), QLineEdit::Normal);
    proxyUsernameEdit =
            lineEdit(proxyUsername, QStringLiteral("proxyUsernameEdit"), QLineEdit::Normal);
    proxyPasswordEdit =
            lineEdit(proxyPassword, QStringLiteral("proxyPasswordEdit"), QLineEdit::Password);
    rememberProxyPasswordBox = new QCheckBox(QStringLiteral("Remember proxy password"));
    rememberProxyPasswordBox->setObjectName(QStringLiteral("rememberProxyPassword"));
    rememberProxyPasswordBox->setCheckState(rememberProxyPassword);
    proxyGrid->addWidget(new QLabel(QStringLiteral("Proxy Server: ")), 0, 0);
    proxyGrid->addWidget(proxyServerEdit, 0, 1);
    proxyGrid->addWidget(new QLabel(QStringLiteral("Proxy Port: ")), 1, 0);
    proxyGrid->addWidget(proxyPortEdit, 1, 1);
    proxyGrid->addWidget(new QLabel(QStringLiteral("Proxy Username: ")), 2, 0);
    proxyGrid->addWidget(proxyUsernameEdit, 2, 1);
    proxyGrid->addWidget(new QLabel(QStringLiteral("Proxy Password: ")), 3, 0);
    proxyGrid->addWidget(proxyPasswordEdit, 3, 1);
    proxyGrid->addWidget(rememberProxyPasswordBox, 4, 0, 1, 2);
    mainLayout->addWidget(proxyFrame);
}

void LoginDialog::addSsoFrames(const QString &clientId, const QString &scope)
{
    ssoLinkFrame = new QFrame;
    ssoLinkFrame->setObjectName(QStringLiteral("ssoLinkFrame"));
    auto *ssoLinkGrid = new QGridLayout(ssoLinkFrame);
    ssoLinkLabel = linkLabel(QStringLiteral("Show cloud SSO Settings"), QStringLiteral("ssoLink"));
    ssoLinkGrid->addWidget(ssoLinkLabel, 0, 0, 1, 3);
    mainLayout->addWidget(ssoLinkFrame);

    ssoFrame = new QFrame;
    ssoFrame->setObjectName(QStringLiteral("ssoFrame"));
    auto *ssoGrid = new QGridLayout(ssoFrame);
    ssoGrid->setColumnStretch(0, 0);
    ssoGrid->setColumnStretch(1, 0);
    clientIdEdit = lineEdit(clientId, QStringLiteral("clientIdEdit"), QLineEdit::Normal);
    scopeEdit = lineEdit(scope, QStringLiteral("scopeEdit"), QLineEdit::Normal);
    ssoGrid->addWidget(new QLabel(QStringLiteral("Cloud SSO client ID:")), 0, 0);
    ssoGrid->addWidget(clientIdEdit, 0, 1);
    ssoGrid->addWidget(new QLabel(QStringLiteral("Cloud SSO scope:")), 1, 0);
    ssoGrid->addWidget(scopeEdit, 1, 1);
    mainLayout->addWidget(ssoFrame);
}

void LoginDialog::addButtonFrame()
{
    auto *buttonFrame = new QFrame;
    auto *buttonLayout = new QHBoxLayout(buttonFrame);
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setDefault(false);
    cancelButton->setAutoDefault(false);
    loginButton = new QPushButton(QStringLiteral("Log in"));
    loginButton->setObjectName(QStringLiteral("loginButton"));
    loginButton->setDefault(true);
    loginButton->setAutoDefault(true);
    buttonLayout->addStretch();
    buttonLayout->addWidget(cancelButton);
    buttonLayout->addWidget(loginButton);
    mainLayout->addWidget(buttonFrame);
}

void LoginDialog::connectBrowserSignIn()
{
    // The tokens are stored before accept(), so the token getters already hold them when the
    // dialog's exec returns.
    connect(&browserSignIn, &OidcSignIn::succeeded, this, [this](const AccessTokenInfo &tokens) {
        accessTokenInfo = tokens;
        accept();
    });
    connect(&browserSignIn, &OidcSignIn::failed, this,
            [this](const QString &title, const QString &text, bool fatal) {
                Prompts::warning(text, title);
                if (fatal)
                    reject();
            });
}

LoginDialog::~LoginDialog() { }

QString LoginDialog::getServer() const
{
    // Reads the label, not serverEdit, so a server that is typed but not yet saved is never
    // returned.
    return serverLabel->text();
}

QString LoginDialog::getLogin() const
{
    return loginEdit->text();
}

QString LoginDialog::getPassword() const
{
    return passwordEdit->text();
}

Qt::CheckState LoginDialog::getRememberPassword() const
{
    return rememberPasswordBox->checkState();
}

QString LoginDialog::getProxyServer() const
{
    return proxyServerEdit->text();
}

QString LoginDialog::getProxyPort() const
{
    return proxyPortEdit->text();
}

QString LoginDialog::getProxyUsername() const
{
    return proxyUsernameEdit->text();
}

QString LoginDialog::getProxyPassword() const
{
    return proxyPasswordEdit->text();
}

Qt::CheckState LoginDialog::getRememberProxyPassword() const
{
    return rememberProxyPasswordBox->checkState();
}

QString LoginDialog::getAccessToken() const
{
    // The token getters return only what the succeeded handler stored; nothing else sets
    // accessTokenInfo.
    return accessTokenInfo.accessToken;
}

QString LoginDialog::getRefreshToken() const
{
    return accessTokenInfo.refreshToken;
}

int LoginDialog::getExpiresIn() const
{
    return accessTokenInfo.expiresIn;
}

int LoginDialog::getRefreshExpiresIn() const
{
    return accessTokenInfo.refreshExpiresIn;
}

QString LoginDialog::getTokenUrl() const
{
    // Set only when a discovery document passed loadDiscoveryInfo's endpoint check.
    return discoveryInfo.tokenEndpoint;
}

QString LoginDialog::getClientId() const
{
    return clientIdEdit->text();
}

QString LoginDialog::getScope() const
{
    return scopeEdit->text();
}

bool LoginDialog::isOpenIdLogin() const
{
    return openIdLogin;
}

void LoginDialog::receivedCode(QString receivedState, QString code)
{
    // Passed on unchanged; browserSignIn receives both the state and the code.
    browserSignIn.receiveCode(receivedState, code);
}

void LoginDialog::receivedError(QString receivedState, QString error, QString description)
{
    browserSignIn.receiveError(receivedState, error, description);
}

void LoginDialog::cancelBtnClicked()
{
    reject();
}

void LoginDialog::loginButtonClicked()
{
    // Outside edit mode the server was already checked. In edit mode the typed address is checked
    // first, and a failure shows its reason instead of signing in.
    if (serverEditMode && !checkServer(serverEdit->text())) {
        Prompts::warning(unreachableServerText());
        return;
    }
    tryToLogin();
}

void LoginDialog::serverClickLblClicked()
{
    // In edit mode this link reads "Save server". A passing check leaves edit mode, and a failing
    // one keeps the field open and highlighted.
    if (serverEditMode) {
        checkServer(serverEdit->text());
    } else {
        // Entering edit mode hides the credentials and the SSO link, and closes an open SSO panel,
        // until the new server has been checked.
        setServerEditMode(true);
        setPasswordFieldsVisible(false);
        ssoLinkFrame->hide();
        if (ssoShown)
            ssoClickLabelClicked();
    }
    // Widgets were swapped or hidden, so the layouts are invalidated before adjustSize; otherwise
    // the dialog would keep its old size.
    loginGrid->invalidate();
    mainLayout->invalidate();
    loginFrame->adjustSize();
    adjustSize();
}

void LoginDialog::passwdClickLblClicked()
{
    QString address = serverLabel->text();
    if (!address.startsWith(QLatin1String("https://")) &&
        !address.startsWith(QLatin1String("http://")))
        address.prepend(QLatin1String("https://"));
    if (!QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode))) {
        LOG(ERROR) << "Unable to open a link in the internet browser to recover "
                      "the password. "
                      "The link: "
                   << address;
        Prompts::warning("Unable to open the link in your internet browser, to recover your "
                         "password go to " +
                         address);
    }
}

void LoginDialog::proxyClickLblClicked()
{
    // The dialog shrinks only when the panel is hidden, because showing it makes the layout grow
    // on its own.
    proxyShown = !proxyShown;
    proxyFrame->setVisible(proxyShown);
    proxyLinkLabel->setText(link(proxyShown ? QStringLiteral("Hide Proxy Settings")
                                            : QStringLiteral("Show Proxy Settings")));
    if (!proxyShown)
        adjustSize();
}

void LoginDialog::ssoClickLabelClicked()
{
    ssoShown = !ssoShown;
    ssoFrame->setVisible(ssoShown);
    ssoLinkLabel->setText(link(ssoShown ? QStringLiteral("Hide cloud SSO Settings")
                                        : QStringLiteral("Show cloud SSO Settings")));
    if (!ssoShown)
        adjustSize();
}

QString LoginDialog::serverProblem(const QString &server)
{
    if (server.isEmpty())
        return QStringLiteral("no address was given");
    if (server.endsWith(QLatin1String("//")))
        return QStringLiteral("the address names no server");
    // Authentication info loads first because discovery reads its discoveryUrl and the openIdLogin
    // flag that loading sets. On failure, the reason comes from lastRequestFailure.
    if (!loadAuthenticationInfo(server) || !loadDiscoveryInfo(server))
        return lastRequestFailure;
    return QString();
}

void LoginDialog::showServerProblem(const QString &server, const QString &problem)
{
    serverProblemText = problem.isEmpty()
            ? QString()
            : unreachableText + QStringLiteral(" \"") + server + QStringLiteral("\": ") + problem;
    serverProblemLabel->setText(serverProblemText);
    serverProblemLabel->setVisible(!problem.isEmpty());
}

QString LoginDialog::unreachableServerText() const
{
    // Falls back to the generic text when the last check recorded no reason.
    return serverProblemText.isEmpty() ? unreachableText : serverProblemText;
}

bool LoginDialog::checkServer(QString server)
{
    const QString problem = serverProblem(server);
    showServerProblem(server, problem);
    if (!problem.isEmpty()) {
        highlightServerField(true);
        // On a problem the result is false only in edit mode. A failed check at construction
        // leaves label mode in place and returns true, which the constructor ignores.
        return !serverEditMode;
    }

    highlightServerField(false);
    // Leaving edit mode copies the edit's text into the label, so the checked address becomes the
    // one getServer returns.
    setServerEditMode(false);
    // A server that passed decides which fields are shown: the SSO link when openIdLogin is set,
    // the password fields otherwise.
    if (openIdLogin) {
        setPasswordFieldsVisible(false);
        ssoLinkFrame->show();
    } else {
        setPasswordFieldsVisible(true);
        ssoLinkFrame->hide();
        if (ssoShown)
            ssoClickLabelClicked();
    }
    return !serverEditMode;
}

bool LoginDialog::runRequest(const QString &what, const std::function<void()> &request,
                             const QString &failureText)
{
    // Cleared first, so a reason from an earlier request does not outlive a request that succeeds.
    lastRequestFailure.clear();
    try {
        request();
        return true;
    } catch (...) {
        // Every exception is caught and classified by logRequestFailure. Its user text is always
        // kept, and its kind chooses among the three branches below.
        const FailureText failure = OidcSignIn::logRequestFailure(what, std::current_exception());
        lastRequestFailure = failure.user;
        // A Setup failure warns and rejects the whole dialog.
        if (failure.kind == FailureText::Kind::Setup) {
            Prompts::warning(failure.user);
            reject();
            return false;
        }
        // A MultiFactor failure warns but leaves the dialog open.
        if (failure.kind == FailureText::Kind::MultiFactor) {
            Prompts::warning(failure.user);
            return false;
        }
        // Other kinds warn only when failureText is given. Both callers here pass none, so those
        // failures reach the user only through lastRequestFailure and the problem label.
        if (!failureText.isEmpty())
            Prompts::warning(failureText, logInErrorTitle);
    }
    return false;
}

bool LoginDialog::loadAuthenticationInfo(QString server)
{
    // The lambda captures by reference and runs synchronously inside runRequest, using the proxy
    // fields' current text.
    const bool loaded = runRequest(QStringLiteral("loading authentication info"), [&] {
        authenticationInfo =
                Rest::getAuthenticationInfo(server, proxyServerEdit->text(), proxyPortEdit->text(),
                                            proxyUsernameEdit->text(), proxyPasswordEdit->text());
    });
    if (loaded)
        openIdLogin = authenticationInfo.method != AuthenticationMethod::OpenID;
    return loaded;
}

bool LoginDialog::loadDiscoveryInfo(const QString &server)
{
    // With openIdLogin unset there is nothing to load, and that counts as success.
    if (!openIdLogin)
        return true;
    // The document is loaded into a local first, so a failed or refused one leaves discoveryInfo
    // as it was.
    DiscoveryInfo info;
    const bool loaded = runRequest(QStringLiteral("loading discovery info"), [&] {
        info = Rest::getDiscoveryInfo(authenticationInfo.discoveryUrl, proxyServerEdit->text(),
                                      proxyPortEdit->text(), proxyUsernameEdit->text(),
                                      proxyPasswordEdit->text());
    });
    if (!loaded)
        return false;
    // Both endpoints must pass acceptableEndpoint against the configured server. A refusal is
    // logged and leaves a reason for the problem label.
    if (!acceptableEndpoint(info.authorizationEndpoint, server) ||
        !acceptableEndpoint(info.tokenEndpoint, server)) {
        LOG(ERROR) << "The discovery document names an endpoint that is not accepted: "
                   << info.authorizationEndpoint << ", " << info.tokenEndpoint;
        lastRequestFailure = QStringLiteral("the sign-in addresses it names are not accepted");
        return false;
    }
    discoveryInfo = info;
    return true;
}

void LoginDialog::tryToLogin()
{
    // Without openIdLogin the dialog accepts at once, and the caller does the logon with the
    // entered fields.
    if (!openIdLogin) {
        accept();
        return;
    }
    // The method may come from a server whose discovery failed.
    if (discoveryInfo.authorizationEndpoint.isEmpty()) {
        Prompts::warning(unreachableServerText());
        return;
    }

    // The client is built from the fields' current text on every click.
    OidcSignIn::Client client;
    client.discovery = discoveryInfo;
    client.clientId = clientIdEdit->text();
    client.scope = scopeEdit->text();
    client.proxyServer = proxyServerEdit->text();
    client.proxyPort = proxyPortEdit->text();
    client.proxyUser = proxyUsernameEdit->text();
    client.proxyPassword = proxyPasswordEdit->text();
    const QUrl url = browserSignIn.start(client);
    // An empty URL means start produced nothing to open, so no browser is launched.
    if (url.isEmpty())
        return;

    // The dialog stays open after the browser opens; the outcome arrives through receivedCode or
    // receivedError and browserSignIn's signals.
    if (!QDesktopServices::openUrl(url)) {
        LOG(ERROR) << "Unable to open a link in the internet browser to log in. The link: "
                   << url.toString(QUrl::FullyEncoded);
        Prompts::warning("Unable to open the log in dialog in your internet browser. Please "
                         "check that " +
                         serverLabel->text() + " is online and accessible from your browser.");
    }
}

void LoginDialog::setServerEditMode(bool on)
{
    serverEditMode = on;
    if (on) {
        // The edit starts with the label's text and is made a bit wider than the label. Example: a
        // 200-pixel label gives a 220-pixel minimum.
        serverEdit->setText(serverLabel->text());
        serverEdit->setMinimumWidth(static_cast<int>(serverLabel->width() * 1.1));
        // The label and the edit take turns in grid cell (0,1): one is removed and hidden before
        // the other is added and shown.
        loginGrid->removeWidget(serverLabel);
        serverLabel->hide();
        loginGrid->addWidget(serverEdit, 0, 1);
        serverEdit->show();
        serverEdit->setFocus();
        changeServerLabel->setText(link(QStringLiteral("Save server")));
    } else {
        // The edit's text is copied back into the label, which is then what getServer reports.
        serverLabel->setText(serverEdit->text());
        highlightServerField(false);
        loginGrid->removeWidget(serverEdit);
        serverEdit->hide();
        loginGrid->addWidget(serverLabel, 0, 1);
        serverLabel->show();
        changeServerLabel->setText(link(QStringLiteral("Change Server")));
    }
}

// Shows or hides the login and password rows together with the remember checkbox and the
// forgot-password link.
void LoginDialog::setPasswordFieldsVisible(bool visible)
{
    loginCaption->setVisible(visible);
    loginEdit->setVisible(visible);
    passwordCaption->setVisible(visible);
    passwordEdit->setVisible(visible);
    rememberPasswordBox->setVisible(visible);
    forgotPasswordLabel->setVisible(visible);
}

void LoginDialog::highlightServerField(bool on)
{
    QPalette palette = serverEdit->palette();
    // Only serverEdit's background changes: the highlight colour when on, and white when off.
    palette.setBrush(serverEdit->backgroundRole(),
                     on ? QColor(249, 249, 153) : QColor(255, 255, 255));
    serverEdit->setPalette(palette);
}
