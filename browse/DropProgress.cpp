/*
 * Builds an application-modal busy dialog of fixed width and shows it at once; the caller owns it
 * through the returned pointer.
 */
#include "browse/DropProgress.h"

std::unique_ptr<QProgressDialog> makeDropProgress()
{
    auto progress = std::make_unique<QProgressDialog>();
    progress->setWindowTitle(QStringLiteral("Fetching remote file list"));
    progress->setWindowModality(Qt::ApplicationModal);
    // A 0..0 range gives a busy indicator with no percentage.
    progress->setRange(0, 0);
    progress->setMinimumWidth(640);
    progress->setMaximumWidth(640);
    progress->setLabelText(QString());
    progress->setMinimumDuration(0);
    progress->show();
    return progress;
}
