/*
 * Runs a download worker the way a dialog would, without any window. It owns the item list, a
 * model over it and the worker thread, and the model and thread both point at that list. The
 * constructor routes the worker's signals to handlers that log each question, answer it from
 * scripted queues and count renames, finished items and progress reports. Tests fill the answer
 * lists or cancel flags before calling run(), then inspect the recorded lists and statusTexts().
 */
#pragma once

#include "Waits.h"
#include "rest/Rest.h"
#include "transfer/DownloadModel.h"
#include "transfer/DownloadThread.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSignalSpy>
#include <QStringList>

#include <memory>

// What a dialog does around the worker: starts it, answers its questions
// from scripts, records what it reports and waits for its end.
class Harness : public QObject
{
public:
    // The model and thread get the address of the member list, which has already been filled. The
    // thread is declared after the model, so it is destroyed first, and both are destroyed before
    // the list.
    Harness(QList<DownloadItem> list, Rest *session) : items(std::move(list))
    {
        model = std::make_unique<DownloadModel>(&items);
        thread = std::make_unique<DownloadThread>(model.get(), &items, session);
        connect(thread.get(), &DownloadThread::documentAlreadyExists, this,
                [this](const QString &path) {
                    questions << "overwrite " + QFileInfo(path).fileName();
                    // An unscripted question cancels the worker, so a run with too few answers
                    // ends instead of waiting for a reply.
                    if (cancelOnQuestion || overwriteAnswers.isEmpty()) {
                        thread->cancel();
                        return;
                    }
                    // Answers are used in order, one per question, and the pair is passed
                    // unchanged.
                    const auto answer = overwriteAnswers.takeFirst();
                    thread->setOverwriteAnswer(answer.first, answer.second);
                });
        // The two key signals share this handler and log their question as "key" or "wrong key"
        // followed by the file name.
        auto keyQuestion = [this](const QString &kind, const QString &fileName) {
            questions << kind + " " + fileName;
            if (cancelOnQuestion || keyAnswers.isEmpty()) {
                thread->cancel();
                return;
            }
            const auto answer = keyAnswers.takeFirst();
            thread->onKeyProvided(answer.first, answer.second);
        };
        connect(thread.get(), &DownloadThread::encryptedFileDetected, this,
                [keyQuestion](int, const QString &name) { keyQuestion("key", name); });
        connect(thread.get(), &DownloadThread::wrongDecryptionKeyDetected, this,
                [keyQuestion](int, const QString &name) { keyQuestion("wrong key", name); });
        connect(thread.get(), &DownloadThread::fileNameChanged, this,
                [this](const QString &from, const QString &to) { renamed << from + " -> " + to; });
        connect(thread.get(), &DownloadThread::uploadItemFinished, this,
                [this] { ++finishedItems; });
        // With cancelOnProgress set, the first progress report cancels the run, and that report is
        // still counted.
        connect(thread.get(), &DownloadThread::progress, this, [this](double, double) {
            ++progressReports;
            if (cancelOnProgress)
                thread->cancel();
        });
    }

    bool run()
    {
        // The spy is created before the start so that a quick finish is not missed.
        QSignalSpy finished(thread.get(), &QThread::finished);
        thread->startDownload();
        if (!heard(finished))
            return false;
        // Status updates queued by the thread are only delivered once events are processed.
        QCoreApplication::processEvents(); // the queued status updates
        return true;
    }

    QStringList statusTexts() const
    {
        QStringList texts;
        for (const ModelItemStatus &s : thread->itemStatuses())
            texts << QString::number(s.status) + " " + s.message;
        return texts;
    }

    QList<DownloadItem> items;
    std::unique_ptr<DownloadModel> model;
    std::unique_ptr<DownloadThread> thread;
    QList<QPair<bool, bool>> overwriteAnswers;
    QList<QPair<QString, bool>> keyAnswers; // a null key is Cancel
    bool cancelOnQuestion = false;
    bool cancelOnProgress = false;
    QStringList questions;
    QStringList renamed;
    int finishedItems = 0;
    int progressReports = 0;
};
