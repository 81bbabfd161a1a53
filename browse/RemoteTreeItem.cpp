/*
 * Builds the remote tree's nodes: each reads its object's type once into a kind, records its
 * position as it is appended, and frees its children and object when destroyed.
 */
#include "browse/RemoteTreeItem.h"

#include "rest/RestObject.h"

namespace {

RemoteTreeItem::Kind kindOf(const RestObject *object)
{
    if (!object)
        return RemoteTreeItem::Kind::None;
    // Exact, case-sensitive matches; any other type string becomes Other.
    if (object->objectType == QLatin1String("Project"))
        return RemoteTreeItem::Kind::Project;
    if (object->objectType == QLatin1String("Folder"))
        return RemoteTreeItem::Kind::Folder;
    if (object->objectType == QLatin1String("Document"))
        return RemoteTreeItem::Kind::Document;
    return RemoteTreeItem::Kind::Other;
}

} // namespace

RemoteTreeItem::RemoteTreeItem(RestObject *object, RemoteTreeItem *parent)
    : item(object), parentItem(parent), kind(kindOf(object))
{ }

RemoteTreeItem::~RemoteTreeItem()
{
    // Each child frees its own children and object in turn, before this node's object goes.
    removeChildren();
    delete item;
}

void RemoteTreeItem::appendChild(RemoteTreeItem *child)
{
    child->rowInParent = children.size();
    children.append(child);
}

void RemoteTreeItem::removeChildren()
{
    qDeleteAll(children);
    children.clear();
}

RemoteTreeItem *RemoteTreeItem::child(int row) const
{
    if (row < 0 || row >= children.size())
        return nullptr;
    return children.at(row);
}

int RemoteTreeItem::row() const
{
    if (!parentItem)
        return 0;
    // The kept position is checked against the parent's list instead of searched, so a node not at
    // it reports -1.
    if (rowInParent < 0 || rowInParent >= parentItem->children.size() ||
        parentItem->children.at(rowInParent) != this)
        return -1;
    return rowInParent;
}
