#pragma once

#include <QList>

class RestObject;

// One node of the remote tree. Owns its object and its child nodes.
class RemoteTreeItem
{
public:
    RemoteTreeItem(RestObject *object, RemoteTreeItem *parent);
    ~RemoteTreeItem();
    RemoteTreeItem(const RemoteTreeItem &) = delete;
    RemoteTreeItem &operator=(const RemoteTreeItem &) = delete;

    void appendChild(RemoteTreeItem *child);
    void removeChildren();
    RemoteTreeItem *child(int row) const;
    int childCount() const { return children.size(); }
    RestObject *object() const { return item; }
    RemoteTreeItem *parent() const { return parentItem; }
    // Position among the parent's children; 0 for the root, -1 when not found.
    int row() const;

    // What the object is, read once from its type: asked per row when
    // painting and sorting.
    enum class Kind : unsigned char { None, Project, Folder, Document, Other };
    bool isProject() const { return kind == Kind::Project; }
    bool isFolder() const { return kind == Kind::Folder; }
    bool isDocument() const { return kind == Kind::Document; }

    // Working-copy state cached for painting and sorting, and the listing
    // of its folder it was read from (0: none).
    mutable int cachedLocalStatus = -1;
    mutable quint64 cachedListing = 0;

private:
    QList<RemoteTreeItem *> children;
    RestObject *item;
    RemoteTreeItem *parentItem;
    // Children are only appended or all removed, so the position is kept
    // rather than searched (folders can hold thousands of documents).
    int rowInParent = -1;
    Kind kind;
};
