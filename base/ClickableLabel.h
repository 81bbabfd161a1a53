#pragma once

#include <QLabel>

// A label that reports clicks, used as a link.
class ClickableLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickableLabel(const QString &text = QString(), QWidget *parent = nullptr,
                            Qt::WindowFlags flags = Qt::WindowFlags());
    ~ClickableLabel() override;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
