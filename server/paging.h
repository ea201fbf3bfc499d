#pragma once

// How every list reads its page: `page` from 1 and `limit`, the rows of a page.
//   page   a whole number; one beyond what can be counted is simply very large (a page past
//          the end, which answers no rows); below 1, missing or unreadable: 1
//   limit  a whole number clamped to 1..kMaxPageLimit; missing or unreadable: kMaxPageLimit
#include <httplib.h>

#include "json_util.h"

// The largest page there is: the largest the application asks for (the customer export's first
// 10,000 rows). Longer reads (the sales export, the order form's stock pickers) go page by page.
constexpr long long kMaxPageLimit = 10000;

struct Paging {
    long long page = 1;
    long long limit = kMaxPageLimit;
    // The number of rows before the page; for a page beyond any countable offset, the largest
    // offset there is, so that the page is past the end.
    long long offset() const;
    // {"total","page","limit"} as the lists answer it.
    Json info(long long total) const;
};

Paging readPaging(const httplib::Request& req);
