#pragma once

#include <QString>

// Base of the service's model objects. Plain value type, copied freely
// between threads.
class RestObject
{
public:
    RestObject() = default;
    RestObject(QString objectType, int id, QString name, int childCount);
    virtual ~RestObject() = default;
    RestObject(const RestObject &) = default;
    RestObject &operator=(const RestObject &) = default;

    // Multi-line debug dump, for the log only.
    virtual QString toString() const;
    // Compact JSON, carried by the drag payload between the trees.
    virtual QString toJson() const;

    QString objectType;
    QString name;
    int id = 0;
    int childCount = 0;

protected:
    // "ObjectType: ..\nId: ..\nName: .." without the closing line feed.
    QString baseText() const;
};
