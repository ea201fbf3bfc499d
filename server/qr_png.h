#pragma once

// QR codes as PNG images in memory. libzint 2.11 writes PNG only to files, so its bitmap is
// encoded here with libpng.
#include <optional>
#include <string>

// The PNG bytes of a QR code holding `data` (with its quiet zone); nullopt and the reason in
// *error when it cannot be made.
std::optional<std::string> qrCodePng(const std::string& data, std::string* error = nullptr);

// Standard Base64 with padding.
std::string base64Encode(const std::string& bytes);
