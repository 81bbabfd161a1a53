#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>

class ClickableLabel;
class QFrame;
class QLabel;
class QVBoxLayout;
class Rest;

// Program version, maker and web site, and a newer version when the version
// file names one.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    AboutDialog(Rest *session, QWidget *parent = nullptr);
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
    // Used while the dialog is built only; guarded all the same.
    QPointer<Rest> session;
};
