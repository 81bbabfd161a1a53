#include "ClickableLabel.h"

ClickableLabel::ClickableLabel(const QString &text, QWidget *parent, Qt::WindowFlags flags)
    : QLabel(text, parent, flags)
{ }

ClickableLabel::~ClickableLabel() = default;

void ClickableLabel::mouseReleaseEvent(QMouseEvent *)
{
    // Any button counts; the label does nothing else with the release.
    emit clicked();
}
