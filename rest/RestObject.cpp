/*
 * Builds the shared text and JSON forms of the model objects; subclasses extend baseText in their
 * own toString.
 */
#include "RestObject.h"

#include "JSONWriter.h"

RestObject::RestObject(QString objectType, int id, QString name, int childCount)
    : objectType(std::move(objectType)), name(std::move(name)), id(id), childCount(childCount)
{ }

QString RestObject::baseText() const
{
    return QStringLiteral("ObjectType: ") + objectType + QStringLiteral("\nId: ") +
            QString::number(id) + QStringLiteral("\nName: ") + name;
}

QString RestObject::toString() const
{
    // Unlike baseText, this adds the child count and the closing line feed.
    return baseText() + QStringLiteral("\nChildcount: ") + QString::number(childCount) +
            QLatin1Char('\n');
}

QString RestObject::toJson() const
{
    // Serialisation is handed to JSONWriter, which receives this object as a RestObject.
    return JSONWriter::restObjectToJson(*this);
}
