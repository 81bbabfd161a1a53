/*
 * Defines the constructor that sets all eighteen permission flags from positional bool arguments.
 * The arguments follow the declaration order of the flags, and the initializer list keeps that
 * order. Because every argument is a plain bool, swapping two of them still compiles, and a call
 * must be checked against the declaration. objectType is left at its default.
 */
#include "RestFolderAccess.h"

RestFolderAccess::RestFolderAccess(bool canViewOwn, bool canView, bool canPrint, bool canDownload,
                                   bool canAdd, bool canAddRevisionOwn, bool canAddRevision,
                                   bool canAnnotate, bool canEditOwn, bool canEdit,
                                   bool canDeleteOwn, bool canDelete, bool canAttachWorkflowOwn,
                                   bool canAttachWorkflow, bool canAddSubfolder,
                                   bool canAttachFormOwn, bool canAttachForm, bool isAdmin)
    : canViewOwn(canViewOwn), canView(canView), canPrint(canPrint), canDownload(canDownload),
      canAdd(canAdd), canAddRevisionOwn(canAddRevisionOwn), canAddRevision(canAddRevision),
      canAnnotate(canAnnotate), canEditOwn(canEditOwn), canEdit(canEdit),
      canDeleteOwn(canDeleteOwn), canDelete(canDelete), canAttachWorkflowOwn(canAttachWorkflowOwn),
      canAttachWorkflow(canAttachWorkflow), canAddSubfolder(canAddSubfolder),
      canAttachFormOwn(canAttachFormOwn), canAttachForm(canAttachForm), isAdmin(isAdmin)
{ }
