#pragma once

// How every list reads its page: `page` from 1 and `limit`, the rows of a page.
//   page   a whole number; one beyond what can be counted is simply very large (a page past
//          the end, which answers no rows); below 1, missing or unreadable: 1
//   limit  a whole number clamped to 1..kMaxPageLimit; missing or unreadable: every row
#include <httplib.h>

#include "json_util.h"

// The largest page the application asks for (whole-collection reads for the stock reports).
constexpr long long kMaxPageLimit = 1000000;

struct Paging {
    long long page = 1;
    long long limit = 0; // 0: every row (page is then 1)
    // The number of rows before the page; for a page beyond any countable offset, the largest
    // offset there is, so that the page is past the end.
    long long offset() const;
    // {"total","page","limit"} as the lists answer it (the limit of an unpaged list is its total).
    Json info(long long total) const;
};

Paging readPaging(const httplib::Request& req);
