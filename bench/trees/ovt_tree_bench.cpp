// Expands one large remote folder in the remote tree and sorts it by each
// column, for bench/trees/run.sh:
//   ovt_tree_bench <server> <project id> <folder id> <temporary documents folder>
// The server needs no sign-in: the session is built in its token form.
#include "base/Globals.h"
#include "bench/common/BenchLogging.h"
#include "browse/KerrelTreeModel.h"
#include "browse/KerrelTreeProxyModel.h"
#include "browse/KerrelTreeView.h"
#include "browse/RemoteTreeItem.h"
#include "rest/Rest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>

namespace {

constexpr int rounds = 9;

// Best of a few rounds, in milliseconds.
double best(const std::function<void()> &work, int times = rounds)
{
    double result = 1e18;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        result = std::min(result, timer.nsecsElapsed() / 1e6);
    }
    return result;
}

// The process's peak resident memory so far (VmHWM), in KiB; 0 where unknown.
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).simplified().split(' ').first().toLong();
    }
    return 0;
}

// The tree's own work on the folder, before the driver lists it itself: an
// expansion, one more that replaces its rows, and a sort by every column. The
// view's sort is put back as it was, so the timed rounds start alike.
void treeWork(QApplication &app, KerrelTreeView &view, const QModelIndex &viewFolder)
{
    const int sortColumn = view.header()->sortIndicatorSection();
    const Qt::SortOrder sortOrder = view.header()->sortIndicatorOrder();
    for (int i = 0; i < 2; ++i) {
        view.collapse(viewFolder);
        view.expand(viewFolder);
        app.processEvents();
        view.viewport()->repaint();
    }
    for (int column = 0; column < 5; ++column) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            view.sortByColumn(column, order);
            view.viewport()->repaint();
        }
    }
    view.sortByColumn(sortColumn, sortOrder);
}

QModelIndex findRow(const QAbstractItemModel &model, int id, const QModelIndex &parent,
                    const KerrelTreeModel &source)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (source.getItem(index)->object()->id == id)
            return index;
    }
    return QModelIndex();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    quietBenchLogging();

    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr,
                     "usage: ovt_tree_bench <server> <project id> <folder id> <temp folder>\n");
        return 2;
    }
    Globals::setTempDocsFolder(args[4]);
    const int projectId = args[2].toInt();
    const int folderId = args[3].toInt();
    try {
        Rest session(args[1], QStringLiteral("bench"), QString(), QString(), QString(), 0,
                     QString(), QString(), QString(), QString());
        QString localPath, remotePath;
        KerrelTreeModel model(&session, &remotePath, &localPath);
        KerrelTreeProxyModel proxy;
        proxy.setSourceModel(&model);
        KerrelTreeView view;
        view.setModel(&proxy);
        view.cacheModels();
        view.resize(1000, 700);
        view.show();
        app.processEvents();

        const QModelIndex project = findRow(model, projectId, QModelIndex(), model);
        model.expandSlot(project);
        const QModelIndex folder = findRow(model, folderId, project, model);
        // A refused session or a changed world lists nothing: say so rather than time it.
        if (!project.isValid() || !folder.isValid()) {
            std::fprintf(stderr, "the service listed no project %d with folder %d\n", projectId,
                         folderId);
            return 1;
        }
        RestFolder listed = *static_cast<RestFolder *>(model.getItem(folder)->object());

        // The peak so far is the tree's own: the rounds below fetch and parse
        // a second copy of the listing while the tree holds its rows.
        const QModelIndex viewFolder = proxy.mapFromSource(folder);
        treeWork(app, view, viewFolder);
        const long treePeak = peakKiB();

        // What one expansion asks of the service, through the same session,
        // and the expansion as the user triggers it (request, rows, sort,
        // paint); taken in turns so both meet the same load.
        double request = 1e18;
        double expand = 1e18;
        for (int i = 0; i < rounds; ++i) {
            request = std::min(request,
                               best(
                                       [&] {
                                           session.getFolders(projectId, folderId);
                                           session.getFolderDocuments(listed);
                                       },
                                       1));
            expand = std::min(expand,
                              best(
                                      [&] {
                                          view.collapse(viewFolder);
                                          view.expand(viewFolder);
                                          app.processEvents();
                                          view.viewport()->repaint();
                                      },
                                      1));
        }
        const int rows = model.rowCount(folder);

        std::printf("folder of %d documents\n", rows);
        std::printf("%-34s %9.1f ms\n", "service request alone", request);
        std::printf("%-34s %9.1f ms  (model and view: %.1f ms)\n", "expand in the tree", expand,
                    expand - request);
        // Working-copy states are read from disk once per row and then cached;
        // this is the sort that reads them all.
        {
            model.invalidateLocalStatus();
            QElapsedTimer timer;
            timer.start();
            view.sortByColumn(3, Qt::AscendingOrder);
            view.viewport()->repaint();
            std::printf("%-34s %9.1f ms  (one sort reading every working copy)\n",
                        "sort by Local, states not cached", timer.nsecsElapsed() / 1e6);
        }
        const char *names[] = {"Name", "Description", "Size", "Local", "Date Uploaded"};
        for (int column = 0; column < 5; ++column) {
            for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                // Each round sorts from the other order, so every round really
                // sorts twice (the first one too, sorted this way beforehand).
                view.sortByColumn(column, order);
                const double sorting = best([&] {
                    view.sortByColumn(column,
                                      order == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                  : Qt::AscendingOrder);
                    view.sortByColumn(column, order);
                    view.viewport()->repaint();
                });
                std::printf("sort by %-13s %-12s %9.1f ms  (two sorts and a paint)\n",
                            names[column], order == Qt::AscendingOrder ? "ascending" : "descending",
                            sorting);
            }
        }
        std::printf("%-34s %9ld KiB  (before the driver's own listing requests)\n",
                    "peak memory of the tree alone", treePeak);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
