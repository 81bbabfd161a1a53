/*
 * Qt Test cases for how the program reads its command line: parseStartOptions and argumentAfter
 * for the window's folder options, StartCommand::parse and synchNumber for the "all" and "id"
 * synch runs, and TerminalText's escaping and cutting of words shown on a terminal. Each check is
 * data-driven: a _data slot adds one named row per case under typed columns, and the slot of the
 * same name reads the columns back with QFETCH and compares. The parsed helper turns words into a
 * UTF-8 argv with a program name in front, so parseStartOptions is fed the same way as from main.
 */
#include "app/StartCommand.h"
#include "app/StartOptions.h"
#include "app/TerminalText.h"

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
    void synchNumber_data();
    void synchNumber();
    void windowWords_data();
    void windowWords();
    void terminalTextEscapesWhatDrivesATerminal_data();
    void terminalTextEscapesWhatDrivesATerminal();
    void terminalTextCutsALongWord_data();
    void terminalTextCutsALongWord();

private:
    // Feeds words to parseStartOptions as a real argv would, so the window rows need not build
    // byte arrays themselves.
    static StartOptions parsed(const QStringList &words);
};

// Prepends "prog" as argv[0] and encodes each word as UTF-8; the QByteArrays in bytes own the
// characters, and argv only points into them, so bytes must outlive the parse call.
StartOptions TestStartOptions::parsed(const QStringList &words)
{
    QList<QByteArray> bytes{"prog"};
    for (const QString &word : words)
        bytes << word.toUtf8();
    std::vector<char *> argv;
    // Taken by non-const reference so data() yields the writable char * that argv holds.
    for (QByteArray &word : bytes)
        argv.push_back(word.data());
    // argc counts "prog" too: the words {"-config_path", "/c"} give 3.
    return parseStartOptions(int(argv.size()), argv.data());
}

// argumentAfter is given the whole list, program name included, and returns the word right after
// the first exact match of the option, or a null QString when the option is absent or is the last
// word.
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
    // The word after the option is taken as its value even when it looks like another option.
    QTest::newRow("next word whatever it is")
            << QStringList{"prog", "-config_path", "-temp_docs_path", "/t"} << "-config_path"
            << "-temp_docs_path";
    // Matching is exact, so a differently cased option is not found and the result is null.
    QTest::newRow("case-sensitive")
            << QStringList{"prog", "-CONFIG_PATH", "/c"} << "-config_path" << QString();
    QTest::newRow("last argument has no value")
            << QStringList{"prog", "-temp_docs_path"} << "-temp_docs_path" << QString();
    // The option is the last word here, so nothing follows it and the result is null.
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

// Builds argv by hand with a two-byte UTF-8 sequence in the folder value; the comparison against
// QString::fromUtf8 shows argv is decoded as UTF-8.
void TestStartOptions::parseStartOptionsDecodesUtf8()
{
    QByteArray prog("prog"), config("-config_path"), configValue("/tmp/c\xc3\xa9"),
            temp("-temp_docs_path");
    // Four entries and argc 4.
    char *argv[] = {prog.data(), config.data(), configValue.data(), temp.data()};
    const StartOptions options = parseStartOptions(4, argv);
    QCOMPARE(options.configPath, QString::fromUtf8("/tmp/c\xc3\xa9"));
    QVERIFY(options.hasConfigPath());
    // "-temp_docs_path" is the last word: it has no value, and is refused.
    QVERIFY(!options.hasTempDocsPath());
    QCOMPARE(options.refusedWord, QStringLiteral("-temp_docs_path"));
    QVERIFY(options.refusedForItsValue);
}

// StartCommand::parse gets the words after the program name; mode is stored as an int so the enum
// fits a plain QTest column.
void TestStartOptions::startCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("redownload");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("refusedOption");

    // One empty list serves as both "no arguments" and "no ids".
    const QStringList none;
    // No words at all means the window, and re-download defaults to on.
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
    // "noredownload" is recognised only as the very next word after "id"; later it is just another
    // id word.
    QTest::newRow("noredownload only right after the word")
            << QStringList{"id", "3", "noredownload"} << int(StartCommand::SynchIds) << true
            << QStringList{"3", "noredownload"} << QString();
    // A dash followed by digits counts as a negative id, not as an option.
    QTest::newRow("a negative id is no option")
            << QStringList{"id", "-5"} << int(StartCommand::SynchIds) << true << QStringList{"-5"}
            << QString();
    // Words are matched case by case, so "ALL" is not the synch word and the window mode stays.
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
    // Option values land among the ids ("/t", "/c"), and only the first refused option is
    // recorded.
    QTest::newRow("id, the first of two options")
            << QStringList{"id", "3", "-temp_docs_path", "/t", "-config_path", "/c"}
            << int(StartCommand::SynchIds) << true << QStringList{"3", "/t", "/c"}
            << "-temp_docs_path";
    QTest::newRow("all, logging switches")
            << QStringList{"all", "noredownload", "-v", "--default-log-file=/l", "-vmodule=a=1"}
            << int(StartCommand::AllSynchs) << false << none << QString();
    // A logging switch that needs a value is refused when it comes last, and it is not kept as an
    // id.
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
    // isSynchRun must agree with the mode: true for AllSynchs and SynchIds, false for Window.
    QCOMPARE(command.isSynchRun(), mode != int(StartCommand::Window));
}

// extraWords holds what "all" does not take after its optional "noredownload"; lacksSynchNumber is
// set when "id" gets no word that can stand for a synch; isRefused covers either case.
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
    // The option itself goes to refusedOption, so only its value "/c" shows up as an extra word.
    QTest::newRow("all, an option's value")
            << QStringList{"all", "-config_path", "/c"} << QStringList{"/c"} << false << true;
    // "id" takes at least one word for a synch number.
    QTest::newRow("id alone") << QStringList{"id"} << none << true << true;
    QTest::newRow("id noredownload alone")
            << QStringList{"id", "noredownload"} << none << true << true;
    // A logging switch is not an id, so "id -v" still lacks a synch number.
    QTest::newRow("id, a logging switch only") << QStringList{"id", "-v"} << none << true << true;
    QTest::newRow("id, one number") << QStringList{"id", "1"} << none << false << false;
    // Any word counts for "id" here; a word that is no number is named later by the run instead of
    // making the command lack one.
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

// synchNumber accepts an optional leading minus and ASCII digits only, within int range: "007"
// reads as 7, while blanks, a plus sign, hex or digits from another script are refused.
void TestStartOptions::synchNumber_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("number");
    QTest::addColumn<int>("id");

    QTest::newRow("1") << "1" << true << 1;
    QTest::newRow("leading zero") << "007" << true << 7;
    QTest::newRow("a nine") << "90" << true << 90;
    QTest::newRow("negative") << "-5" << true << -5;
    QTest::newRow("largest int") << "2147483647" << true << 2147483647;
    // One past the largest int does not fit, so it is no number rather than a wrapped value.
    QTest::newRow("past int") << "2147483648" << false << 0;
    QTest::newRow("a blank before") << " 1" << false << 0;
    QTest::newRow("a blank after") << "1 " << false << 0;
    QTest::newRow("a plus sign") << "+1" << false << 0;
    QTest::newRow("a line break after") << "1\n" << false << 0;
    QTest::newRow("a line break before") << "\n1" << false << 0;
    QTest::newRow("a minus sign alone") << "-" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("hexadecimal") << "0x10" << false << 0;
    QTest::newRow("another script's digit") << QString::fromUtf8("\xd9\xa3") << false << 0;
}

void TestStartOptions::synchNumber()
{
    QFETCH(QString, word);
    QFETCH(bool, number);
    QFETCH(int, id);

    // read is checked only when the word is a number; for the other rows its value is not
    // compared.
    int read = 0;
    QCOMPARE(StartCommand::synchNumber(word, &read), number);
    if (number)
        QCOMPARE(read, id);
    // After "id" a word that is no number is named, never run; a dash with
    // no number after it is an option "id" doesn't take.
    const StartCommand command = StartCommand::parse({"id", word});
    QCOMPARE(command.ids, word == "-" ? QStringList() : QStringList{word});
    QCOMPARE(command.refusedOption, word == "-" ? word : QString());
}

// Runs through parsed, so these rows exercise the argv path that main uses.
void TestStartOptions::windowWords_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("configPath");
    QTest::addColumn<QString>("tempDocsPath");
    QTest::addColumn<QString>("refusedWord");
    QTest::addColumn<bool>("forItsValue");

    const QString none;
    QTest::newRow("nothing") << QStringList{} << none << none << none << false;
    QTest::newRow("both folders") << QStringList{"-config_path", "/c", "-temp_docs_path", "/t"}
                                  << "/c"
                                  << "/t" << none << false;
    QTest::newRow("the first of two counts")
            << QStringList{"-config_path", "/a", "-config_path", "/b"} << "/a" << none << none
            << false;
    // The value is taken as it stands, so "-temp_docs_path" becomes the config path and is not
    // read as an option.
    QTest::newRow("the value whatever it is") << QStringList{"-config_path", "-temp_docs_path"}
                                              << "-temp_docs_path" << none << none << false;
    // Logging switches, with or without "=value", pass without being refused.
    QTest::newRow("logging switches")
            << QStringList{"-v", "-config_path", "/c", "--v=2", "--default-log-file=/l"} << "/c"
            << none << none << false;
    QTest::newRow("a mistyped option")
            << QStringList{"-config_pth", "/c"} << none << none << "-config_pth" << false;
    QTest::newRow("--help") << QStringList{"--help"} << none << none << "--help" << false;
    QTest::newRow("a word") << QStringList{"ALL"} << none << none << "ALL" << false;
    QTest::newRow("a word after the options")
            << QStringList{"-config_path", "/c", "extra"} << "/c" << none << "extra" << false;
    // An empty word is still refused; its refusedWord is empty but not null.
    QTest::newRow("an empty word") << QStringList{""} << none << none << "" << false;
    QTest::newRow("no value") << QStringList{"-config_path"} << none << none << "-config_path"
                              << true;
    QTest::newRow("no value after a value") << QStringList{"-config_path", "/c", "-temp_docs_path"}
                                            << "/c" << none << "-temp_docs_path" << true;
    // An empty value counts as no folder given.
    QTest::newRow("an empty value")
            << QStringList{"-temp_docs_path", ""} << none << none << "-temp_docs_path" << true;
    // Refused as an unknown option, not for its value, so its text says "is not known".
    QTest::newRow("a logging switch without its value")
            << QStringList{"-vmodule"} << none << none << "-vmodule" << false;
}

void TestStartOptions::windowWords()
{
    QFETCH(QStringList, words);
    QFETCH(QString, configPath);
    QFETCH(QString, tempDocsPath);
    QFETCH(QString, refusedWord);
    QFETCH(bool, forItsValue);

    const StartOptions options = parsed(words);
    QCOMPARE(options.configPath, configPath);
    QCOMPARE(options.tempDocsPath, tempDocsPath);
    QCOMPARE(options.refusedWord, refusedWord);
    QCOMPARE(options.refusedForItsValue, forItsValue);
    // isNull rather than isEmpty, so the empty-word row, whose refusedWord is "" and not null,
    // still counts as refused.
    const bool refused = !refusedWord.isNull();
    QCOMPARE(options.isRefused(), refused);
    if (!refused)
        return;
    const QString text = options.refusalText();
    // The expected opening is chosen in order: a missing value gives "was given no folder", a word
    // starting with '-' gives "The option ... is not known", and any other word gives "The word
    // ... is not known"; for example "ALL" gives "The word \"ALL\" is not known, no window was
    // opened. ...".
    QVERIFY2(text.startsWith((forItsValue ? "The option \"" + refusedWord + "\" was given no folder"
                                      : refusedWord.startsWith('-')
                                      ? "The option \"" + refusedWord + "\" is not known"
                                      : "The word \"" + refusedWord + "\" is not known") +
                             ", no window was opened. The window takes -config_path FOLDER and "
                             "-temp_docs_path FOLDER, "),
             qPrintable(text));
    // The text must also end with the usage for the "id" run, so it lists every way to start.
    QVERIFY2(text.endsWith("\"id [noredownload] ID...\" run the saved synchs without a window."),
             qPrintable(text));
}

void TestStartOptions::terminalTextEscapesWhatDrivesATerminal_data()
{
    QTest::addColumn<uint>("character");
    QTest::addColumn<QString>("shown");

    QTest::newRow("line break") << 0x0au << "\\n";
    QTest::newRow("escape") << 0x1bu << "\\x1b";
    QTest::newRow("blank") << 0x20u << " ";
    QTest::newRow("tilde") << 0x7eu << "~";
    QTest::newRow("DEL") << 0x7fu << "\\x7f";
    QTest::newRow("first C1") << 0x80u << "\\u0080";
    QTest::newRow("8-bit CSI") << 0x9bu << "\\u009b";
    QTest::newRow("last C1") << 0x9fu << "\\u009f";
    QTest::newRow("no-break space") << 0xa0u << QString(QChar(0xa0));
    QTest::newRow("before the embeddings") << 0x2029u << QString(QChar(0x2029));
    QTest::newRow("left-to-right embedding") << 0x202au << "\\u202a";
    QTest::newRow("right-to-left override") << 0x202eu << "\\u202e";
    QTest::newRow("after the overrides") << 0x202fu << QString(QChar(0x202f));
    QTest::newRow("before the isolates") << 0x2065u << QString(QChar(0x2065));
    QTest::newRow("left-to-right isolate") << 0x2066u << "\\u2066";
    QTest::newRow("pop directional isolate") << 0x2069u << "\\u2069";
    QTest::newRow("after the isolates") << 0x206au << QString(QChar(0x206a));
}

void TestStartOptions::terminalTextEscapesWhatDrivesATerminal()
{
    QFETCH(uint, character);
    QFETCH(QString, shown);

    // Wrapping the character between "a" and "b" shows that escaping leaves the characters around
    // it untouched.
    const QString word = "a" + QString(QChar(character)) + "b";
    QCOMPARE(TerminalText::escaped(word), "a" + shown + "b");
    // quotedWord is the escaped text inside double quotes.
    QCOMPARE(TerminalText::quotedWord(word), "\"a" + shown + "b\"");
}

// Words longer than the cap keep their first cap UTF-16 units and get "..." after the closing
// quote.
void TestStartOptions::terminalTextCutsALongWord_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("shown");

    const int cap = TerminalText::wordShownCharacters;
    // Pins the cap at 200 so the lengths built below match what TerminalText uses.
    QCOMPARE(cap, 200);
    const QString under(cap - 1, 'x');
    const QString at(cap, 'x');
    QTest::newRow("under the cap") << under << "\"" + under + "\"";
    QTest::newRow("at the cap") << at << "\"" + at + "\"";
    QTest::newRow("over the cap") << at + "y"
                                  << "\"" + at + "\"...";
    // A very long word is cut down to the same 200 characters.
    QTest::newRow("far over the cap") << QString(100000, 'z') << "\"" + QString(cap, 'z') + "\"...";
    // Counted before escaping: an escape doesn't push the word over.
    QTest::newRow("at the cap, escaped")
            << QString(cap, QChar(0x9b)) << "\"" + QString("\\u009b").repeated(cap) + "\"";
    // A character outside the basic plane is never cut in half.
    const QString clef = QString::fromUtf8("\xf0\x9d\x84\x9e");
    // The clef is one surrogate pair, two UTF-16 units: 199 x plus the pair make 201 units, the
    // cut at 200 would split it, so the whole pair is dropped and 199 x remain.
    QTest::newRow("a pair across the cut")
            << QString(cap - 1, 'x') + clef << "\"" + QString(cap - 1, 'x') + "\"...";
    // 198 x plus the pair make exactly 200 units, so the pair fits whole, and only the trailing
    // "y" is cut off.
    QTest::newRow("a pair before the cut") << QString(cap - 2, 'x') + clef + "y"
                                           << "\"" + QString(cap - 2, 'x') + clef + "\"...";
}

void TestStartOptions::terminalTextCutsALongWord()
{
    QFETCH(QString, word);
    QFETCH(QString, shown);
    QCOMPARE(TerminalText::quotedWord(word), shown);
}

OVT_TEST_MAIN(TestStartOptions)
#include "tst_startoptions.moc"
