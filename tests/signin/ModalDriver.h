#pragma once

#include "base/Prompts.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the modal windows that code under test opens: each time a new
// modal window comes to the top, the next step runs on it (queued, so the
// step never runs inside the driver's own timer call). Message boxes come
// through the prompts seam, which the driver answers while it lives: a box
// step records the box's text and title and answers OK.
class ModalDriver : public QObject, public Prompts::Handler
{
    Q_OBJECT

public:
    using Step = std::function<void(QWidget *)>;

    ModalDriver();
    ~ModalDriver() override;

    ModalDriver &then(Step step);
    ModalDriver &acceptBox(); // records the box's text and accepts it

    int ask(Prompts::Icon icon, const QString &title, const QString &text, int buttons,
            int defaultButton) override;

    QStringList boxTexts;
    QStringList boxTitles;
    int pendingSteps() const { return steps.size(); }

private:
    void tick();

    struct Planned
    {
        bool box = false;
        Step step;
    };
    QList<Planned> steps;
    QPointer<QWidget> current;
    QTimer timer;
};
