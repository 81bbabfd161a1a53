/*
 * Helpers shared by the remote tree's tests: a prompts handler that answers each box and keeps a
 * record of what it was asked, and builders for the JSON and the bytes the fake service returns. A
 * BoxAnswers object installs itself when it is constructed and removes itself when it is
 * destroyed, so it must live across the code whose boxes a test inspects. The builders fit
 * together: project, folder and document each build one item, projects wraps a list of items in an
 * OK answer, and content gives the bytes a document download returns.
 */
#pragma once

// What the remote tree's test files share: the boxes' answers, the service's
// answers for projects, folders and documents, and a document's content.
#include "base/Prompts.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Answers every box and question of the prompts seam with the given button
// and notes them; nothing modal opens.
class BoxAnswers : public Prompts::Handler
{
public:
    // The constructor installs this handler and the destructor installs nullptr, so the object's
    // lifetime marks the span in which boxes are answered here.
    explicit BoxAnswers(int answer = Prompts::Ok) : answer(answer) { Prompts::install(this); }
    ~BoxAnswers() override { Prompts::install(nullptr); }
    int ask(Prompts::Icon icon, const QString &title, const QString &text, int buttons,
            int) override
    {
        icons << icon;
        titles << title;
        texts << text;
        this->buttons << buttons;
        // The chosen answer is returned only when it is among the offered buttons, and Ok
        // otherwise. For example, with answer A, buttons A|B give A, while buttons B alone give
        // Ok.
        return (buttons & answer) ? answer : int(Prompts::Ok);
    }
    int askWithButtonTexts(Prompts::Icon icon, const QString &title, const QString &text,
                           int buttons, int defaultButton,
                           const Prompts::ButtonTexts &texts) override
    {
        // The custom texts are recorded, then the call goes through ask, so both kinds of box
        // share one record and one answer rule. buttonTexts gets entries only from this path, so
        // its indices need not line up with those of texts.
        buttonTexts << texts;
        return ask(icon, title, text, buttons, defaultButton);
    }
    QList<Prompts::Icon> icons;
    QStringList titles;
    QStringList texts;
    QList<int> buttons;
    QList<Prompts::ButtonTexts> buttonTexts;

private:
    int answer;
};

inline QByteArray projects(const QJsonArray &items)
{
    // Wraps the items in the OK envelope the model reads. An empty array gives a successful answer
    // that lists no projects.
    return QJsonDocument(QJsonObject{{"Result", "OK"}, {"Items", items}}).toJson();
}

inline QJsonObject project(int id, const QString &name, bool free)
{
    // NrChildren is fixed at 3. Free decides whether the model lists the project: the listing
    // tests show free ones left out.
    return {{"ObjectType", "PROJECT"},
            {"ID", id},
            {"Name", name},
            {"NrChildren", 3},
            {"Flags", QJsonObject{{"Free", free}}}};
}

inline QJsonObject document(int id, const QString &name, const QString &description, double size,
                            const QString &uploaded)
{
    // Every document sits in folder 811 at revision 1, and its RevisionID is its ID plus 1000, so
    // 821 gives 1821.
    return {{"ObjectType", "DOCUMENT"},
            {"ID", id},
            {"Name", name},
            {"FolderID", 811},
            {"Description", description},
            {"Uploaded", uploaded},
            {"Size", size},
            {"RevisionNr", 1},
            {"LastRevision", 1},
            {"RevisionID", id + 1000},
            {"StatusID", 1}};
}

inline QJsonObject folder(int id, const QString &name)
{
    // Each folder sits under parent 811 in project 801, with its path under Plans and no
    // subfolders or items.
    return {{"ObjectType", "FOLDER"},  {"ID", id},           {"Name", name},
            {"Path", "Plans/" + name}, {"Type", "drawings"}, {"ParentID", 811},
            {"ProjectID", 801},        {"NrChildren", 0},    {"NrItems", 0}};
}

inline QByteArray content(int documentId)
{
    // The content differs for each ID, so 821 gives "content of Document 821\n" and tests can tell
    // two downloads apart.
    return "content of Document " + QByteArray::number(documentId) + "\n";
}
