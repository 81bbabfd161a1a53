#pragma once

#include "MetadataProcessorTestSupport.h"
#include "TransferFixture.h"

#include "rest/RestFolder.h"
#include "rest/RestProject.h"
#include "transfer/MetadataProcessor.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>

// The metadata processor's tests, one executable: main and the set-up are in
// tst_metadataprocessor.cpp with the form model, defaults and stored metadata,
// the tests of each other theme in tst_metadataprocessor_THEME.cpp. The slots
// stand in the order they run.
class TestMetadataProcessor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void createModel_data();
    void createModel();
    void defaults();
    void existingMetadata();
    void existingChoiceByNumber_data();
    void existingChoiceByNumber();
    void ratingDefaults_data();
    void ratingDefaults();
    void existingMetadataOfRemoteName_data();
    void existingMetadataOfRemoteName();
    void storedChoice_data();
    void storedChoice();
    void importAutomatic();
    void rowGoesToTheFirstOfSameNamedEntries_data();
    void rowGoesToTheFirstOfSameNamedEntries();
    void importSkipsProtectedEntriesAndGaps();
    void importEndsWhereTheSheetBreaks_data();
    void importEndsWhereTheSheetBreaks();
    void importKeepsTheLastWholeRow_data();
    void importKeepsTheLastWholeRow();
    void importNamesCellsOfMissingSharedTexts_data();
    void importNamesCellsOfMissingSharedTexts();
    void importTextsOfNumbersAndDates();
    void importLeavesUnfitValuesEmpty();
    void importLinksHeadersByName();
    void importWhichEntriesLoad_data();
    void importWhichEntriesLoad();
    void importChoiceCells_data();
    void importChoiceCells();
    void importRatingPositions_data();
    void importRatingPositions();
    void documentStatusByName_data();
    void documentStatusByName();
    void questionAnswered_data();
    void questionAnswered();
    void cancelAnswersTheQuestion();
    void skipAnswerLeavesTheSheetUnused();
    void detectsSpreadsheets();
    void logLinesStayWhole();

private:
    UploadList items(const QList<Entry> &entries);
    std::unique_ptr<MetadataProcessor> processor(RestObject *destination,
                                                 QList<int> foldersWithForms);
    void prepare(MetadataProcessor &p);
    QList<QByteArray> recordQueries();
    // The repository links of the folder "Meta" (1501), as the processor asks for them.
    void scriptFormsOfMeta(const QByteArray &answer);
    // One form with a rating field "Score" of these options.
    static QByteArray scoreForm(const QByteArray &options);

    // One token session for the run; its local folder holds each test's
    // entries and the metadata log.
    TransferFixture f;
    UploadList list;
    RestFolder meta = folder(1501, "Meta", 2);
    RestProject project;
    const QList<RestDocumentStatus> statuses{{1, "Draft", 1}, {2, "Final", 2}};
};
