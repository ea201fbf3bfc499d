#pragma once

#include <httplib.h>

#include <functional>

// Called by the import's handler once the upload's body has arrived: takes one of the few places
// where workbooks are read. False when none is free; the answer (503, Retry-After) is then given.
bool startImport(httplib::Response& res);

// Test control: the request this thread serves runs `wait` once startImport has given it a place
// (a fault that stands for a long reading).
void holdWhenImporting(std::function<void()> wait);
