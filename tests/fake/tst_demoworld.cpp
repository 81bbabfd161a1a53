// The demo world that the README walks a newcomer through, through the real
// client: the metadata form with a field of every type, the encrypted
// document and its key, and folders and documents made by the client, which
// later look-ups answer for.
#include "FakeService.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TransferEntries.h"
#include "Waits.h"

#include "base/StarRating.h"
#include "crypto/WrongDecryptionKeyException.h"
#include "crypto/ZaltCrypt.h"
#include "rest/JSONWriter.h"
#include "rest/Rest.h"
#include "transfer/UploadProcessorThread.h"

#include <QDate>
#include <QFile>
#include <QScopedPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

// Drives the client's Rest session against a fake service loaded with the demo world, checking the
// metadata form, the encrypted document, and the folders and documents the client makes. Before
// each test, init drops the session, resets the fake and signs in again as the demo user, so every
// test starts with a fresh session. Tests mostly query through the session, compare what comes
// back, and then write or read files in the temporary directory. The upload test runs the real
// upload processor thread on the form folder and checks the metadata model it builds. The last
// test stops and restarts the fake to show that ids made in one run never come back in the next.
constexpr int projectId = 901;
constexpr int documentsFolderId = 9101;

// Returns a copy of the first item whose name member equals the given name, or nullopt when none
// does; if names repeat, the earliest item wins, and any T with a comparable name member works.
template<typename T>
std::optional<T> named(const QList<T> &items, const QString &name)
{
    for (const T &item : items) {
        if (item.name == name)
            return item;
    }
    return std::nullopt;
}

} // namespace

class TestDemoWorld : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void formFolderHasEveryFieldType();
    void uploadToTheFormFolderAsksForMetadata();
    void sealedDocumentOpensWithTheReadmeKey();
    void madeFoldersAndDocumentsAreLookedUp();
    void madeNumbersNeverRecurAfterARestart();

private:
    RestFolder documentsFolder();

    FakeService fake;
    // Held by pointer so that init and the restart test can destroy one session and build another
    // in its place.
    std::unique_ptr<Rest> session;
    // Holds every file the tests write, download or decrypt; it must be valid before any test
    // runs.
    QTemporaryDir files;
};

void TestDemoWorld::initTestCase()
{
    QVERIFY(files.isValid());
    fake.useWorld(QStringLiteral(OVT_TEST_SOURCE_DIR "/fake/demo"));
    QVERIFY(fake.start());
}

void TestDemoWorld::init()
{
    // The old session is released before the fake is reset, and the new session is only built
    // afterwards.
    session.reset();
    fake.reset();
    // Signed in as the README says.
    session = std::make_unique<Rest>(fake.baseUrl(), QStringLiteral("ovt-user"),
                                     QStringLiteral("ovt-pass"), QString(), QString(), QString(),
                                     QString());
}

// Yields a default RestFolder when Documents is missing, so callers check the id rather than
// relying on a valid folder.
RestFolder TestDemoWorld::documentsFolder()
{
    const auto folder = named(session->getRootFolders(projectId), QStringLiteral("Documents"));
    return folder ? *folder : RestFolder();
}

void TestDemoWorld::formFolderHasEveryFieldType()
{
    const auto folder = named(session->getRootFolders(projectId), QStringLiteral("Data sheets"));
    QVERIFY(folder);
    QCOMPARE(folder->getNrRepositoryLinks(), 1);
    const QList<RestForm> forms = session->getMetaDataForms(*folder);
    QCOMPARE(forms.size(), 1);
    QSet<QString> types;
    // Each flag is ORed across all fields, so one field of the matching kind is enough to set it.
    bool required = false, limits = false, email = false;
    for (const RestFormField &field : forms.first().getFields()) {
        types << field.getFormFieldType();
        required |= field.isRequired();
        QSet<QString> options;
        for (const RestFormFieldOption &option : field.getOptions()) {
            // An option only counts as set when its value is neither empty nor "false"; an Email
            // option valued "false" therefore does not mark the field as an e-mail field.
            if (!option.getValue().isEmpty() && option.getValue() != QLatin1String("false"))
                options << option.name;
        }
        limits |= field.getFormFieldType() == QLatin1String("NUMBER") &&
                options.contains(QStringLiteral("Min")) && options.contains(QStringLiteral("Max"));
        email |= field.getFormFieldType() == QLatin1String("TEXT") &&
                options.contains(QStringLiteral("Email"));
    }
    const QSet<QString> expected{"TEXT",   "NUMBER", "DATE",     "DATETIME",
                                 "CHOICE", "RATING", "CHECKBOX", "CURRENCY"};
    // Compares the intersection, so the form may carry more types than these without failing the
    // test.
    QCOMPARE(types & expected, expected);
    QVERIFY(required);
    QVERIFY(limits);
    QVERIFY(email);
}

// What the README promises for a drop on the form folder: a column per
// field, a required Title, and the stored values of the document a file
// of the same name revises.
void TestDemoWorld::uploadToTheFormFolderAsksForMetadata()
{
    auto folder = named(session->getRootFolders(projectId), QStringLiteral("Data sheets"));
    QVERIFY(folder);
    const QList<RestDocumentStatus> statuses = session->getDocumentStatuses(projectId);
    QVERIFY(!statuses.isEmpty());
    UploadList items;
    // Pump station.txt is expected to revise an existing document, while new.txt has no match in
    // the folder.
    for (const char *name : {"Pump station.txt", "new.txt"}) {
        QVERIFY(writeFile(files.filePath(QString::fromLatin1(name)), "text\n"));
        items << TransferEntries::dropped(files.filePath(QString::fromLatin1(name)),
                                          statuses.first());
    }
    // The folder pointer points into the optional, which lives until the end of this function and
    // so outlives the thread.
    UploadProcessorThread thread(&*folder, std::make_shared<TransferRemote>(session.get()), items,
                                 statuses);
    QSignalSpy finished(&thread, &QThread::finished);
    thread.start();
    QVERIFY(heard(finished));
    QVERIFY(!thread.isCancelled());
    const MetaDataModel model = thread.getMetaDataModel();
    // Column indices used below: 0 is Title, 1 is Pages, 2 is the issue date, 5 is the star
    // rating, 6 is the checkbox and 8 is Contact e-mail.
    QCOMPARE(model.getColumnCount(), 9);
    const UploadList done = thread.getUploadItems();
    QVERIFY(done.at(0).replacesDocument);
    // A revised document arrives with its stored values; its Title here is the file name without
    // the extension.
    QCOMPARE(done.at(0).getMetaData(0).toString(), QStringLiteral("Pump station"));
    QVERIFY(!done.at(1).replacesDocument);
    // A new file comes with Issued today, Quality three of five stars and
    // Checked unticked, sent so unless changed.
    QVERIFY(qAbs(done.at(1).getMetaData(2).toDate().daysTo(QDate::currentDate())) <= 1);
    const StarRating quality = done.at(1).getMetaData(5).value<StarRating>();
    QCOMPARE(quality.rating, 3);
    QCOMPARE(quality.maxRating, 5);
    QVERIFY(!done.at(1).getMetaData(6).toBool());
    // A copy is made because the JSON writer takes the model through a non-const pointer.
    MetaDataModel sent = model;
    const QString body =
            JSONWriter::uploadMetaDataToJson("new.txt", "new.txt", "", 1, folder->id, &sent,
                                             done.at(1).getMetaDataValues(), 0, false);
    // The rating is sent as Code and Value "3", the checkbox as "false", and the date as its ISO
    // string under field 1653.
    QVERIFY2(body.contains(R"({"Code":"3","ID":1656,"Value":"3"})"), qPrintable(body));
    QVERIFY2(body.contains(R"({"Code":"false","ID":1657,"Value":"false"})"), qPrintable(body));
    QVERIFY2(body.contains(QString(R"({"Code":"%1","ID":1653,)")
                                   .arg(done.at(1).getMetaData(2).toDate().toString(Qt::ISODate))),
             qPrintable(body));
    QString reason;
    QVERIFY(!model.validate(0, done.at(1).getMetaData(0), false, false, &reason));
    QCOMPARE(reason, QStringLiteral("Field 'Title' can not be empty"));
    reason.clear();
    // The value 900 is above the field's Max of 500, so validation fails and names that limit.
    QVERIFY(!model.validate(1, QStringLiteral("900"), false, false, &reason));
    QCOMPARE(reason, QStringLiteral("Field 'Pages' can not have a value higher than 500"));
    QVERIFY(!model.validate(8, QStringLiteral("no address"), false, false, &reason));
    QCOMPARE(reason, QStringLiteral("Field 'Contact e-mail' has to be a valid email address"));
}

void TestDemoWorld::sealedDocumentOpensWithTheReadmeKey()
{
    const RestFolder folder = documentsFolder();
    QVERIFY(folder.id == documentsFolderId);
    const auto sealed =
            named(session->getFolderDocuments(folder), QStringLiteral("Sealed note.txt.zlt"));
    QVERIFY(sealed);
    const QString container = files.filePath(QStringLiteral("Sealed note.txt.zlt"));
    session->downloadDocument(folder.id, sealed->id, container, false);
    // A size equal to the listed one shows the whole container was downloaded.
    QCOMPARE(QFileInfo(container).size(), qint64(sealed->size));

    ZaltCrypt crypt;
    // A wrong key must throw rather than write a file; the right key returns a QFileInfo that the
    // scoped pointer then owns.
    QVERIFY_EXCEPTION_THROWN(crypt.decrypt(container, QStringLiteral("harbour"),
                                           files.filePath(QStringLiteral("wrong.txt"))),
                             WrongDecryptionKeyException);
    QScopedPointer<QFileInfo> plain(crypt.decrypt(container, QStringLiteral("harbour-demo"),
                                                  files.filePath(QStringLiteral("note.txt"))));
    QVERIFY(plain);
    QVERIFY(readFile(plain->absoluteFilePath()).startsWith("Sealed note of the Harbour Bridge"));
}

void TestDemoWorld::madeFoldersAndDocumentsAreLookedUp()
{
    const RestFolder parent = documentsFolder();
    // The folder is made under Documents in the demo project; it must get a positive id to be
    // counted as made.
    const RestFolder made = session->createDirectory(
            JSONWriter::newFolderToJson(QStringLiteral("Made here"), QStringLiteral("DOCUMENTS")),
            projectId, parent.id, true);
    QVERIFY(made.id > 0);
    // The new folder answers by id and in its parent's lists, asked either way.
    QCOMPARE(session->getFolder(made.id).name, QStringLiteral("Made here"));
    QCOMPARE(session->getFolder(made.id).getPath(), QStringLiteral("Documents/Made here"));
    QVERIFY(named(session->getFolders(projectId, parent.id), QStringLiteral("Made here")));
    // Project id 0 must find the folder just as the real project id does.
    QVERIFY(named(session->getFolders(0, parent.id), QStringLiteral("Made here")));

    const QString local = files.filePath(QStringLiteral("made.txt"));
    QVERIFY(writeFile(local, "first words\n"));
    // Revision 1 with no metadata and document id 0 makes a new document; the later call passes
    // revision 2, the same id and true so that it revises this one instead.
    const RestDocument uploaded = session->uploadDocument(made.id, QStringLiteral("made.txt"),
                                                          QStringLiteral("made by hand"), 1, local,
                                                          nullptr, {}, 0, false);
    QVERIFY(uploaded.id > 0);
    QList<RestDocument> listed = session->getFolderDocuments(session->getFolder(made.id));
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().id, uploaded.id);
    QCOMPARE(listed.first().description, QStringLiteral("made by hand"));

    // A new revision keeps the document and downloads the new content.
    QVERIFY(writeFile(local, "second words, longer\n"));
    const RestDocument revised =
            session->uploadDocument(made.id, QStringLiteral("made.txt"), QStringLiteral("revised"),
                                    2, local, nullptr, {}, uploaded.id, true);
    QCOMPARE(revised.id, uploaded.id);
    listed = session->getFolderDocuments(session->getFolder(made.id));
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().description, QStringLiteral("revised"));
    // 21 is the byte length of "second words, longer\n", which shows the listing reports the new
    // content rather than the first.
    QCOMPARE(qint64(listed.first().size), qint64(21));
    const QString back = files.filePath(QStringLiteral("back.txt"));
    session->downloadDocument(made.id, uploaded.id, back, false);
    QCOMPARE(readFile(back), QByteArray("second words, longer\n"));

    // Documents uploaded into the world's own folders join their lists.
    const RestDocument beside = session->uploadDocument(parent.id, QStringLiteral("beside.txt"),
                                                        QString(), 1, local, nullptr, {}, 0, false);
    QVERIFY(named(session->getFolderDocuments(parent), QStringLiteral("beside.txt")));
    QVERIFY(beside.id > 0);
}

// A synch saved against a folder made before a restart names a folder the
// new world lacks: a folder made after it never takes its number.
void TestDemoWorld::madeNumbersNeverRecurAfterARestart()
{
    const QString local = files.filePath(QStringLiteral("kept.txt"));
    QVERIFY(writeFile(local, "kept\n"));
    // Makes a folder under Documents and uploads kept.txt into it, returning the folder id and
    // then the document id.
    const auto make = [&](const QString &name) {
        const RestFolder folder = session->createDirectory(
                JSONWriter::newFolderToJson(name, QStringLiteral("DOCUMENTS")), projectId,
                documentsFolder().id, true);
        const RestDocument document = session->uploadDocument(
                folder.id, QStringLiteral("kept.txt"), QString(), 1, local, nullptr, {}, 0, false);
        return QList<int>{folder.id, document.id};
    };
    const QList<int> before = make(QStringLiteral("enc"));

    // The session goes before the fake stops; init then resets the restarted fake and signs in
    // again.
    session.reset();
    fake.stop();
    QVERIFY(fake.start());
    init();
    const QList<int> after = make(QStringLiteral("enc"));
    // Every id made after the restart must be positive and must differ from both ids made before
    // it.
    for (const int id : after) {
        QVERIFY2(id > 0, qPrintable(QString::number(id)));
        QVERIFY2(!before.contains(id), qPrintable(QString::number(id)));
    }
    // The folder made before is gone with the old world.
    bool known = false;
    // An unknown folder may either throw or answer with a different id; both cases leave known
    // false.
    try {
        known = session->getFolder(before.first()).id == before.first();
    } catch (const std::exception &) { }
    QVERIFY(!known);
}

OVT_TEST_MAIN(TestDemoWorld)
#include "tst_demoworld.moc"
