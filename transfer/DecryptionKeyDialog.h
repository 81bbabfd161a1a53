#pragma once

#include "transfer/DownloadItem.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

// Asks for the key of an encrypted download. Every way out answers through
// keyProvided(): OK with the typed key, Cancel, Escape and the close box
// with a null key. The key is handed on and never kept, logged or shown
// beyond the field itself.
class DecryptionKeyDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DecryptionKeyDialog(QWidget *parent = nullptr);

    // Prepares the question for item (may be null) and runs it with exec().
    int askForKey(DownloadItem *item, bool modal, bool wrongKeyProvided);
    // The same question without a nested event loop: shown window-modal
    // with open(); the answer arrives as keyProvided().
    void openForKey(DownloadItem *item, bool wrongKeyProvided);

    void reject() override;

signals:
    void keyProvided(const QString &key, bool useForEachFile);

private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void on_showDecryptionKeyChkBoxStateChanged(int state);

private:
    void prepare(DownloadItem *item, bool wrongKeyProvided);
    void refreshMessage();
    void answer(const QString &key);

    QLabel *dialogMessage;
    QLabel *wrongKeyMessage;
    QLineEdit *keyInput;
    QCheckBox *reuseKeyCheckBox;
    QCheckBox *showDecryptionKeyChkBox;
    QDialogButtonBox *buttonBox;
    DownloadItem *item = nullptr;
    bool wrongKey = false;
    bool answered = false;
};
