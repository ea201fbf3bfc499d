#pragma once

#include <cstddef>

// Bodies of JSON requests, and of the spreadsheet upload (a 25 MB file and its form fields).
constexpr std::size_t kMaxJsonBodyBytes = 4u * 1024 * 1024;
constexpr std::size_t kMaxUploadBodyBytes = 26u * 1024 * 1024;
