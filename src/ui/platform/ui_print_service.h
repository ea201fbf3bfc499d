#pragma once

#include "core/seams.h"

#include <memory>

// The toolkit's print dialog. The document paints itself onto the chosen printer (full page, so
// its own margins hold); sharing keeps the default (the system's viewer). The dialog and printer
// come from the module qrd-print (Qt Print Support), loaded on the first print; without it the
// print fails with the reason in an error dialog and in the log ("Printing failed: ").
class UiPrintService : public seams::PrintService {
public:
    UiPrintService();
    ~UiPrintService() override;
    QCoro::Task<bool> print(const seams::PageFormat& format, const QString& jobName,
                            std::function<bool(QPagedPaintDevice*)> paint) override;

private:
    struct Module;
    std::unique_ptr<Module> m_module;
};
