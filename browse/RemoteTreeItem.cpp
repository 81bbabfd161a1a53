#include "browse/RemoteTreeItem.h"

#include "rest/RestObject.h"

RemoteTreeItem::RemoteTreeItem(RestObject *object, RemoteTreeItem *parent)
    : item(object), parentItem(parent)
{ }

RemoteTreeItem::~RemoteTreeItem()
{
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
    if (rowInParent < 0 || rowInParent >= parentItem->children.size() ||
        parentItem->children.at(rowInParent) != this)
        return -1;
    return rowInParent;
}

bool RemoteTreeItem::isProject() const
{
    return item && item->objectType == QLatin1String("Project");
}

bool RemoteTreeItem::isFolder() const
{
    return item && item->objectType == QLatin1String("Folder");
}

bool RemoteTreeItem::isDocument() const
{
    return item && item->objectType == QLatin1String("Document");
}
