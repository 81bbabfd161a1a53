#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the modal windows that code under test opens: each time a new
// modal window comes to the top, the next step runs on it (queued, so the
// step never runs inside the driver's own timer call). Message box texts are
// recorded and boxes are accepted by the box steps.
class ModalDriver : public QObject
{
    Q_OBJECT

public:
    using Step = std::function<void(QWidget *)>;

    ModalDriver();
    ~ModalDriver() override;

    ModalDriver &then(Step step);
    ModalDriver &acceptBox(); // records the box's text and accepts it

    QStringList boxTexts;
    QStringList boxTitles;
    int pendingSteps() const { return steps.size(); }

private:
    void tick();

    QList<Step> steps;
    QPointer<QWidget> current;
    QTimer timer;
};
