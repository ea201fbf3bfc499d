#include "platform/excel_exporter.h"

#include "core/log.h"
#include "core/seams.h"
#include "platform/lazy_library.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// libxlsxwriter is opened on the first export, not at start-up.
struct XlsxWriter {
    decltype(&workbook_new_opt) newWorkbook = nullptr;
    decltype(&workbook_add_worksheet) addWorksheet = nullptr;
    decltype(&workbook_close) close = nullptr;
    decltype(&worksheet_write_string) writeString = nullptr;
    decltype(&worksheet_write_number) writeNumber = nullptr;
    decltype(&worksheet_write_boolean) writeBoolean = nullptr;
    decltype(&lxw_strerror) errorText = nullptr;
};

const XlsxWriter* xlsxWriter(QString* error) {
    static LazyLibrary<XlsxWriter> library(QRD_XLSXWRITER_SONAME, [](LazySymbols& lib, XlsxWriter& api) {
        return lib.bind(api.newWorkbook, "workbook_new_opt") && lib.bind(api.addWorksheet, "workbook_add_worksheet") &&
               lib.bind(api.close, "workbook_close") && lib.bind(api.writeString, "worksheet_write_string") &&
               lib.bind(api.writeNumber, "worksheet_write_number") &&
               lib.bind(api.writeBoolean, "worksheet_write_boolean") && lib.bind(api.errorText, "lxw_strerror");
    });
    return library.get(error);
}

// Dates beyond what QDateTime and Excel users can make sense of are written as plain JSON.
constexpr qint64 kMaxEpochSeconds = 8'640'000'000'000LL;

QString writeError(const XlsxWriter& api, const char* what, lxw_error code) {
    return QStringLiteral("Could not write the spreadsheet (%1): %2")
        .arg(QLatin1String(what), QString::fromUtf8(api.errorText(code)));
}

// Makes the finished temporary file durable before it takes the target's name, so that a crash
// leaves either the old file or the whole new one.
bool syncToDisk(const QString& path) {
#ifdef Q_OS_UNIX
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    return ::fsync(f.handle()) == 0;
#else
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    return f.flush();
#endif
}

} // namespace

QStringList ExcelExporter::columnNames(const std::vector<Json>& rows) {
    QStringList names;
    std::unordered_map<std::string, int> seen;
    for (const Json& row : rows) {
        if (!row.is_object()) continue;
        for (const auto& item : row.items()) {
            if (seen.emplace(item.key(), int(names.size())).second)
                names << QString::fromStdString(item.key());
        }
    }
    return names;
}

Json ExcelExporter::numberCell(const Json& value) {
    if (!value.is_string()) return value;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (!decimal.match(text).hasMatch()) return value;
    bool ok = false;
    if (const qlonglong whole = text.toLongLong(&ok); ok) return Json(static_cast<qint64>(whole));
    const double real = text.toDouble(&ok);
    return ok && std::isfinite(real) ? Json(real) : value;
}

QString ExcelExporter::cellText(const Json& value) {
    if (value.is_object()) {
        const auto it = value.find("_seconds");
        const bool inRange =
            it != value.end() && it->is_number_integer() &&
            (it->is_number_unsigned() ? it->get<std::uint64_t>() <= std::uint64_t(kMaxEpochSeconds)
                                      : std::llabs(it->get<qint64>()) <= kMaxEpochSeconds);
        if (inRange) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(it->get<qint64>() * 1000, Qt::LocalTime);
            return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        }
    }
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return json::dump(value);
}

ExcelExportResult ExcelExporter::writeWorkbook(const std::vector<Json>& rows, const QString& path) {
    ExcelExportResult result;
    if (rows.empty()) {
        result.error = kEmptyTableError;
        return result;
    }

    const QFileInfo target(path);
    // libxlsxwriter writes only to a path: it writes a sibling temporary file, which takes the
    // target's name only when the workbook is complete, so a failure never spoils an old export.
    QTemporaryFile temp(
        target.absoluteDir().filePath(QLatin1Char('.') + target.fileName() + QStringLiteral(".XXXXXX.part")));
    if (!temp.open()) {
        result.error =
            QStringLiteral("Could not write to %1: %2").arg(target.absolutePath(), temp.errorString());
        return result;
    }
    const QString tempPath = temp.fileName();
    temp.close();

    const QByteArray nativeTemp = QFile::encodeName(tempPath);
    lxw_workbook_options options{};
    // Rows go out one after the other, so each is flushed as soon as the next begins: a million
    // sales are not held a second time inside the writer.
    options.constant_memory = LXW_TRUE;
    QString why;
    const XlsxWriter* api = xlsxWriter(&why);
    if (!api) {
        // The library cannot be opened (missing, or of another version): the user is told which.
        result.error = QStringLiteral("Could not start the spreadsheet: ") + why;
        logLine(lcExport, result.error);
        return result;
    }
    lxw_workbook* workbook = api->newWorkbook(nativeTemp.constData(), &options);
    if (!workbook) {
        result.error = QStringLiteral("Could not start the spreadsheet");
        return result;
    }
    lxw_worksheet* sheet = api->addWorksheet(workbook, "Sheet1");

    const QStringList names = columnNames(rows);
    std::vector<std::string> keys;
    keys.reserve(names.size());
    lxw_error err = LXW_NO_ERROR;
    for (int col = 0; col < names.size() && err == LXW_NO_ERROR; ++col) {
        keys.push_back(names[col].toStdString());
        if (!keys.back().empty())
            err = api->writeString(sheet, 0, lxw_col_t(col), keys.back().c_str(), nullptr);
    }

    lxw_row_t rowNum = 1;
    for (const Json& row : rows) {
        if (err != LXW_NO_ERROR) break;
        if (row.is_object()) {
            for (std::size_t col = 0; col < keys.size() && err == LXW_NO_ERROR; ++col) {
                const auto it = row.find(keys[col]);
                if (it == row.end() || it->is_null()) continue; // an empty text: no cell at all
                const Json& v = *it;
                if (v.is_boolean()) {
                    err = api->writeBoolean(sheet, rowNum, lxw_col_t(col), v.get<bool>() ? 1 : 0,
                                                  nullptr);
                } else if (v.is_number()) {
                    err = api->writeNumber(sheet, rowNum, lxw_col_t(col), v.get<double>(), nullptr);
                } else if (v.is_string()) {
                    // Always a text cell, never a formula: a name that starts with "=" stays text.
                    const std::string& s = v.get_ref<const std::string&>();
                    if (!s.empty())
                        err = api->writeString(sheet, rowNum, lxw_col_t(col), s.c_str(), nullptr);
                } else {
                    const std::string s = cellText(v).toStdString();
                    if (!s.empty())
                        err = api->writeString(sheet, rowNum, lxw_col_t(col), s.c_str(), nullptr);
                }
            }
        }
        ++rowNum;
    }
    if (err != LXW_NO_ERROR) {
        result.error = writeError(*api, "cell", err);
        api->close(workbook); // frees it; the temporary file is removed with `temp`
        return result;
    }

    err = api->close(workbook);
    if (err != LXW_NO_ERROR) {
        result.error = writeError(*api, "file", err);
        return result;
    }
    if (!syncToDisk(tempPath)) {
        result.error = QStringLiteral("Could not flush %1 to disk").arg(tempPath);
        return result;
    }
    std::error_code ec;
    // Replaces an existing file of that name in one step (POSIX rename, MoveFileEx on Windows).
    std::filesystem::rename(std::filesystem::path(nativeTemp.toStdString()),
                            std::filesystem::path(QFile::encodeName(target.absoluteFilePath()).toStdString()),
                            ec);
    if (ec) {
        result.error = QStringLiteral("Could not save %1: %2")
                           .arg(target.absoluteFilePath(), QString::fromStdString(ec.message()));
        return result;
    }
    temp.setAutoRemove(false);
    result.filePath = path;
    return result;
}

QCoro::Task<ExcelExportResult> ExcelExporter::exportTableToExcel(std::vector<Json> rows, QString fileName,
                                                                  ExistingFile existing) {
    if (rows.empty()) co_return ExcelExportResult{QString(), kEmptyTableError};

    const QString folder = co_await seams::dialogs().pickFolder(kFolderDialogTitle);
    if (folder.isEmpty()) co_return ExcelExportResult{};

    const auto pathFor = [&](int n) {
        return folder + QLatin1Char('/') + fileName + (n > 1 ? QStringLiteral("_%1").arg(n) : QString()) +
               QStringLiteral(".xlsx");
    };
    QString path = pathFor(1);
    if (existing == ExistingFile::Keep)
        for (int n = 2; QFileInfo::exists(path); ++n) path = pathFor(n);
    co_return writeWorkbook(rows, path);
}
