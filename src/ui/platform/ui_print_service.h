#pragma once

#include "core/seams.h"

// The toolkit's print dialog. The document paints itself onto the chosen printer (full page, so
// its own margins hold); sharing keeps the default (the system's viewer).
class UiPrintService : public seams::PrintService {
public:
    QCoro::Task<bool> print(const seams::PageFormat& format, const QString& jobName,
                            std::function<bool(QPagedPaintDevice*)> paint) override;
};
