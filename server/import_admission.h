#pragma once

#include <httplib.h>

// Called by the import's handler once the upload's body has arrived: takes one of the few places
// where workbooks are read. False when none is free; the answer (503, Retry-After) is then given.
bool startImport(httplib::Response& res);
