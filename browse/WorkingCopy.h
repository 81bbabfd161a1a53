#pragma once

#include <QString>
#include <QtGlobal>

class RestDocument;
class RestFolder;

// A remote document's working copy, kept at
// <temporary documents folder>/<project id>/<folder id>/<local name>, where the
// local name is the sanitised document name. Its place is worked out once,
// when the value is made; asking about it (its path, whether it exists or
// differs) makes nothing and shows nothing. Only makeFolder() creates folders,
// for the steps that write the copy. A name can never reach outside its
// folder level.
class WorkingCopy
{
public:
    // remoteSize is the document's size as listed, for differs().
    WorkingCopy(int projectId, int folderId, const QString &name, qint64 remoteSize);
    // The copy of a document listed in folder.
    static WorkingCopy of(const RestFolder &folder, const RestDocument &document);
    // The folder level the copies of a remote folder lie in.
    static QString folderOf(int projectId, int folderId);

    int folderId() const { return folderIdValue; }
    // The document's name as the service gives it (the text boxes show).
    const QString &name() const { return nameValue; }
    const QString &folder() const { return folderValue; }
    // Null when the name gives no usable local name.
    const QString &path() const { return pathValue; }

    // Whether something exists at the path.
    bool exists() const;
    // True when the copy exists and its size differs from the remote size.
    bool differs() const;
    // Creates the three folder levels one after the other. On a level that
    // can't be made it shows "Unable to make directory: <level>." and returns
    // false at once. False as well, after making them, when the name gives no
    // usable local name (logged).
    bool makeFolder() const;
    // Deletes the copy if it is there.
    void remove() const;

private:
    int projectId;
    int folderIdValue;
    QString nameValue;
    qint64 remoteSize;
    QString folderValue;
    QString pathValue;
};

namespace Utils {

// True when the file exists and opens for writing (content untouched);
// otherwise tells the user that `name` is still open elsewhere.
bool checkFileWritable(const QString &path, const QString &name);

} // namespace Utils
