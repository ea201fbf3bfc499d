#include "support/xlsx_rows.h"

#include <QProcess>

Json readXlsxRows(const QString& path) {
    static const char* script = R"PY(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps([[c for c in row] for row in ws.iter_rows(values_only=True)], default=str))
)PY";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    if (!py.waitForFinished(30000) || py.exitCode() != 0) {
        qWarning("xlsx reader failed: %s", py.readAllStandardError().constData());
        return nullptr;
    }
    return Json::parse(py.readAllStandardOutput().toStdString(), nullptr, false);
}
