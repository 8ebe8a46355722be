#pragma once
// A failure that ends the launcher's run, carried to its box: the
// xException the outer guard (or the pre-update's own guard) shows, its
// message rendered from the failure (messages::failureText) and its code
// the kind's: 1 the list cannot be loaded, 2 the patcher's command line is
// too long, 3 a path of the launcher's own cannot be used, 4 the patcher
// was not started (0 for a kind that ends no run).
#include "core/exception.h"
#include "core/failure.h"

// `file` and `line` are the throw site's, which the box shows.
xException launchException(const xFailure& failure, const char* file, int line);
