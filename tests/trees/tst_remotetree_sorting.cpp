// Sorting the tree by each column, with ties and changed states, rows
// fetched again while sorted, and the header's state kept by column key.
#include "RemoteTreeTestSupport.h"
#include "TestRemoteTree.h"

#include "browse/KerrelTreeModel.h"
#include "browse/RemoteTreeColumns.h"
#include "browse/RemoteTreeHeaderState.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

namespace {

using Sorts = QList<QPair<int, Qt::SortOrder>>;

} // namespace

// Plans holds two folders, then documents with ties in each column: equal
// names but for case, equal descriptions but for case, a size of 0 like the
// folders', equal upload dates, and one of 3 GiB; Alpha.txt has an unchanged
// working copy, Gamma.dwg a changed one.
QModelIndex TestRemoteTree::expandSortWorld()
{
    const QByteArray folders = projects({folder(815, "Site"), folder(816, "beta")});
    f->service().scriptAnswer("api/rest/Folder", 200, folders, 1, "p=801&parent=811&nritems=true");
    const QByteArray documents =
            projects({document(831, "beta.pdf", "first", 3221225472.0, "2023-01-15T08:30:00Z"),
                      document(832, "Alpha.txt", "First", 24, "2024-05-01T10:00:00Z"),
                      document(833, "Gamma.dwg", "", 0, "2024-05-01T10:00:00Z"),
                      document(834, "ALPHA.txt", "Zed", 1024, "2022-01-01T00:00:00Z")});
    f->service().scriptAnswer("api/rest/Document", 200, documents, 1, "f=811");
    writeCopy(811, "Alpha.txt", QByteArray(24, 'a'));
    writeCopy(811, "Gamma.dwg", "changed");
    build();
    return expandPlans();
}

QStringList TestRemoteTree::proxyNames(const QModelIndex &sourceParent)
{
    const QModelIndex parent = proxy->mapFromSource(sourceParent);
    QStringList names;
    for (int row = 0; row < proxy->rowCount(parent); ++row)
        names << proxy->index(row, 0, parent).data().toString();
    return names;
}

// Sorted from the source order (folders, then documents as listed); rows
// that tie keep the order of the sort before, whichever the direction.
void TestRemoteTree::sortOrder_data()
{
    QTest::addColumn<Sorts>("sorts");
    QTest::addColumn<QStringList>("expected");
    const auto up = Qt::AscendingOrder;
    const auto down = Qt::DescendingOrder;

    QTest::newRow("source") << Sorts{} << QStringList{"Site",      "beta",      "beta.pdf",
                                                      "Alpha.txt", "Gamma.dwg", "ALPHA.txt"};
    QTest::newRow("name up, case ties")
            << Sorts{{0, up}}
            << QStringList{"Alpha.txt", "ALPHA.txt", "beta", "beta.pdf", "Gamma.dwg", "Site"};
    QTest::newRow("name down, ties not reversed")
            << Sorts{{0, down}}
            << QStringList{"Site", "Gamma.dwg", "beta.pdf", "beta", "Alpha.txt", "ALPHA.txt"};
    QTest::newRow("description up, empty first")
            << Sorts{{1, up}}
            << QStringList{"Site", "beta", "Gamma.dwg", "beta.pdf", "Alpha.txt", "ALPHA.txt"};
    QTest::newRow("description down")
            << Sorts{{1, down}}
            << QStringList{"ALPHA.txt", "beta.pdf", "Alpha.txt", "Site", "beta", "Gamma.dwg"};
    QTest::newRow("size up, empty document among folders")
            << Sorts{{2, up}}
            << QStringList{"Site", "beta", "Gamma.dwg", "Alpha.txt", "ALPHA.txt", "beta.pdf"};
    QTest::newRow("size down, 3 GiB first")
            << Sorts{{2, down}}
            << QStringList{"beta.pdf", "ALPHA.txt", "Alpha.txt", "Site", "beta", "Gamma.dwg"};
    QTest::newRow("local up: changed, unchanged, none")
            << Sorts{{3, up}}
            << QStringList{"Gamma.dwg", "Alpha.txt", "Site", "beta", "beta.pdf", "ALPHA.txt"};
    QTest::newRow("local down") << Sorts{{3, down}}
                                << QStringList{"Site",      "beta",      "beta.pdf",
                                               "ALPHA.txt", "Alpha.txt", "Gamma.dwg"};
    QTest::newRow("date up, folders first")
            << Sorts{{4, up}}
            << QStringList{"Site", "beta", "ALPHA.txt", "beta.pdf", "Alpha.txt", "Gamma.dwg"};
    QTest::newRow("date down") << Sorts{{4, down}}
                               << QStringList{"Alpha.txt", "Gamma.dwg", "beta.pdf",
                                              "ALPHA.txt", "Site",      "beta"};
    QTest::newRow("local up after name down")
            << Sorts{{0, down}, {3, up}}
            << QStringList{"Gamma.dwg", "Alpha.txt", "Site", "beta.pdf", "beta", "ALPHA.txt"};
}

void TestRemoteTree::sortOrder()
{
    QFETCH(Sorts, sorts);
    QFETCH(QStringList, expected);
    const QModelIndex plans = expandSortWorld();
    proxy->sort(-1);
    for (const auto &sort : sorts)
        proxy->sort(sort.first, sort.second);
    QCOMPARE(proxyNames(plans), expected);
}

// A sort reads the states of the moment, not those of an earlier sort.
void TestRemoteTree::sortReadsChangedStates()
{
    const QModelIndex plans = expandSortWorld();
    proxy->sort(-1);
    proxy->sort(3, Qt::AscendingOrder);
    QCOMPARE(proxyNames(plans).mid(0, 2), QStringList({"Gamma.dwg", "Alpha.txt"}));
    writeCopy(811, "Gamma.dwg", QByteArray());
    writeCopy(811, "ALPHA.txt", "changed");
    model->invalidateLocalStatus();
    proxy->sort(0, Qt::AscendingOrder);
    proxy->sort(3, Qt::AscendingOrder);
    QCOMPARE(proxyNames(plans).mid(0, 3), QStringList({"ALPHA.txt", "Alpha.txt", "Gamma.dwg"}));
}

// Rows fetched again while sorted take their place by their new values, in
// the same turn of the event loop.
void TestRemoteTree::reexpansionSortsTheNewValues()
{
    const QModelIndex plans = expandSortWorld();
    proxy->sort(-1);
    proxy->sort(2, Qt::AscendingOrder);
    f->service().scriptAnswer(
            "api/rest/Document", 200,
            projects({document(831, "beta.pdf", "first", 1, "2023-01-15T08:30:00Z"),
                      document(832, "Alpha.txt", "First", 4096, "2024-05-01T10:00:00Z"),
                      document(833, "Gamma.dwg", "", 2, "2024-05-01T10:00:00Z"),
                      document(834, "ALPHA.txt", "Zed", 3, "2022-01-01T00:00:00Z")}),
            1, "f=811");
    f->service().scriptAnswer("api/rest/Folder", 200,
                              projects({folder(815, "Site"), folder(816, "beta")}), 1,
                              "p=801&parent=811&nritems=true");
    model->expandSlot(plans);
    QCOMPARE(proxyNames(plans),
             QStringList({"Site", "beta", "beta.pdf", "Gamma.dwg", "ALPHA.txt", "Alpha.txt"}));
}

// The tree's header as the window left it comes back with each column named
// by its key: widths, order and sort. Qt's own state, as earlier builds kept
// it, is read as the columns its numbers were then.
void TestRemoteTree::headerStateKeptByKey_data()
{
    QTest::addColumn<bool>("qtState");
    QTest::newRow("kept by key") << false;
    QTest::newRow("Qt's own state of earlier builds") << true;
}

void TestRemoteTree::headerStateKeptByKey()
{
    QFETCH(bool, qtState);
    using namespace RemoteTreeColumns;
    QStandardItemModel columns(0, ColumnCount);
    QTreeView left;
    left.setModel(&columns);
    left.setSortingEnabled(true);
    QHeaderView *leftHeader = left.header();
    leftHeader->setStretchLastSection(false);
    leftHeader->resizeSection(DescriptionColumn, 211);
    leftHeader->resizeSection(LocalColumn, 37);
    leftHeader->moveSection(leftHeader->visualIndex(SizeColumn), 0);
    left.sortByColumn(UploadedColumn, Qt::DescendingOrder);
    const QByteArray stored =
            qtState ? leftHeader->saveState() : RemoteTreeHeaderState::saved(left);
    if (!qtState) {
        const QJsonObject state = QJsonDocument::fromJson(stored).object();
        QCOMPARE(state.value("widths").toObject().value("description").toInt(), 211);
        QCOMPARE(state.value("order").toArray().first().toString(), QString("size"));
        QCOMPARE(state.value("sort").toObject().value("column").toString(), QString("uploaded"));
    }

    QTreeView view;
    view.setModel(&columns);
    view.setSortingEnabled(true);
    view.header()->setStretchLastSection(false);
    RemoteTreeHeaderState::restore(view, stored);
    const QHeaderView *header = view.header();
    QCOMPARE(header->sectionSize(DescriptionColumn), 211);
    QCOMPARE(header->sectionSize(LocalColumn), 37);
    QCOMPARE(header->logicalIndex(0), int(SizeColumn));
    QCOMPARE(header->logicalIndex(1), int(NameColumn));
    QCOMPARE(header->sortIndicatorSection(), int(UploadedColumn));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Nothing kept, or nothing readable, leaves the header as it is.
    for (const QByteArray &nothing : {QByteArray(), QByteArray("not a state")}) {
        QTreeView fresh;
        fresh.setModel(&columns);
        fresh.header()->setStretchLastSection(false);
        fresh.header()->resizeSection(DescriptionColumn, 177);
        RemoteTreeHeaderState::restore(fresh, nothing);
        QCOMPARE(fresh.header()->sectionSize(DescriptionColumn), 177);
        QCOMPARE(fresh.header()->logicalIndex(0), int(NameColumn));
    }
}
