#pragma once

// What the upload dialog's tests share: the destination's statuses and
// the boxes' answers.
#include "base/Prompts.h"
#include "rest/RestDocumentStatus.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

inline const QList<RestDocumentStatus> statuses{RestDocumentStatus(1, QStringLiteral("Draft"), 0),
                                                RestDocumentStatus(2, QStringLiteral("Final"), 1)};

// Answers every box with its default button and remembers the texts.
class RecordingPrompts : public Prompts::Handler
{
public:
    int ask(Prompts::Icon icon, const QString &title, const QString &text, int,
            int defaultButton) override
    {
        icons << icon;
        boxes << title + ": " + text;
        if (onAsk)
            onAsk();
        return answers.isEmpty() ? defaultButton : answers.takeFirst();
    }
    QList<Prompts::Icon> icons;
    QStringList boxes;
    // Answers to the next boxes, in turn; then each box's default.
    QList<int> answers;
    std::function<void()> onAsk;
};
