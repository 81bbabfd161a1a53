#include "transfer/DecryptionKeyDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

DecryptionKeyDialog::DecryptionKeyDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DecryptionKeyDialog"));
    resize(423, 151);
    setWindowTitle(QStringLiteral("Dialog"));

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    dialogMessage = new QLabel(this);
    dialogMessage->setObjectName(QStringLiteral("dialogMessage"));
    dialogMessage->setTextFormat(Qt::PlainText);
    dialogMessage->setWordWrap(true);
    wrongKeyMessage =
            new QLabel(QStringLiteral("Wrong decryption key entered. Please try again."), this);
    wrongKeyMessage->setObjectName(QStringLiteral("wrongKeyMessage"));
    keyInput = new QLineEdit(this);
    keyInput->setObjectName(QStringLiteral("keyInput"));
    keyInput->setEchoMode(QLineEdit::Password);
    reuseKeyCheckBox = new QCheckBox(QStringLiteral("Use key for all encrypted files"), this);
    reuseKeyCheckBox->setObjectName(QStringLiteral("reuseKeyCheckBox"));
    showDecryptionKeyChkBox = new QCheckBox(QStringLiteral("Show decryption key"), this);
    showDecryptionKeyChkBox->setObjectName(QStringLiteral("showDecryptionKeyChkBox"));
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    for (QWidget *widget :
         {static_cast<QWidget *>(dialogMessage), static_cast<QWidget *>(wrongKeyMessage),
          static_cast<QWidget *>(keyInput), static_cast<QWidget *>(reuseKeyCheckBox),
          static_cast<QWidget *>(showDecryptionKeyChkBox), static_cast<QWidget *>(buttonBox)})
        verticalLayout->addWidget(widget);

    connect(buttonBox, &QDialogButtonBox::accepted, this,
            &DecryptionKeyDialog::on_buttonBox_accepted);
    connect(buttonBox, &QDialogButtonBox::rejected, this,
            &DecryptionKeyDialog::on_buttonBox_rejected);
    connect(showDecryptionKeyChkBox, &QCheckBox::stateChanged, this,
            &DecryptionKeyDialog::on_showDecryptionKeyChkBoxStateChanged);
    wrongKeyMessage->hide();
    refreshMessage();
}

void DecryptionKeyDialog::prepare(DownloadItem *entry, bool wrongKeyProvided)
{
    item = entry;
    wrongKey = wrongKeyProvided;
    answered = false;
    keyInput->clear();
    // Each question starts afresh: the dialog is reused within a download, and
    // a repeat after a wrong key must not keep the last answer's choices or
    // show the key in clear.
    reuseKeyCheckBox->setChecked(false);
    showDecryptionKeyChkBox->setChecked(false);
    keyInput->setEchoMode(QLineEdit::Password);
    if (isVisible())
        refreshMessage();
    wrongKeyMessage->setVisible(wrongKey);
    refreshMessage();
    // The message wraps around the file's name; a dialog's layout doesn't
    // grow the window for a wrapped label's height, so do it here.
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

int DecryptionKeyDialog::askForKey(DownloadItem *entry, bool modal, bool wrongKeyProvided)
{
    prepare(entry, wrongKeyProvided);
    setModal(modal);
    return exec();
}

void DecryptionKeyDialog::openForKey(DownloadItem *entry, bool wrongKeyProvided)
{
    prepare(entry, wrongKeyProvided);
    open();
}

void DecryptionKeyDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    keyInput->setFocus(Qt::ActiveWindowFocusReason);
}

bool DecryptionKeyDialog::event(QEvent *event)
{
    const bool handled = QDialog::event(event);
    // Whatever took focus while the user was elsewhere (a click on the
    // blocked window behind), typing goes to the key when the question is
    // back in front.
    if (event->type() == QEvent::WindowActivate)
        keyInput->setFocus(Qt::ActiveWindowFocusReason);
    return handled;
}

void DecryptionKeyDialog::refreshMessage()
{
    dialogMessage->setText(
            item ? QStringLiteral("%1 is encrypted. Please enter the decryption key to continue.")
                            .arg(item->name)
                 : QStringLiteral("Some files are encrypted. Please enter the decryption key to "
                                  "continue."));
}

void DecryptionKeyDialog::answer(const QString &key)
{
    if (answered)
        return;
    answered = true;
    emit keyProvided(key, reuseKeyCheckBox->isChecked());
    keyInput->clear();
}

void DecryptionKeyDialog::on_buttonBox_accepted()
{
    // An empty field is no key: it answers as Cancel does.
    const QString key = keyInput->text();
    answer(key.isEmpty() ? QString() : key);
    accept();
}

void DecryptionKeyDialog::on_buttonBox_rejected()
{
    reject();
}

void DecryptionKeyDialog::reject()
{
    // Escape and the close box end here too: the waiting download must hear.
    answer(QString());
    QDialog::reject();
}

void DecryptionKeyDialog::on_showDecryptionKeyChkBoxStateChanged(int state)
{
    keyInput->setEchoMode(state == Qt::Checked ? QLineEdit::Normal : QLineEdit::Password);
}
