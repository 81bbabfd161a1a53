#pragma once

#include <QByteArray>

class QTreeView;

// The remote tree's columns as the user left them (widths, order, the column
// it sorts by), kept in the settings by column key as the transfer lists keep
// theirs. A state an earlier build kept in Qt's own form, by column number,
// is read as the columns those numbers were.
namespace RemoteTreeHeaderState {

// What the settings keep of the view's header.
QByteArray saved(const QTreeView &view);
// Applies what the settings kept; nothing for an empty or unreadable value.
void restore(QTreeView &view, const QByteArray &stored);

} // namespace RemoteTreeHeaderState
