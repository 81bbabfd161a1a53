#include "ModalDriver.h"

#include <QApplication>
#include <QMessageBox>

ModalDriver::ModalDriver()
{
    connect(&timer, &QTimer::timeout, this, &ModalDriver::tick);
    timer.start(20);
}

ModalDriver::~ModalDriver() = default;

ModalDriver &ModalDriver::then(Step step)
{
    steps << std::move(step);
    return *this;
}

ModalDriver &ModalDriver::acceptBox()
{
    return then([this](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box) {
            boxTexts << QStringLiteral("<not a message box: %1>")
                                .arg(QString::fromLatin1(widget->metaObject()->className()));
            widget->close();
            return;
        }
        boxTexts << box->text();
        boxTitles << box->windowTitle();
        box->accept();
    });
}

void ModalDriver::tick()
{
    QWidget *top = QApplication::activeModalWidget();
    if (top == current)
        return;
    current = top;
    if (!top)
        return;
    Step step;
    if (!steps.isEmpty()) {
        step = steps.takeFirst();
    } else {
        // Nothing planned for this window: note it and close it, so a
        // failing test ends instead of hanging.
        step = [this](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            boxTexts << QStringLiteral("<unexpected %1: %2>")
                                .arg(QString::fromLatin1(widget->metaObject()->className()),
                                     box ? box->text() : QString());
            widget->close();
        };
    }
    QPointer<QWidget> target = top;
    QTimer::singleShot(0, this, [target, step] {
        if (target)
            step(target);
    });
}
