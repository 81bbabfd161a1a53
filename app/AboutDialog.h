#pragma once

#include "rest/SessionHandle.h"

#include <QDialog>
#include <QPixmap>

class ClickableLabel;
class QFrame;
class QLabel;
class QVBoxLayout;

// Program version, maker and web site, and a newer version when the version
// file names one.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    // The session asks for the version file while the dialog is built.
    AboutDialog(const SessionHandle &session, QWidget *parent = nullptr);
    ~AboutDialog() override;

private slots:
    void linkClicked();
    void updateLinkClicked();

private:
    QVBoxLayout *layout;
    QFrame *frame;
    QVBoxLayout *frameLayout;
    QPixmap logo;
    QLabel *logoLabel;
    QLabel *versionLabel;
    QLabel *copyrightLabel;
    ClickableLabel *webLinkLabel;
};
