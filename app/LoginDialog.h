#pragma once

#include "OidcSignIn.h"

#include "rest/AccessTokenInfo.h"
#include "rest/AuthenticationInfo.h"
#include "rest/DiscoveryInfo.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class ClickableLabel;
class QCheckBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The sign-in dialog: server, credentials, proxy and cloud SSO settings. For a
// server that signs in through the browser it runs the authorization-code flow
// with PKCE and a local redirect server; for a password server it accepts at
// once and leaves the logon to the caller.
class LoginDialog : public QDialog
{
    Q_OBJECT

public:
    LoginDialog(QString server, QString login, QString password, Qt::CheckState rememberPassword,
                QString proxyServer, QString proxyPort, QString proxyUsername,
                QString proxyPassword, Qt::CheckState rememberProxyPassword, QString clientId,
                QString scope, QWidget *parent = nullptr);
    ~LoginDialog() override;

    QString getServer() const;
    QString getLogin() const;
    QString getPassword() const;
    Qt::CheckState getRememberPassword() const;
    QString getProxyServer() const;
    QString getProxyPort() const;
    QString getProxyUsername() const;
    QString getProxyPassword() const;
    Qt::CheckState getRememberProxyPassword() const;
    QString getAccessToken() const;
    QString getRefreshToken() const;
    int getExpiresIn() const;
    int getRefreshExpiresIn() const;
    QString getTokenUrl() const;
    QString getClientId() const;
    QString getScope() const;
    bool isOpenIdLogin() const;

private slots:
    void receivedCode(QString state, QString code);
    void receivedError(QString state, QString error, QString description);
    void cancelBtnClicked();
    void loginButtonClicked();
    void serverClickLblClicked();
    void passwdClickLblClicked();
    void proxyClickLblClicked();
    void ssoClickLabelClicked();

private:
    void addLoginFrame(const QString &server, const QString &login, const QString &password,
                       Qt::CheckState rememberPassword);
    void addProxyFrames(const QString &proxyServer, const QString &proxyPort,
                        const QString &proxyUsername, const QString &proxyPassword,
                        Qt::CheckState rememberProxyPassword);
    void addSsoFrames(const QString &clientId, const QString &scope);
    void addButtonFrame();
    void connectBrowserSignIn();
    bool checkServer(QString server);
    // Why the server can't be used; empty when it answered as a server should.
    QString serverProblem(const QString &server);
    // Shows why the address could not be reached under the server field, or
    // hides it for an empty problem.
    void showServerProblem(const QString &server, const QString &problem);
    // The box's text when "Log in" meets a server that failed its check.
    QString unreachableServerText() const;
    bool loadAuthenticationInfo(QString server);
    bool loadDiscoveryInfo(const QString &server);
    void tryToLogin();
    void setServerEditMode(bool on);
    void setPasswordFieldsVisible(bool visible);
    void highlightServerField(bool on);
    // Runs one sign-in request and reports its failure; false when it failed,
    // with its reason in lastRequestFailure.
    bool runRequest(const QString &what, const std::function<void()> &request,
                    const QString &failureText = QString());

    QVBoxLayout *mainLayout;
    QFrame *loginFrame;
    QGridLayout *loginGrid;
    QLabel *serverLabel;
    QLineEdit *serverEdit;
    ClickableLabel *changeServerLabel;
    QLabel *loginCaption;
    QLineEdit *loginEdit;
    QLabel *passwordCaption;
    QLineEdit *passwordEdit;
    QCheckBox *rememberPasswordBox;
    ClickableLabel *forgotPasswordLabel;
    ClickableLabel *proxyLinkLabel;
    QFrame *proxyFrame;
    QLineEdit *proxyServerEdit;
    QLineEdit *proxyPortEdit;
    QLineEdit *proxyUsernameEdit;
    QLineEdit *proxyPasswordEdit;
    QCheckBox *rememberProxyPasswordBox;
    QFrame *ssoLinkFrame;
    ClickableLabel *ssoLinkLabel;
    QFrame *ssoFrame;
    QLineEdit *clientIdEdit;
    QLineEdit *scopeEdit;
    QLabel *serverProblemLabel;
    QPushButton *cancelButton;
    QPushButton *loginButton;

    bool proxyShown = false;
    bool ssoShown = false;
    bool serverEditMode = false;
    QString lastRequestFailure;
    // The last check's failure, whole, as the dialog shows it.
    QString serverProblemText;
    AuthenticationInfo authenticationInfo;
    DiscoveryInfo discoveryInfo;
    AccessTokenInfo accessTokenInfo;
    // The browser sign-in's verifier, state, nonce, redirect server and code
    // exchange.
    OidcSignIn browserSignIn;
    bool openIdLogin = false;
};
