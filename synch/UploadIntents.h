#pragma once

#include "base/FolderHandle.h"
#include "synch/UploadIntent.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// The uploads of one folder that were recorded as about to go and are not
// settled yet: neither an upload entry closed them nor a run asked the
// service about them.
class UploadIntents
{
public:
    void open(const UploadIntent &intent) { m_open.insert(intent.fileName, intent); }
    void close(const QString &fileName) { m_open.remove(fileName); }
    std::optional<UploadIntent> find(const QString &fileName) const;
    bool isEmpty() const { return m_open.isEmpty(); }

    // Forgets those whose file is no longer in folder: nothing will be sent
    // under that name that the intent could speak for.
    void forgetGone(const FolderHandle &folder);
    // The journal lines that keep them.
    QByteArray journalText() const;

private:
    QMap<QString, UploadIntent> m_open;
};
