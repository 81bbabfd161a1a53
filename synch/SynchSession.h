#pragma once

// The synch's session and its service calls, by job: the unattended sign-in,
// the rules a synch must meet to run, and the calls with their failure table
// (SynchCallFailures.cpp).
#include "synch/SynchRemote.h"
#include "synch/SynchSignIn.h"
#include "synch/SynchValidation.h"
