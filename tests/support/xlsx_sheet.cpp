#include "support/xlsx_sheet.h"

#include <utility>

QByteArray storedZip(const QList<std::pair<QByteArray, QByteArray>>& entries) {
    const auto crc32 = [](const QByteArray& data) {
        quint32 crc = 0xFFFFFFFFu;
        for (const char ch : data) {
            crc ^= quint8(ch);
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    QByteArray out, directory;
    const auto le16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto le32 = [&](QByteArray& b, quint32 v) { le16(b, quint16(v & 0xFFFF)); le16(b, quint16(v >> 16)); };
    for (const auto& [name, data] : entries) {
        const quint32 offset = quint32(out.size());
        QByteArray common;
        le16(common, 20);   // version needed
        le16(common, 0);    // flags
        le16(common, 0);    // stored
        le16(common, 0);    // time
        le16(common, 0x21); // date
        le32(common, crc32(data));
        le32(common, quint32(data.size()));
        le32(common, quint32(data.size()));
        le16(common, quint16(name.size()));
        le16(common, 0); // extra
        le32(out, 0x04034b50);
        out += common + name + data;
        le32(directory, 0x02014b50);
        le16(directory, 20); // made by
        directory += common;
        le16(directory, 0); // comment
        le16(directory, 0); // disk
        le16(directory, 0); // internal attributes
        le32(directory, 0); // external attributes
        le32(directory, offset);
        directory += name;
    }
    const quint32 directoryAt = quint32(out.size());
    out += directory;
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    le16(out, quint16(entries.size()));
    le16(out, quint16(entries.size()));
    le32(out, quint32(directory.size()));
    le32(out, directoryAt);
    le16(out, 0);
    return out;
}

namespace {

QByteArray escaped(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

} // namespace

QByteArray xlsxSheet(const QList<QStringList>& rows) {
    const QByteArray book = R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets><sheet name="Sheet1" sheetId="1"/></sheets></workbook>)";
    QByteArray sheet = R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    for (int r = 0; r < rows.size(); ++r) {
        sheet += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString& cell = rows[r][c];
            if (cell.isEmpty()) continue;
            const QByteArray ref = QByteArray(1, char('A' + c)) + QByteArray::number(r + 1);
            if (cell.startsWith(QLatin1Char('#')))
                sheet += "<c r=\"" + ref + "\"><v>" + escaped(cell.mid(1)) + "</v></c>";
            else
                sheet += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + escaped(cell) + "</t></is></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    return storedZip({{"xl/workbook.xml", book}, {"xl/worksheets/sheet1.xml", sheet}});
}
