#pragma once

#include <QString>

// A serial for a record saved without one from the backend's counter (offline, or the counter
// did not answer): "OF-" followed by the clock's milliseconds without their first two digits.
// One installation never gives the same one twice, however fast saves follow each other: a
// reading at or below the last one given out takes the next millisecond instead.
QString provisionalOrderSerial();
