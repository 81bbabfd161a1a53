#pragma once

#include "RestDocument.h"
#include "RestFolder.h"
#include "RestObject.h"
#include "RestProject.h"

#include <QString>
#include <QVariant>
#include <QVector>

class MetaDataModel;

// Turns model objects into JSON: the objects a drag carries and the bodies
// of the requests that create or change something, as compact JSON.
// Stateless.
class JSONWriter
{
public:
    // Object JSON of the drag payload
    static QString restObjectToJson(RestObject object);
    static QString restFolderToJson(RestFolder folder);
    static QString restDocumentToJson(RestDocument document);

    // Request bodies
    static QString newFolderToJson(const QString &name, const QString &folderType);
    static QString fullFolderAccessToJson(RestProject project);
    static QString uploadMetaDataToJson(const QString &name, const QString &fileName,
                                        const QString &description, const int &statusId,
                                        int folderId, MetaDataModel *model,
                                        QVector<QVariant> values, const int &documentId,
                                        bool revision);
};
