// The shared transfer fixture against the real session: what one side
// holds after a transfer shows up in the other side's snapshot.
#include "TestMain.h"
#include "TransferFixture.h"
#include "rest/Rest.h"

#include <QJsonArray>
#include <QJsonDocument>

class TestTransferFixture : public QObject
{
    Q_OBJECT

private slots:
    void uploadedTreeMatchesTheLocalOne();
    void downloadLandsInTheLocalTree();
    void tokenSessionUsesTheIssuedTokens();
};

void TestTransferFixture::uploadedTreeMatchesTheLocalOne()
{
    TransferFixture f;
    QVERIFY(f.start());
    // Writing A/B/b.bin also makes the folder B. Its bytes include zeros, so the tree must compare
    // raw bytes, not text.
    QVERIFY(f.writeLocal("A/a.txt", "alpha"));
    QVERIFY(f.writeLocal("A/B/b.bin", QByteArray("\0\1\2", 3)));
    QVERIFY(f.session());

    // A goes under the folder whose tree is read back below as remoteTree(301). B goes under A, by
    // the id the service returned for A.
    const RestFolder a = f.session()->createDirectory(R"({"Name":"A"})", 1, 301, false);
    const RestFolder b = f.session()->createDirectory(R"({"Name":"B"})", 1, a.id, false);
    f.session()->uploadDocument(a.id, "a.txt", QString(), 0, f.localPath("A/a.txt"), nullptr, {}, 0,
                                false);
    f.session()->uploadDocument(b.id, "b.bin", QString(), 0, f.localPath("A/B/b.bin"), nullptr, {},
                                0, false);

    // Folders appear as keys ending in '/' with empty contents, and files map to their bytes.
    const QMap<QString, QByteArray> expected{
            {"A/", {}}, {"A/a.txt", "alpha"}, {"A/B/", {}}, {"A/B/b.bin", QByteArray("\0\1\2", 3)}};
    QCOMPARE(f.localTree(), expected);
    QCOMPARE(f.remoteTree(301), f.localTree());
    // The tree under A must match the local tree rooted at A, so keys are relative to the root
    // that was asked for.
    QCOMPARE(f.remoteTree(a.id), f.localTree("A"));
    // The metadata item each upload sent is kept too.
    const QJsonArray documents = f.remoteWorld().value("documents").toArray();
    // There is one document entry per upload, in upload order, so entry 0 is a.txt.
    QCOMPARE(documents.size(), 2);
    QCOMPARE(documents.at(0).toObject().value("metadata").toObject().value("FileName").toString(),
             QStringLiteral("a.txt"));
}

void TestTransferFixture::downloadLandsInTheLocalTree()
{
    TransferFixture f;
    QVERIFY(f.start());
    QVERIFY(f.session());
    // The bytes are put behind id 501 without listing them under 301; the empty remoteTree(301)
    // below depends on that.
    f.setRemoteFile(501, "remote bytes");
    f.session()->downloadDocument(301, 501, f.localPath("doc.txt"), false);
    QCOMPARE(f.localTree(), (QMap<QString, QByteArray>{{"doc.txt", "remote bytes"}}));
    QVERIFY(f.remoteTree(301).isEmpty());
}

void TestTransferFixture::tokenSessionUsesTheIssuedTokens()
{
    TransferFixture f;
    QVERIFY(f.start());
    QVERIFY(f.tokenSession("at-7"));
    f.setRemoteFile(502, "token bytes");
    f.session()->downloadDocument(301, 502, f.localPath("doc.txt"), false);
    QCOMPARE(f.localTree(), (QMap<QString, QByteArray>{{"doc.txt", "token bytes"}}));
    // The fake answers 401 to any other token, so the download proves it.
    QCOMPARE(f.service().requests().last().header("Authorization"), QByteArray("Bearer at-7"));
    f.endSession();
}

OVT_TEST_MAIN(TestTransferFixture)
#include "tst_transferfixture.moc"
