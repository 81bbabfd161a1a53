#pragma once

class Rest;

// The session that synchronisations use. Not owned: the main window's
// session, or one built for a run without a window.
Rest *synchSession();

// Makes session the one that synchronisations use; a null pointer leaves the
// previous one in place.
void setSynchSession(Rest *session);

// Forgets session if it is the synch session, so nothing keeps a session that
// its owner is about to delete.
void releaseSynchSession(Rest *session);
