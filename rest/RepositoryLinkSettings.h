/*
 * A plain holder of one form link's three flags and its form id, set by the constructor and read
 * through the getters or the public fields alike.
 */
#pragma once

// A form link to be made on a new folder.
class RepositoryLinkSettings
{
public:
    RepositoryLinkSettings() = default;
    // The form id comes first here, though it is stored last.
    RepositoryLinkSettings(int formId, bool edit, bool subfolders, bool setDefault)
        : edit(edit), subfolders(subfolders), setDefault(setDefault), formId(formId)
    { }

    bool getEdit() const { return edit; }
    bool getSubfolders() const { return subfolders; }
    bool getSetDefault() const { return setDefault; }
    int getFormId() const { return formId; }

    bool edit = false;
    bool subfolders = false;
    bool setDefault = false;
    int formId = 0;
};
