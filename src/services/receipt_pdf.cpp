/*
 * Lays out a sale's receipt as a list of nodes from top to bottom and writes it as PDF bytes. The
 * asynchronous entry waits for the theme, builds the document and returns either bytes or a
 * reason. The builder reads no clock: its caller hands it the moment that dates an undated sale.
 * The kind read from the sale decides the title of a prescription, its payment lines and the label
 * of the amount box, so a new kind has to be considered in all three places.
 */
#include "services/receipt_pdf.h"

#include "core/date_format.h"
#include "core/localization.h"
#include "core/seams.h"
#include "core/settings.h"
#include "models/sale_record.h"

#include <cmath>

namespace {

PdfTextStyle saleStyle(double size, bool bold = false, bool italic = false) {
    PdfTextStyle s;
    s.fontSize = size;
    s.bold = bold;
    s.italic = italic;
    return s;
}

// Money given back (below 0) reads as going out, as on the sales statement: "- PKR 500.00".
QString money(const QString& currency, double value) {
    // fabs keeps a second minus away from the digits, since the sign already stands before the
    // currency.
    return (value < 0 ? QStringLiteral("- ") : QString()) + currency + QLatin1Char(' ') + QString::number(std::fabs(value), 'f', 2);
}

QString textOr(const Json& map, const char* key, const QString& fallback) {
    const QString v = json::text(map, key);
    return v.isEmpty() ? fallback : v;
}

// Baseline alignment keeps both texts on one line when their sizes differ, as with the 9-point
// label and the 10-point amount in the grey box.
pdf::Node leftRight(const pdf::Node& left, const pdf::Node& right, double leftFlex = 1, double rightFlex = 1) {
    return pdf::row({{left, leftFlex}, {right, rightFlex}}, 0, pdf::Align::Baseline);
}

} // namespace

pdf::PdfDocument buildReceiptDocument(const PdfTheme::Theme& theme, const QString& currency, const Json& sale,
                                      const Json& shop, double paperWidthMm, const QDateTime& now) {
    const QVector<Json> items = sale::items(sale);

    // A `created_at` that is missing, is not text or cannot be parsed leaves `now` in place, so
    // the receipt still gets a date.
    QDateTime receiptDate = now;
    if (const Json* created = json::member(sale, "created_at"); created && created->is_string())
        if (const auto parsed = parseIsoDateTime(json::valueText(*created))) receiptDate = parsed->dateTime.toLocalTime();
    // The day is taken in local time: 22:00 UTC on the 14th prints as the 15th in a zone five
    // hours ahead.
    const QString receiptDay = receiptDate.toString(QStringLiteral("dd/MM/yyyy"));

    const sale::ReceiptView view = sale::receiptView(sale, sale::Markers::Bare, receiptDay);
    const QString type = json::text(sale, "type").toLower();
    const bool prescription = type == QLatin1String("prescription");
    QString title = trKey("counter_cash_invoice");
    const bool refund = view.kind == sale::Kind::Refund;
    // Refund is tested first, then Advance, and every other kind of prescription takes the
    // delivery title. Outside prescriptions the kind does not change the title: a refunded counter
    // sale keeps the counter invoice's.
    if (prescription)
        title = refund                               ? trKey("advance_refund_invoice")
                : view.kind == sale::Kind::Advance ? trKey("advance_deposit_invoice")
                                                   : trKey("final_delivery_invoice");
    else if (type == QLatin1String("repairing"))
        title = trKey("repairing_job_voucher");

    const QString stars(37, QLatin1Char('*'));
    const auto centred = [](const QString& t, const PdfTextStyle& s) { return pdf::text(t, s, Qt::AlignHCenter); };
    const auto right = [](const QString& t, const PdfTextStyle& s) { return pdf::text(t, s, Qt::AlignRight); };

    QVector<pdf::Node> c;
    c << centred(stars, saleStyle(8)) << centred(title, saleStyle(12, true)) << centred(stars, saleStyle(8)) << pdf::space(5);
    c << centred(textOr(shop, "shopName", QStringLiteral("Shop Name")), saleStyle(11, true))
      << centred(json::text(shop, "shopAddress"), saleStyle(8)) << centred(json::text(shop, "shopContactNumber"), saleStyle(8));
    c << pdf::space(5) << pdf::rule({0.5});
    c << pdf::text(trKey("table_name") + QStringLiteral(": ") + textOr(sale, "name", QStringLiteral("N/A")), saleStyle(9, true));
    const QString contact = sale::contactOf(sale);
    if (!contact.isEmpty()) c << pdf::text(QStringLiteral("Contact: ") + contact, saleStyle(8));
    c << leftRight(pdf::text(QStringLiteral("Serial: #") + textOr(sale, "serial", QStringLiteral("N/A")), saleStyle(8)),
                   right(QStringLiteral("Date: ") + receiptDay, saleStyle(8)));
    c << pdf::space(8) << pdf::text(trKey("order_items"), saleStyle(9, true)) << pdf::rule();
    for (const Json& item : items) {
        const double quantity = sale::itemQuantity(item);
        const QString label = json::text(item, "product") + QStringLiteral(" (x") +
                              QString::number(qint64(quantity)) + QLatin1Char(')');
        // The right side is the unit price times the quantity: 2 at 150 give "(x2)" and 300.00.
        // The label has three parts of the width to the amount's one, which leaves room for long
        // product names.
        c << pdf::padding(leftRight(pdf::text(label, saleStyle(8)),
                                    right(money(currency, sale::itemUnitPrice(item) * quantity), saleStyle(8, true)), 3, 1),
                          pdf::Insets{0, 2, 0, 2});
    }
    c << pdf::rule();

    const double amount = json::number(sale, "amount", 0.0);
    const QString shownAmount = money(currency, amount);
    // Only prescriptions list their payments. A refund prints one line with the sale's own amount.
    // Other kinds print the advance from the notes, which is held as text and so is wrapped in a
    // Json value for numberValue to read. A final payment then adds a second line with the sale's
    // own amount.
    if (prescription) {
        c << pdf::text(trKey("payment_history_timeline"), saleStyle(8, true)) << pdf::space(2);
        if (refund)
            c << leftRight(pdf::text(QStringLiteral("- ") + trKey("advance_refunded") + QStringLiteral(" (") + view.notes.advanceDate +
                                         QStringLiteral("):"),
                                     saleStyle(8)),
                           right(shownAmount, saleStyle(8)));
        else
            c << leftRight(pdf::text(QStringLiteral("- Advance Paid: (") + view.notes.advanceDate + QStringLiteral("):"), saleStyle(8)),
                           right(money(currency, json::numberValue(Json(json::toStd(view.notes.advanceAmount)))), saleStyle(8)));
        if (view.kind == sale::Kind::FinalPayment)
            c << leftRight(pdf::text(QStringLiteral("- Final Balance Paid (") + receiptDay + QStringLiteral("):"), saleStyle(8)),
                           right(money(currency, amount), saleStyle(8)));
        c << pdf::space(4);
    }
    const QString remarks = view.notes.remarks;
    // A stored "N/A" counts as no remarks, so the heading is not printed above a placeholder.
    if (!remarks.isEmpty() && remarks != QLatin1String("N/A"))
        c << pdf::text(QStringLiteral("Order Notes:"), saleStyle(8, true)) << pdf::text(remarks, saleStyle(8, false, true))
          << pdf::space(6);

    // The label follows the kind alone, whatever the sale's type. The order of the tests does not
    // matter here, because a sale has one kind.
    const QString label = view.kind == sale::Kind::FinalPayment ? trKey("current_paid_balance")
                          : view.kind == sale::Kind::Advance    ? trKey("current_paid_advance")
                          : refund                              ? trKey("amount_refunded")
                                                                : trKey("amount_paid");
    c << pdf::box(leftRight(pdf::text(label.toUpper(), saleStyle(9, true)),
                            right(shownAmount + QStringLiteral("/-"), saleStyle(10, true))),
                  pdf::BoxStyle{pdf::Insets::all(4), QColor(0xEE, 0xEE, 0xEE)});
    c << pdf::space(15) << centred(trKey("thank_you_business"), saleStyle(8, true));
    // The maker, and after a bar its support number when the shop has one set.
    QString maker = QStringLiteral("Developed by Brindlecove Solutions");
    // Trimming comes before the test, so a number made of spaces adds no bar.
    if (const QString phone = Settings::instance().value(QStringLiteral("receipt_support_phone")).trimmed(); !phone.isEmpty())
        maker += QStringLiteral(" | ") + phone;
    c << centred(maker, saleStyle(6));

    pdf::PageFormat page;
    page.widthMm = paperWidthMm;
    // Height 0 asks for a page as long as its content, which is what a roll needs.
    page.heightMm = 0;
    page.marginsMm = pdf::Insets{3.5, 3, 3.5, 4};
    pdf::PdfDocument doc(theme);
    doc.setTitle(QStringLiteral("Receipt ") + json::text(sale, "serial"));
    doc.addPage(page, c);
    return doc;
}

// The arguments are taken by value because the coroutine goes on after a wait, when references to
// the caller's objects could be dangling.
QCoro::Task<PdfBytes> generateReceiptPdf(QString currency, Json sale, Json shop, double paperWidthMm) {
    const PdfTheme::Theme theme = co_await PdfTheme::get();
    PdfBytes out;
    // Without a usable theme there is nothing to lay out, so its error goes back with empty bytes.
    if (!theme.ok()) {
        out.error = theme.error;
        co_return out;
    }
    const pdf::PdfDocument doc = buildReceiptDocument(theme, currency, sale, shop, paperWidthMm, seams::clock().now());
    QString error;
    // The fallback text matters: `ok()` looks only at the error, so a failed write with an empty
    // reason would otherwise pass for a finished receipt.
    if (auto bytes = doc.toPdf(&error)) out.bytes = *bytes;
    else out.error = error.isEmpty() ? QStringLiteral("the receipt could not be written") : error;
    co_return out;
}
