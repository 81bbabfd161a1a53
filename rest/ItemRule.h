#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <utility>
#include <vector>

// What the elements of each list must hold, by what their callers do with
// them. An element fails the whole answer where acting on it could lose,
// duplicate or misplace something (so a broken list is never taken for a
// shorter one); a field that only shows or counts takes its default when it
// is of another kind, with one WARNING per field and answer. Every list's
// rule is in ItemRule.cpp, side by side.
struct ItemRule
{
    enum class Kind { Text, Whole, Object, Flag };
    enum class Use {
        Required, // present and of its kind
        Checked,  // absent, null or of its kind: the callers act on it
        Shown,    // only shows or counts: another kind reads as its default
    };
    struct Field
    {
        const char *key;
        Kind kind;
        Use use;
    };

    const char *element;       // how a reason names an element: "item", "revision"
    bool needsId;              // a usable "ID": the callers send requests, name files or
                               // record synchs with it
    bool typed;                // "ObjectType" must be a text: it decides what the element is
    const char *keep;          // only elements of this type are read; the others are left out
    std::vector<Field> fields; // besides "ID"

    // The shown fields of an answer that were of another kind, each named
    // once, with the first element that had it so.
    class Defaulted
    {
    public:
        void note(const char *element, const char *key, int number);
        // One WARNING per field.
        void log() const;

    private:
        struct Note
        {
            const char *element;
            const char *key;
            int number;
        };
        std::vector<Note> m_notes;
    };

    // Why the element (counted from 1) can't be read, or nothing; read tells
    // whether it is one to read. Shown fields of another kind go to defaulted.
    QString fault(const QJsonValue &item, int number, bool *read, Defaulted *defaulted) const;
    // The same as a step of a reader: whether the element is one to read;
    // throws UnreadableAnswerException, the body its answer, for one that
    // can't be read.
    bool check(const QByteArray &body, const QJsonValue &item, int number,
               Defaulted *defaulted) const;

    // The rules of the lists.
    static const ItemRule projects;
    static const ItemRule folders;
    static const ItemRule folderItems; // every element of a folder's listing
    static const ItemRule documents;   // the documents of a listing; other types left out
    static const ItemRule revisions;
    static const ItemRule statuses;
    static const ItemRule mails;
    static const ItemRule links;
    static const ItemRule formLinks; // the links that carry the forms of a folder
    static const ItemRule uploaded;  // the document the metadata post's answer names
    static const ItemRule record;    // the first element of a lookup, the one read
};
