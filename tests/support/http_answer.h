#pragma once

#include "core/json.h"

#include <QByteArray>

// What the backend answered a request sent straight over the network.
struct HttpAnswer {
    int status = 0;
    QByteArray raw;
    Json json; // discarded when the body is no JSON
};
