#include "support/xlsx_sheet.h"

#include <array>
#include <utility>

namespace {

quint32 crc32Of(const QByteArray& data) {
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) crc = table[(crc ^ quint8(ch)) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

// A zip archive of the entries, each stored as it is or deflated.
QByteArray zipArchive(const QList<std::pair<QByteArray, QByteArray>>& entries, bool deflate) {
    QByteArray out, directory;
    const auto le16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto le32 = [&](QByteArray& b, quint32 v) { le16(b, quint16(v & 0xFFFF)); le16(b, quint16(v >> 16)); };
    for (const auto& [name, data] : entries) {
        // qCompress gives a four-byte length, then zlib's format: a two-byte header, the deflate
        // stream, and a four-byte checksum. A zip entry holds the deflate stream alone.
        const QByteArray packed = deflate ? qCompress(data, 9).mid(6).chopped(4) : data;
        const quint32 offset = quint32(out.size());
        QByteArray common;
        le16(common, 20);               // version needed
        le16(common, 0);                // flags
        le16(common, deflate ? 8 : 0);  // deflated or stored
        le16(common, 0);                // time
        le16(common, 0x21);             // date
        le32(common, crc32Of(data));
        le32(common, quint32(packed.size()));
        le32(common, quint32(data.size()));
        le16(common, quint16(name.size()));
        le16(common, 0); // extra
        le32(out, 0x04034b50);
        out += common + name + packed;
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

} // namespace

QByteArray storedZip(const QList<std::pair<QByteArray, QByteArray>>& entries) { return zipArchive(entries, false); }

QByteArray deflatedZip(const QList<std::pair<QByteArray, QByteArray>>& entries) { return zipArchive(entries, true); }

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
