/*
 * Holds the signed-in user's rights on one folder as independent flags. Each right is a bool,
 * often paired as an "Own" variant and a general one. Every flag defaults to false, so a
 * default-constructed value grants nothing. The long constructor sets the flags by position.
 */
#pragma once

#include <QString>

// The signed-in user's rights on one folder.
class RestFolderAccess
{
public:
    RestFolderAccess() = default;
    RestFolderAccess(bool canViewOwn, bool canView, bool canPrint, bool canDownload, bool canAdd,
                     bool canAddRevisionOwn, bool canAddRevision, bool canAnnotate, bool canEditOwn,
                     bool canEdit, bool canDeleteOwn, bool canDelete, bool canAttachWorkflowOwn,
                     bool canAttachWorkflow, bool canAddSubfolder, bool canAttachFormOwn,
                     bool canAttachForm, bool isAdmin);

    // Always returns an empty string, whatever the flags hold.
    QString toString() const { return QString(); }

    QString objectType;
    bool canViewOwn = false;
    bool canView = false;
    bool canPrint = false;
    bool canDownload = false;
    bool canAdd = false;
    bool canAddRevisionOwn = false;
    bool canAddRevision = false;
    bool canAnnotate = false;
    bool canEditOwn = false;
    bool canEdit = false;
    bool canDeleteOwn = false;
    bool canDelete = false;
    bool canAttachWorkflowOwn = false;
    bool canAttachWorkflow = false;
    bool canAddSubfolder = false;
    bool canAttachFormOwn = false;
    bool canAttachForm = false;
    // isAdmin is stored beside the rights and is set like them.
    bool isAdmin = false;
};
