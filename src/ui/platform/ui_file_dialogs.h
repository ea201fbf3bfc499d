#pragma once

#include "core/seams.h"

// The toolkit's file and folder dialogs, opened without a nested event loop.
class UiFileDialogs : public seams::FileDialogs {
public:
    // `suggestedPath` may be a bare file name: it is proposed in the user's documents folder.
    QCoro::Task<QString> saveFile(const QString& caption, const QString& suggestedPath, const QString& filter) override;
    QCoro::Task<QStringList> openFiles(const QString& caption, const QString& filter, bool multiple) override;
    QCoro::Task<QString> pickFolder(const QString& caption) override;
};
