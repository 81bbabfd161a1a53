#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class OpenTaskChannel;
class Rest;

// Documents of the remote tree asked to open: each waits for its row to come
// back from the next listing of its folder, is then downloaded into its
// working copy on Qt's global thread pool, and opened with the desktop's
// application.
class WorkingCopyOpens : public QObject
{
    Q_OBJECT

public:
    explicit WorkingCopyOpens(QObject *parent = nullptr);
    ~WorkingCopyOpens() override;

    // A document a folder's listing holds, with its listed size.
    struct Listed
    {
        int documentId = 0;
        double size = 0;
    };

    // Asks for the document to be downloaded into path and opened once its
    // folder's listing comes back; nothing while its download runs.
    void ask(int folderId, int documentId, const QString &path, bool lock);
    // Whether an open of the document is asked for or downloading.
    bool isPending(int documentId) const;
    // Starts the opens of the listed documents asked for in the folder, and
    // drops the folder's others: their documents are no longer listed.
    void startListed(int folderId, const QList<Listed> &listed, std::shared_ptr<Rest> session);
    // Forgets every open asked for or running; results of running downloads
    // are dropped when they arrive.
    void stop();

signals:
    // The document's open was asked for, started, dropped or stopped.
    void changed(int documentId);
    // The document's download ended, before it is opened or its failure shown.
    void finished(int documentId);

private:
    struct Request
    {
        int folderId = 0;
        int documentId = 0;
        QString path;
        bool lock = false;
        double listedSize = 0; // from the listing that starts it
    };

    void start(const Request &request, std::shared_ptr<Rest> session);
    std::shared_ptr<OpenTaskChannel> newChannel();
    void taskFinished(int documentId, const QString &path, bool ok, const QString &userText,
                      const QString &logText);

    // Opens asked for, waiting for their document's row, by document id.
    QHash<int, Request> pending;
    // Documents whose download runs now.
    QSet<int> running;
    std::shared_ptr<OpenTaskChannel> channel;
};
