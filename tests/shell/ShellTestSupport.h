#pragma once

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <functional>

// Handles each modal widget that opens, once, from inside its own event loop.
class ModalHandler : public QObject
{
public:
    explicit ModalHandler(std::function<void(QWidget *)> handle) : m_handle(std::move(handle))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal == m_last)
                return;
            m_last = modal;
            ++handled;
            m_handle(modal);
        });
        m_timer.start(50);
    }
    int handled = 0;

private:
    std::function<void(QWidget *)> m_handle;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

inline void rejectDialog(QWidget *widget)
{
    if (auto *dialog = qobject_cast<QDialog *>(widget))
        dialog->reject();
}

// Signs in on the sign-in dialog with the fake service's account; the server
// comes from the settings ("logindialog/server").
inline void signInWith(QWidget *dialog)
{
    QVERIFY2(dialog->findChild<QLineEdit *>(QStringLiteral("loginEdit")),
             qPrintable(dialog->metaObject()->className()));
    dialog->findChild<QLineEdit *>(QStringLiteral("loginEdit"))->setText("ovt-user");
    dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText("ovt-pass");
    dialog->findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
}

// Points the settings in folder at the fake service for the sign-in and the
// version file.
inline void useFakeService(const QString &folder, const QString &baseUrl)
{
    QSettings settings(folder + "/TobrinTransfer.conf", QSettings::IniFormat);
    settings.setValue("logindialog/server", baseUrl);
    settings.setValue("update/versionUrl", baseUrl + "software/vezevovoruzu/Zalt/versions.json");
}
