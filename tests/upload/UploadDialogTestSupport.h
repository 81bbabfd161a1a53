#pragma once

// What the upload dialog's tests share: the destination's statuses and
// the boxes' answers.
#include "base/Prompts.h"
#include "rest/RestDocumentStatus.h"
#include "rest/RestFolder.h"
#include "rest/SessionHandle.h"
#include "transfer/TransferRemote.h"
#include "transfer/UploadDropRequest.h"

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

inline const QList<RestDocumentStatus> statuses{RestDocumentStatus(1, QStringLiteral("Draft"), 0),
                                                RestDocumentStatus(2, QStringLiteral("Final"), 1)};

// What a drop on destination would open the dialog with, on its own remote.
inline UploadDropRequest dropRequest(const RestFolder &destination, const UploadList &items,
                                     int folders, int files, const QString &destinationText,
                                     const QList<RestDocumentStatus> &documentStatuses,
                                     const SessionHandle &session,
                                     const QList<QFileInfo> &dropped = {})
{
    UploadDropRequest request;
    request.destination = std::make_shared<RestFolder>(destination);
    request.items = items;
    request.folderCount = folders;
    request.fileCount = files;
    request.destinationText = destinationText;
    request.statuses = documentStatuses;
    request.droppedFolders = dropped;
    request.remote = std::make_shared<TransferRemote>(session);
    return request;
}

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
