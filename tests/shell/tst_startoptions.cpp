#include "app/StartCommand.h"
#include "app/StartOptions.h"

#include "TestMain.h"

#include <vector>

class TestStartOptions : public QObject
{
    Q_OBJECT

private slots:
    void argumentAfterReadsTheNextElement_data();
    void argumentAfterReadsTheNextElement();
    void parseStartOptionsDecodesUtf8();
    void startCommand_data();
    void startCommand();
    void startCommandRefusesWhatARunDoesNotTake_data();
    void startCommandRefusesWhatARunDoesNotTake();
};

void TestStartOptions::argumentAfterReadsTheNextElement_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");

    QTest::newRow("value") << QStringList{"prog", "-config_path", "/c"} << "-config_path"
                           << "/c";
    QTest::newRow("absent") << QStringList{"prog", "x"} << "-config_path" << QString();
    QTest::newRow("first occurrence counts")
            << QStringList{"prog", "-config_path", "/a", "-config_path", "/b"} << "-config_path"
            << "/a";
    QTest::newRow("next word whatever it is")
            << QStringList{"prog", "-config_path", "-temp_docs_path", "/t"} << "-config_path"
            << "-temp_docs_path";
    QTest::newRow("case-sensitive")
            << QStringList{"prog", "-CONFIG_PATH", "/c"} << "-config_path" << QString();
    QTest::newRow("last argument has no value")
            << QStringList{"prog", "-temp_docs_path"} << "-temp_docs_path" << QString();
    QTest::newRow("value after an earlier option without one")
            << QStringList{"prog", "/x", "-temp_docs_path"} << "-temp_docs_path" << QString();
}

void TestStartOptions::argumentAfterReadsTheNextElement()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, option);
    QFETCH(QString, expected);
    QCOMPARE(argumentAfter(arguments, option), expected);
}

void TestStartOptions::parseStartOptionsDecodesUtf8()
{
    QByteArray prog("prog"), config("-config_path"), configValue("/tmp/c\xc3\xa9"),
            temp("-temp_docs_path");
    char *argv[] = {prog.data(), config.data(), configValue.data(), temp.data()};
    const StartOptions options = parseStartOptions(4, argv);
    QCOMPARE(options.configPath, QString::fromUtf8("/tmp/c\xc3\xa9"));
    QVERIFY(options.hasConfigPath());
    // "-temp_docs_path" is the last word: no value, so the option is ignored.
    QVERIFY(options.tempDocsPath.isEmpty());
    QVERIFY(!options.hasTempDocsPath());
}

void TestStartOptions::startCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("redownload");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("refusedOption");

    const QStringList none;
    QTest::newRow("none") << none << int(StartCommand::Window) << true << none << QString();
    QTest::newRow("all") << QStringList{"all"} << int(StartCommand::AllSynchs) << true << none
                         << QString();
    QTest::newRow("all noredownload") << QStringList{"all", "noredownload"}
                                      << int(StartCommand::AllSynchs) << false << none << QString();
    QTest::newRow("id 3 5") << QStringList{"id", "3", "5"} << int(StartCommand::SynchIds) << true
                            << QStringList{"3", "5"} << QString();
    QTest::newRow("id noredownload 3 5")
            << QStringList{"id", "noredownload", "3", "5"} << int(StartCommand::SynchIds) << false
            << QStringList{"3", "5"} << QString();
    QTest::newRow("id alone") << QStringList{"id"} << int(StartCommand::SynchIds) << true << none
                              << QString();
    // Words that are no number stay as typed, for the run to name them.
    QTest::newRow("id not a number") << QStringList{"id", "abc", "7"} << int(StartCommand::SynchIds)
                                     << true << QStringList{"abc", "7"} << QString();
    QTest::newRow("noredownload only right after the word")
            << QStringList{"id", "3", "noredownload"} << int(StartCommand::SynchIds) << true
            << QStringList{"3", "noredownload"} << QString();
    QTest::newRow("a negative id is no option")
            << QStringList{"id", "-5"} << int(StartCommand::SynchIds) << true << QStringList{"-5"}
            << QString();
    QTest::newRow("upper case is unknown")
            << QStringList{"ALL"} << int(StartCommand::Window) << true << none << QString();
    QTest::newRow("options") << QStringList{"-config_path", "/c"} << int(StartCommand::Window)
                             << true << none << QString();
    QTest::newRow("logging switch")
            << QStringList{"--verbose"} << int(StartCommand::Window) << true << none << QString();
    // A run of saved synchs takes no option but the logging library's.
    QTest::newRow("all, a window's option")
            << QStringList{"all", "-config_path", "/c"} << int(StartCommand::AllSynchs) << true
            << none << "-config_path";
    QTest::newRow("id, the first of two options")
            << QStringList{"id", "3", "-temp_docs_path", "/t", "-config_path", "/c"}
            << int(StartCommand::SynchIds) << true << QStringList{"3", "/t", "/c"}
            << "-temp_docs_path";
    QTest::newRow("all, logging switches")
            << QStringList{"all", "noredownload", "-v", "--default-log-file=/l", "-vmodule=a=1"}
            << int(StartCommand::AllSynchs) << false << none << QString();
    QTest::newRow("id, a logging switch without its value")
            << QStringList{"id", "2", "-vmodule"} << int(StartCommand::SynchIds) << true
            << QStringList{"2"} << "-vmodule";
}

void TestStartOptions::startCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, mode);
    QFETCH(bool, redownload);
    QFETCH(QStringList, ids);
    QFETCH(QString, refusedOption);

    const StartCommand command = StartCommand::parse(arguments);
    QCOMPARE(int(command.mode), mode);
    QCOMPARE(command.redownload, redownload);
    QCOMPARE(command.ids, ids);
    QCOMPARE(command.refusedOption, refusedOption);
    QCOMPARE(command.isSynchRun(), mode != int(StartCommand::Window));
}

void TestStartOptions::startCommandRefusesWhatARunDoesNotTake_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("extraWords");
    QTest::addColumn<bool>("lacksSynchNumber");
    QTest::addColumn<bool>("refused");

    const QStringList none;
    // "all" takes at most "noredownload" right after it.
    QTest::newRow("all") << QStringList{"all"} << none << false << false;
    QTest::newRow("all noredownload")
            << QStringList{"all", "noredownload"} << none << false << false;
    QTest::newRow("all noredownload, one word more")
            << QStringList{"all", "noredownload", "x"} << QStringList{"x"} << false << true;
    QTest::newRow("all, a mistyped word")
            << QStringList{"all", "noredownlaod"} << QStringList{"noredownlaod"} << false << true;
    QTest::newRow("all, two words")
            << QStringList{"all", "a", "b"} << QStringList{"a", "b"} << false << true;
    QTest::newRow("all, an empty word")
            << QStringList{"all", ""} << QStringList{""} << false << true;
    QTest::newRow("all, a negative number")
            << QStringList{"all", "-5"} << QStringList{"-5"} << false << true;
    QTest::newRow("all, an option's value")
            << QStringList{"all", "-config_path", "/c"} << QStringList{"/c"} << false << true;
    // "id" takes at least one word for a synch number.
    QTest::newRow("id alone") << QStringList{"id"} << none << true << true;
    QTest::newRow("id noredownload alone")
            << QStringList{"id", "noredownload"} << none << true << true;
    QTest::newRow("id, a logging switch only") << QStringList{"id", "-v"} << none << true << true;
    QTest::newRow("id, one number") << QStringList{"id", "1"} << none << false << false;
    QTest::newRow("id, a word") << QStringList{"id", "abc"} << none << false << false;
    QTest::newRow("the window") << QStringList{"-config_path", "/c"} << none << false << false;
}

void TestStartOptions::startCommandRefusesWhatARunDoesNotTake()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, extraWords);
    QFETCH(bool, lacksSynchNumber);
    QFETCH(bool, refused);

    const StartCommand command = StartCommand::parse(arguments);
    QCOMPARE(command.extraWords, extraWords);
    QCOMPARE(command.lacksSynchNumber(), lacksSynchNumber);
    QCOMPARE(command.isRefused(), refused);
}

OVT_TEST_MAIN(TestStartOptions)
#include "tst_startoptions.moc"
