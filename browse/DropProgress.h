#pragma once

#include <QProgressDialog>

#include <memory>

// The window behind which a drop lists what it transfers: "Fetching remote
// file list", a busy indicator with its Cancel, application-modal so that
// no other drop comes while it is up; shown at once.
std::unique_ptr<QProgressDialog> makeDropProgress();
