#pragma once

#include <QDialog>

class QCheckBox;

// Tells the user a newer version is out, with a link to the download page and a
// box to stop the reminder.
class UpdateAvailableDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UpdateAvailableDialog(QWidget *parent = nullptr);
    ~UpdateAvailableDialog() override;

    bool doNotRemindChecked() const;

private slots:
    void linkClicked();
    void dialogAccepted();

private:
    QCheckBox *doNotRemindBox;
};

namespace Utils {

// Shows the update notice modally and records when it was shown.
void showUpdateAvailable();

} // namespace Utils
