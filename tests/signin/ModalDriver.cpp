/*
 * Answers the modal windows opened by code under test from one ordered list of planned steps. A 20
 * ms timer polls for the active modal widget, and each time a different one comes to the top, tick
 * takes the next step and queues it on that widget. Message boxes skip the timer: the constructor
 * installs the driver as the Prompts handler, so ask consumes box steps directly. A window or box
 * that does not match the next step is recorded in boxTexts and closed or answered Ok, so the test
 * moves on. The destructor removes the handler.
 */
#include "ModalDriver.h"

#include <QApplication>

ModalDriver::ModalDriver()
{
    connect(&timer, &QTimer::timeout, this, &ModalDriver::tick);
    timer.start(20);
    Prompts::install(this);
}

ModalDriver::~ModalDriver()
{
    Prompts::install(nullptr);
}

ModalDriver &ModalDriver::then(Step step)
{
    steps << Planned{false, std::move(step)};
    return *this;
}

ModalDriver &ModalDriver::acceptBox()
{
    steps << Planned{true, {}};
    return *this;
}

int ModalDriver::ask(Prompts::Icon, const QString &title, const QString &text, int, int)
{
    // A box that arrives when the next step is a widget step, or when no steps are left, is noted
    // and answered without using up a step.
    if (steps.isEmpty() || !steps.first().box) {
        boxTexts << QStringLiteral("<unexpected QMessageBox: %1>").arg(text);
        return Prompts::Ok;
    }
    steps.removeFirst();
    boxTexts << text;
    boxTitles << title;
    // As if the box had been on top: the window under it counts as new again.
    current = nullptr;
    return Prompts::Ok;
}

void ModalDriver::tick()
{
    QWidget *top = QApplication::activeModalWidget();
    // Same widget as the last poll: its step has already been queued, so each window gets one step
    // per time it comes to the top.
    if (top == current)
        return;
    current = top;
    if (!top)
        return;
    Step step;
    // A box was planned but a real modal widget appeared. The box step is used up, and the widget
    // is recorded and closed.
    if (!steps.isEmpty() && steps.first().box) {
        step = [this](QWidget *widget) {
            boxTexts << QStringLiteral("<not a message box: %1>")
                                .arg(QString::fromLatin1(widget->metaObject()->className()));
            widget->close();
        };
        steps.removeFirst();
    } else if (!steps.isEmpty()) {
        step = steps.takeFirst().step;
    } else {
        // Nothing planned for this window: note it and close it, so a
        // failing test ends instead of hanging.
        step = [this](QWidget *widget) {
            boxTexts << QStringLiteral("<unexpected %1: >")
                                .arg(QString::fromLatin1(widget->metaObject()->className()));
            widget->close();
        };
    }
    // The queued step is skipped if the window is destroyed before the event loop runs it.
    QPointer<QWidget> target = top;
    QTimer::singleShot(0, this, [target, step] {
        if (target)
            step(target);
    });
}
