#pragma once

#include <string>

// The table of a stock list's rows (routes_stock_lists.cpp), kept by triggers beside the records of
// `collection` ("lens", "contact_lenses", "frames", "products"): each readable record's shop, id
// and trimmed barcode among its columns, indexed by shop and barcode. "" for another collection.
std::string stockListTable(const std::string& collection);
