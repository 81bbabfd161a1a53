#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVector>

// The top of a JSON text given as raw UTF-8, read without building the whole
// tree (which in memory is several times the text): where the "Result" and
// the elements of "Items" lie. The text must be JSON as RFC 8259 writes it,
// within what Qt's parser takes (its depth limit, numbers that convert to a
// finite double), and no object may hold a key twice: a text this scan takes
// is one the full parser reads the same way. The characters themselves are
// checked beforehand (isUtf8).
class ListingScan
{
public:
    struct Span
    {
        int begin = 0;
        int end = 0;
    };

    // spans: whether the places of the "Items" elements are kept.
    explicit ListingScan(const QByteArray &bytes, bool spans = true);

    // Whether the bytes are UTF-8 (RFC 3629: no overlong forms, surrogates
    // or code points beyond U+10FFFF), as JSON must be.
    static bool isUtf8(const QByteArray &bytes);

    // One value of a scanned text, parsed on its own; false when it isn't
    // valid (a character that isn't UTF-8).
    static bool valueAt(const QByteArray &bytes, const Span &span, QJsonValue *value);

    // Whether the text is JSON; whether it failed by nesting too deeply or
    // by a key written twice; whether it is an object at the top.
    bool valid = false;
    bool tooDeep = false;
    bool isObject = false;
    // A key written twice in one object: its text, and the "Items" element
    // it is in (counted from 1; 0 outside them).
    bool duplicate = false;
    QString duplicateKey;
    int duplicateItem = 0;
    // The value of "Result", when there is one.
    bool hasResult = false;
    Span result;
    // Whether the object has an "Items" key, and its elements when it is an array.
    bool hasItemsKey = false;
    bool hasItems = false;
    QVector<Span> items;

private:
    // A key of an object still open: where its text starts (after the
    // opening quote), its length in bytes, a hash of its UTF-16 units and
    // whether it is plain ASCII without escapes (then its bytes decide).
    struct Key
    {
        int begin;
        int length;
        uint hash;
        bool plain;
    };

    void skipSpace();
    bool literal(const char *word);
    int digits();
    bool number();
    template<bool IsKey>
    bool string(Key *key);
    bool value(int depth);
    bool sameKeys(const Key &a, const Key &b) const;
    bool keysDistinct(int first);
    bool keyIs(const Key &key, const char *name) const;
    bool tooDeepAt(int depth);
    bool object(int depth, bool top);
    bool array(int depth, QVector<Span> *spans);

    const char *m_data;
    int m_size;
    bool m_spans;
    int m_at = 0;
    // The "Items" element being read (from 1), 0 outside them.
    int m_item = 0;
    // The keys of the objects still open.
    QVector<Key> m_keys;
    // The slots of the set that checks one object's keys, reused.
    QVector<int> m_slots;
};
