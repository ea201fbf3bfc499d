/*
 * Builds the printable receipt of an order, on a paper roll or as a bordered card on a sheet.
 * buildPdf waits for the theme and passes the current day to buildDocument, which takes sizes and
 * margins from geometryFor and the content from buildReceiptContent. A roll is laid out once,
 * while a card may be laid out several times at shrinking sizes until it fits. The building
 * methods are const and read the order and shop data given at construction, so a layout can be
 * repeated without side effects on them.
 */
#include "services/receipt_pdf_generator.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/settings.h"
#include "services/order_receipt.h"
#include "models/prescription_order.h"

#include <QImage>
#include <algorithm>
#include <cmath>

namespace {

const QColor kAlertRed(198, 40, 40);
constexpr double kCardWidthMm = 90;
constexpr double kCardPaddingMm = 5;
// Used both for the page margins and for the widest card a sheet can hold, so the two agree.
constexpr double kSheetMarginMm = 12;

PdfTextStyle boldStyle(double size, const QColor& color = Qt::black) {
    PdfTextStyle s;
    s.fontSize = size;
    s.bold = true;
    s.color = color;
    return s;
}

// The lengths below are points at full size; `k` scales them with the type when a sheet has to
// take a long receipt.

// A black dashed line in the middle of a 16-point band, 4 points of space either side.
pdf::Node dashedDivider(double k) {
    const double thickness = 0.6 * k;
    pdf::RuleStyle dashes;
    dashes.thickness = thickness;
    dashes.dashed = true;
    dashes.dash = 3 * k;
    dashes.gap = 3 * k;
    // At k = 1 the line is 0.6 thick and `half` is 7.7, so the divider takes 4 + 7.7 + 0.6 + 7.7 +
    // 4 = 24 points in all.
    const double half = (16 * k - thickness) / 2;
    return pdf::column({pdf::space(4 * k + half), pdf::rule(dashes), pdf::space(half + 4 * k)});
}

// A title in capitals on a light grey band with a thin black rounded border.
pdf::Node sectionHeader(const QString& title, const PdfTextStyle& style, double k) {
    // Only the size is taken from `style`; the title is bold and black whatever the style passed
    // in.
    PdfTextStyle s = boldStyle(style.fontSize - k);
    s.letterSpacing = 0.5 * k;
    pdf::BoxStyle band;
    band.padding = pdf::Insets{4 * k, 3 * k, 4 * k, 3 * k};
    band.fill = QColor(245, 245, 245);
    band.borderWidth = 0.6 * k;
    band.borderColor = Qt::black;
    band.radius = 2 * k;
    return pdf::column({pdf::space(6 * k), pdf::box(pdf::text(title.toUpper(), s, Qt::AlignHCenter), band), pdf::space(4 * k)});
}

// Label : value, the label and the value standing as 2 : 3, the value right-aligned.
pdf::Node dataRow(const QString& label, const QString& value, const PdfTextStyle& labelStyle, PdfTextStyle valueStyle,
                  double k, bool isAlert = false) {
    // `valueStyle` is this row's own copy, so the red does not spread to later rows built from the
    // same style.
    if (isAlert) {
        valueStyle.bold = true;
        valueStyle.color = kAlertRed;
    }
    // The separator has flex 0 in the row below, which keeps it out of the 2 : 3 split.
    PdfText separator;
    separator.text = QStringLiteral(" : ");
    separator.style = labelStyle;
    const pdf::Node row = pdf::row({{pdf::text(label, labelStyle), 2},
                                    {pdf::text(separator), 0},
                                    {pdf::text(value, valueStyle, Qt::AlignRight), 3}},
                                   0, pdf::Align::Baseline);
    return pdf::padding(row, pdf::Insets{0, 1.5 * k, 0, 1.5 * k});
}

pdf::Node centred(const QString& text, const PdfTextStyle& style) { return pdf::text(text, style, Qt::AlignHCenter); }

// One cell of the eye table, centred, with `pad` points above and below.
pdf::Node eyeCell(const QString& text, const PdfTextStyle& style, double pad) {
    return pdf::padding(pdf::text(text, style, Qt::AlignHCenter), pdf::Insets{1, pad, 1, pad});
}

// Half a millimetre of tolerance, since page sizes converted from whole points are not exact: A4
// as 595 by 842 points is about 209.9 by 297.04 mm.
bool near(double a, double b) { return std::abs(a - b) < 0.5; }

} // namespace

ReceiptPdfGenerator::ReceiptPdfGenerator(Json order, QString shopName, QString shopAddress, QString shopContactNumber,
                                         std::optional<QByteArray> logo, QString currency, bool eyeExam)
    : m_order(std::move(order)), m_shopName(std::move(shopName)), m_shopAddress(std::move(shopAddress)),
      m_shopContactNumber(std::move(shopContactNumber)), m_logo(std::move(logo)), m_currency(std::move(currency)),
      m_eyeExam(eyeExam) {}

ReceiptPdfGenerator::Geometry ReceiptPdfGenerator::geometryFor(const seams::PageFormat& format) {
    Geometry g;
    // A format without a height is a roll. It has to be settled first, as the A4 test and the
    // margins depend on it.
    g.roll = format.heightMm <= 0;
    // Only upright A4 matches. Turned on its side it counts as any other wide sheet and gets the
    // 8.5-point type.
    const bool a4 = !g.roll && near(format.widthMm, 210) && near(format.heightMm, 297);
    // The limit of 62 mm separates the common roll widths: 80 mm gets 8.5-point type and 58 mm
    // gets 7.5.
    const bool wide = format.widthMm > 62;
    g.baseSize = a4 ? 10.5 : wide ? 8.5 : 7.5;
    g.titleSize = a4 ? 14.5 : wide ? 13 : 11;
    g.logoHeightMm = a4 ? 22 : wide ? 18 : 15;
    if (g.roll) {
        // Narrow side margins leave a roll most of its width: 80 mm keeps 74 for the content.
        const double side = wide ? 3 : 2;
        g.marginsMm = pdf::Insets{side, 4, side, 4};
    } else {
        g.marginsMm = pdf::Insets::all(kSheetMarginMm);
    }
    return g;
}

// `width` is in points and bounds only the logo; the other nodes take their width from the page or
// card they are placed in. `today` serves only to tell whether the delivery is overdue.
QVector<pdf::Node> ReceiptPdfGenerator::buildReceiptContent(const Geometry& g, double width, const QDate& today) const {
    using namespace orderreceipt;
    // `f` arrives already scaled, so every offset from it has to be multiplied by `k` to keep the
    // proportions. A base of 8.5 halved is 4.25, and 4.25 - 0.5 * 0.5 = 4 is half of the full-size
    // label's 8.
    const double f = g.baseSize;
    const double k = g.scale;
    const PdfTextStyle value = boldStyle(f);
    const PdfTextStyle label = boldStyle(f - 0.5 * k);
    const PdfTextStyle title = boldStyle(g.titleSize);

    const QString dueText = receiptDate(json::member(m_order, "due_date"), true);
    const QString dateText = receiptDate(json::member(m_order, "date"), false);
    // Judged from the very text that is printed, so the red mark belongs to the date the customer
    // reads.
    const bool overdue = isOverdueOnReceipt(dueText, today);
    // Eye data that cannot be read is logged and does not stop the receipt. Without the
    // examination it is not parsed at all.
    Json eye = Json::object();
    if (m_eyeExam) {
        QString error;
        eye = eyeData(m_order, &error);
        if (!error.isEmpty()) logLine(lcPdf, QStringLiteral("Failed to parse eye_data in PDF: ") + error);
    }
    const Amounts money = amounts(m_order);

    QVector<pdf::Node> c;
    // Shop header.
    if (m_logo) {
        // Bytes that are no readable image give a null QImage, and the receipt then starts with
        // the shop's name. The size checks also keep the divisions below from dividing by zero.
        const QImage logo = QImage::fromData(*m_logo);
        if (!logo.isNull() && logo.width() > 0 && logo.height() > 0) {
            double h = pdf::mm(g.logoHeightMm);
            double w = h * logo.width() / logo.height();
            // A wide logo is limited by the width instead and its height follows, which keeps its
            // shape. At 18 mm high a 600 by 100 image would be 108 mm wide; in a 74 mm column it
            // becomes 74 by about 12.3.
            if (w > width) {
                w = width;
                h = w * logo.height() / logo.width();
            }
            c << pdf::column({pdf::image(logo, w, h)}, pdf::Align::Center) << pdf::space(4 * k);
        }
    }
    c << centred(m_shopName, title) << pdf::space(2 * k);
    if (!m_shopAddress.isEmpty()) c << centred(m_shopAddress, label);
    if (!m_shopContactNumber.isEmpty()) c << centred(QStringLiteral("Ph: ") + m_shopContactNumber, label);
    c << dashedDivider(k);

    // Invoice number at the left, the order's date at the right.
    c << pdf::row({{pdf::text(trKey("inv") + QStringLiteral(": ") + PdfTheme::leftToRightPiece(QStringLiteral("#") + text(m_order, "serial")), value), 0},
                   {pdf::space(0), 1},
                   {pdf::text(dateText, value), 0}},
                  0, pdf::Align::Baseline);

    // Customer.
    c << sectionHeader(trKey("customer_info_title"), value, k);
    c << dataRow(trKey("table_name"), text(m_order, "name"), label, value, k);
    // Contact and WhatsApp rows appear only when filled, while name and gender with age always
    // have their row.
    if (const QString contact = text(m_order, "contact_number"); !contact.isEmpty())
        c << dataRow(trKey("table_contact"), contact, label, value, k);
    if (const QString whatsapp = text(m_order, "whatsapp_number"); !whatsapp.isEmpty())
        c << dataRow(trKey("whatsapp"), whatsapp, label, value, k);
    c << dataRow(trKey("gender_age"), receiptGenderAge(m_order), label, value, k);
    c << dashedDivider(k);

    // Frames and lenses, pair by pair.
    const QString frameDetails = orderpairs::shownFrameText(text(m_order, "frame_details"));
    const QString lensDetails = text(m_order, "lens_details");
    const QStringList frames = pieces(frameDetails);
    const QStringList lenses = pieces(lensDetails);
    // The longer list sets the number of pairs, so no frame or lens is dropped. Two frames with
    // one lens give two pairs, the second with "N/A" as its lens.
    const qsizetype pairs = std::max(frames.size(), lenses.size());
    const QString na = QStringLiteral("N/A");
    // A single pair prints the whole text rather than its piece and carries no pair number. This
    // branch also takes an order with neither frame nor lens, which shows "N/A" twice.
    if (pairs < 2) {
        c << dataRow(trKey("frame"), frameDetails.isEmpty() ? na : frameDetails, label, value, k);
        c << dataRow(trKey("lens"), lensDetails.isEmpty() ? na : cleanLens(lensDetails), label, value, k);
    } else {
        for (qsizetype i = 0; i < pairs; ++i) {
            const QString n = QString::number(i + 1);
            // The divider goes between pairs, so none stands above the first.
            if (i > 0) c << dashedDivider(k);
            c << dataRow(QStringLiteral("Pair #") + n + QStringLiteral(" Frame"), i < frames.size() ? frames[i] : na,
                         label, value, k);
            c << dataRow(QStringLiteral("Pair #") + n + QStringLiteral(" Lens"),
                         i < lenses.size() ? cleanLens(lenses[i]) : na, label, value, k);
        }
    }
    // The last argument turns an overdue date bold red through `dataRow`.
    c << dataRow(trKey("delivery"), dueText.isEmpty() ? na : dueText, label, value, k, overdue);

    // Eye examination: the rows that hold a value, and the IPD.
    if (m_eyeExam) {
        c << sectionHeader(trKey("eye_exam_title"), value, k);
        const PdfTextStyle head = boldStyle(f - k);
        const PdfTextStyle cell = boldStyle(f - 0.5 * k);
        pdf::Table table;
        table.columnFlex = {1, 1.2, 1.2, 1.2, 1.2};
        table.headerRows = 1;
        // No padding from the table, because `eyeCell` brings its own and the two would add up.
        table.style.cellPadding = 0;
        table.style.borderWidth = 0.6 * k;
        table.style.borderColor = Qt::black;
        table.style.headerFill = Qt::white;
        QVector<pdf::Node> header;
        for (const char* h : {"EYE", "SPH", "CYL", "AXS", "VA"}) header << eyeCell(QString::fromLatin1(h), head, 2.5 * k);
        table.rows << header;
        struct EyeRow {
            const char* label;
            const char* prefix;
        };
        for (const EyeRow& r : {EyeRow{"R (OD)", "RIGHT EYE"}, EyeRow{"L (OS)", "LEFT EYE"}, EyeRow{"ADD", "ADD"}}) {
            QStringList values;
            bool any = false;
            for (const char* col : {"SPH", "CYL", "AXIS", "VA"}) {
                // Row prefix and column make the key, such as "RIGHT EYE SPH". The key says AXIS
                // where the printed heading says AXS, so the headings cannot be used to build it.
                const QString key = QString::fromLatin1(r.prefix) + QLatin1Char(' ') + QString::fromLatin1(col);
                values << eyeValue(eye, key.toUtf8().constData());
                any = any || !values.last().isEmpty();
            }
            // One filled value keeps the row, and its empty cells stay in place so that each value
            // stands under its own heading.
            if (!any) continue;
            QVector<pdf::Node> row{eyeCell(QString::fromLatin1(r.label), cell, 2 * k)};
            for (const QString& v : values) row << eyeCell(v, cell, 2 * k);
            table.rows << row;
        }
        // A distance of 0 is none measured (orders of older versions stored 0.00 for an empty
        // field): no row for it.
        const QString ipd = eyeValue(eye, "IPD SPH").trimmed();
        bool isNumber = false;
        const double mm = ipd.toDouble(&isNumber);
        // "0" and "0.00" both parse to 0 and are left out, while text that is no number, such as
        // "32/31", is printed as it stands. The empty cells fill the row up to the table's five
        // columns.
        if (!ipd.isEmpty() && !(isNumber && mm == 0))
            table.rows << QVector<pdf::Node>{eyeCell(QStringLiteral("IPD"), head, 2 * k), eyeCell(ipd, cell, 2 * k),
                                             eyeCell(QString(), cell, 2 * k), eyeCell(QString(), cell, 2 * k),
                                             eyeCell(QString(), cell, 2 * k)};
        c << pdf::table(table);
    }

    // Amounts, the balance boxed.
    c << sectionHeader(trKey("financial_title"), value, k) << pdf::space(4 * k);
    c << dataRow(trKey("actual_total"), wholeAmount(money.total, m_currency), label, value, k);
    // The discounted price has a row only when a discount applies; otherwise the advance follows
    // the total directly.
    if (money.discountApplies)
        c << dataRow(trKey("discounted_price"), wholeAmount(money.payable, m_currency), label, value, k);
    c << dataRow(trKey("advance_paid"), wholeAmount(money.advance, m_currency), label, value, k);
    c << pdf::space(2 * k);
    pdf::BoxStyle balanceBox;
    balanceBox.padding = pdf::Insets{4 * k, 3 * k, 4 * k, 3 * k};
    balanceBox.fill = Qt::white;
    balanceBox.borderWidth = k;
    balanceBox.borderColor = Qt::black;
    // Label and value are both `k` points larger than the other values, so the balance stands out
    // at any scale.
    c << pdf::box(dataRow(trKey("balance_due"), wholeAmount(money.balance, m_currency), boldStyle(f + k), boldStyle(f + k), k),
                  balanceBox)
      << pdf::space(4 * k);
    c << dashedDivider(k);

    // The shop's standing notes and the credit line.
    const PdfTextStyle note = boldStyle(f - 1.5 * k);
    for (const char* key : {"note_50_advance", "note_no_refund", "note_not_responsible"})
        c << pdf::padding(pdf::text(QStringLiteral("• ") + trKey(key), note), pdf::Insets{0, k, 0, k});
    QString credit = QStringLiteral("Developed by Brindlecove Solutions");
    if (const QString phone = Settings::instance().value(QStringLiteral("receipt_support_phone")); !phone.isEmpty())
        credit += QStringLiteral(" | ") + phone;
    // The credit line stops shrinking at 4 points. On an A4 card at scale 0.35 it would be 10.5 *
    // 0.35 - 2 * 0.35, about 3 points, and is set at 4 instead.
    c << pdf::space(6 * k) << centred(credit, boldStyle(std::max(4.0, f - 2 * k)));
    return c;
}

pdf::PdfDocument ReceiptPdfGenerator::buildDocument(const PdfTheme::Theme& theme, const seams::PageFormat& format,
                                                    const QDate& today) const {
    const Geometry g = geometryFor(format);
    pdf::PdfDocument doc(theme);
    doc.setTitle(QStringLiteral("Receipt ") + orderreceipt::text(m_order, "serial"));
    pdf::PageFormat page;
    page.widthMm = format.widthMm;
    // The page grows with its content, so a roll needs no fitting and returns before the card is
    // built.
    if (g.roll) {
        page.heightMm = 0;
        page.marginsMm = g.marginsMm;
        // The floor of 1 point keeps the width positive on a format narrower than its margins.
        const double width = std::max(1.0, pdf::mm(format.widthMm - g.marginsMm.left - g.marginsMm.right));
        doc.addPage(page, buildReceiptContent(g, width, today));
        return doc;
    }
    // A card 90 mm wide (narrower only on a sheet too small for it) in the middle of the page.
    const double cardMm = std::max(10.0, std::min(kCardWidthMm, format.widthMm - 2 * kSheetMarginMm));
    // Equal side margins centre the card: an A4 sheet leaves (210 - 90) / 2 = 60 mm on each side.
    // A sheet 100 mm wide holds a card of 76 mm with 12 mm on each side.
    const double side = (format.widthMm - cardMm) / 2;
    page.heightMm = format.heightMm;
    page.marginsMm = pdf::Insets{side, g.marginsMm.top, side, g.marginsMm.bottom};
    page.vertical = pdf::Align::Center;
    // The content's width inside the padding: a 90 mm card leaves 80 mm, converted to points.
    const double inner = std::max(1.0, pdf::mm(cardMm - 2 * kCardPaddingMm));
    pdf::BoxStyle cardStyle;
    cardStyle.padding = pdf::Insets::all(pdf::mm(kCardPaddingMm));
    cardStyle.borderWidth = 0.5;
    cardStyle.borderColor = QColor(189, 189, 189);
    // Each call builds the content anew, as the sizes are fixed in the nodes when they are made.
    // The card's width and padding stay the same at every scale.
    const auto card = [&](const Geometry& sized) {
        return pdf::box(pdf::column(buildReceiptContent(sized, inner, today)), cardStyle);
    };
    // The receipt is one page: a card taller than the sheet (many pairs) is set smaller as a whole
    // until it fits, rather than losing its amounts at the foot; only beyond a third of its size
    // would it be cut.
    Geometry sized = g;
    const double available = format.heightMm - g.marginsMm.top - g.marginsMm.bottom;
    // Each try lays the card out on an endless page to learn its real height. One step may not be
    // enough: the padding does not shrink, and text wraps differently at a smaller size. Eight
    // tries bound the work.
    for (int attempt = 0; attempt < 8; ++attempt) {
        pdf::PdfDocument probe(theme);
        pdf::PageFormat roll;
        roll.widthMm = cardMm;
        roll.heightMm = 0;
        probe.addPage(roll, {card(sized)});
        const double height = probe.pageSizeMm(0).height();
        // Stops when the probe reports an error, when the card fits or when the scale has reached
        // its floor. The last sizes are then used as they are.
        if (!probe.error().isEmpty() || height <= available || sized.scale <= 0.35) break;
        // The 0.98 aims slightly below the limit: 400 mm of content in 273 available gives a
        // factor of about 0.67. The first term holds the floor: from 0.5 the factor is at least
        // 0.7, which ends at 0.35.
        const double k = std::max(0.35 / sized.scale, available / height * 0.98);
        // All four change by the same factor, because the content mixes `scale` with the sizes and
        // would lose its proportions if one lagged behind.
        sized.scale *= k;
        sized.baseSize *= k;
        sized.titleSize *= k;
        sized.logoHeightMm *= k;
    }
    doc.addPage(page, {card(sized)});
    return doc;
}

// `format` is taken by value for the same reason as the copy below: it is read again after the
// wait. The day is also read then, so it is the day on which the document is built.
QCoro::Task<pdf::PdfDocument> ReceiptPdfGenerator::buildPdf(seams::PageFormat format) const {
    const ReceiptPdfGenerator self = *this; // the caller's generator may be gone after the wait
    auto loading = PdfTheme::get();
    const PdfTheme::Theme theme = co_await std::move(loading);
    co_return self.buildDocument(theme, format, seams::clock().now().date());
}
