/*
 * Shows a dialog that previews a barcode and turns it into labels. Typing in the code field
 * redraws the preview; the print and save buttons both go through run(), which reads the fields
 * and starts the coroutine produce(). That stores the code through the caller's action, closes the
 * dialog, builds the label document and then prints it or writes it as a PDF. Since the dialog
 * deletes itself on closing, produce() is static, works on its own copies and shows its later
 * messages over the context widget.
 */
#include "ui/widgets/barcode_label_dialog.h"

#include "core/log.h"
#include "core/seams.h"
#include "platform/pdf_theme.h"
#include "core/localization.h"
#include "services/barcode_label_sheet.h"
#include "ui/widgets/dialog_placer.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/widget_host.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A floating message at the foot of the host's window (logged too: the host may be gone).
void showSnackBar(QWidget* host, const QString& text, ScreenContext::Tone tone) {
    logLine(lcUi, text);
    // Without a host the log line is all that remains of the message.
    if (host) WidgetScreenContext::of(host)->showSnackBar(text, 4000, tone);
}

constexpr auto kBarcodeGreen = ScreenContext::Tone::Success;
constexpr auto kBarcodeOrange = ScreenContext::Tone::Warning;
constexpr auto kBarcodeRed = ScreenContext::Tone::Error;

QPixmap barcodeIcon() {
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // Widths of bars and gaps in turn, beginning with a bar: even entries are painted, odd ones
    // only move x on. From x = 1 the bars start at 1, 4, 8, 11 and 15.
    const int widths[] = {2, 1, 3, 1, 2, 1, 1, 3, 2};
    int x = 1;
    for (int i = 0; i < 9 && x < 21; ++i) {
        if (i % 2 == 0) p.fillRect(x, 3, widths[i], 16, Qt::black);
        x += widths[i];
    }
    return pm;
}

} // namespace

// ---- preview

BarcodePreview::BarcodePreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("barcodePreview"));
    setCode(QString());
}

void BarcodePreview::setCode(const QString& code) {
    // An empty code is previewed as the word EMPTY; the field itself stays empty, and run()
    // refuses it.
    m_code = Code128::encode(code.isEmpty() ? QStringLiteral("EMPTY") : code);
    update();
}

// 65 for the bars, 5 of space and 18 for the text line under them.
QSize BarcodePreview::sizeHint() const { return QSize(250, 65 + 5 + 18); }

void BarcodePreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The bars keep their width of 250 and are centred: a widget 300 wide starts them at x = 25.
    const QRectF bars((width() - 250) / 2.0, 0, 250, 65);
    // A code that could not be encoded leaves the bars out; the text below is drawn either way.
    if (m_code.ok()) m_code.paint(p, bars, Qt::black);
    QFont f = font();
    f.setPointSizeF(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, bars.bottom() + 5, width(), height() - bars.bottom() - 5), Qt::AlignHCenter | Qt::AlignTop,
               m_code.data());
}

// ---- dialog

BarcodeLabelDialog::BarcodeLabelDialog(QWidget* context, const QString& currencySymbol, const QString& barcode,
                                       BarcodeSaveAction onSave, const QString& id, const QString& name, double price)
    : QDialog(widgethost::windowOf(context)), m_context(context), m_currencySymbol(currencySymbol), m_onSave(std::move(onSave)), m_id(id),
      m_nameText(name), m_price(price) {
    setObjectName(QStringLiteral("barcodeLabelDialog"));
    setModal(true);
    // Closing deletes the dialog, so code that runs on after an await holds it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(trKey("barcode_generator_title"));

    auto* root = new QVBoxLayout(this);

    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(barcodeIcon());
    auto* title = new QLabel(trKey("barcode_generator_title"));
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    title->setFont(tf);
    auto* closeX = new QToolButton;
    closeX->setObjectName(QStringLiteral("titleCloseButton"));
    closeX->setText(QStringLiteral("✕"));
    closeX->setAutoRaise(true);
    connect(closeX, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(closeX);
    root->addLayout(titleRow);

    auto* card = new QFrame;
    card->setFrameShape(QFrame::StyledPanel);
    card->setStyleSheet(QStringLiteral("QFrame { background: white; }"));
    auto* cardLayout = new QVBoxLayout(card);
    m_preview = new BarcodePreview;
    cardLayout->addWidget(m_preview, 0, Qt::AlignHCenter);
    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("barcodeName"));
    m_name->setAlignment(Qt::AlignHCenter);
    m_name->setToolTip(name);
    // Only this label is cut to 250 pixels; the tooltip has the full name, and the printed labels
    // are built from m_nameText.
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, 250));
    cardLayout->addWidget(m_name);
    m_priceChip = new QLabel(trKey("barcode_price_label",
                                       {{QStringLiteral("price"),
                                         currencySymbol + QLatin1Char(' ') + QString::number(price, 'f', 2)}}));
    m_priceChip->setObjectName(QStringLiteral("barcodePriceChip"));
    m_priceChip->setStyleSheet(QStringLiteral("QLabel { background: #E3F2FD; border-radius: 10px; padding: 3px 10px; }"));
    cardLayout->addWidget(m_priceChip, 0, Qt::AlignHCenter);
    root->addWidget(card);

    // One validator serves both fields. It also accepts an empty text, which is why run() checks
    // for an empty code and labelCount() has a fallback.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    root->addWidget(new QLabel(trKey("barcode_text_label")));
    m_code = new QLineEdit(startingCode(barcode, id));
    m_code->setObjectName(QStringLiteral("barcodeCodeField"));
    m_code->setPlaceholderText(trKey("barcode_text_hint"));
    m_code->setValidator(digits);
    root->addWidget(m_code);
    root->addWidget(new QLabel(trKey("print_quantity_label")));
    m_count = new QLineEdit(QStringLiteral("1"));
    m_count->setObjectName(QStringLiteral("barcodeCountField"));
    m_count->setPlaceholderText(trKey("labels_count_hint"));
    m_count->setValidator(digits);
    root->addWidget(m_count);

    auto* buttons = new QHBoxLayout;
    m_closeButton = new QPushButton(mnemonicSafe(trKey("close")));
    m_saveButton = new QPushButton(mnemonicSafe(trKey("save_pdf_btn")));
    m_printButton = new QPushButton(mnemonicSafe(trKey("print_labels_btn")));
    // As the default button it is also pressed by Enter in either field.
    m_printButton->setDefault(true);
    buttons->addWidget(m_closeButton);
    buttons->addStretch(1);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_printButton);
    root->addLayout(buttons);

    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { run(Output::Save); });
    connect(m_printButton, &QPushButton::clicked, this, [this] { run(Output::Print); });
    connect(m_code, &QLineEdit::textChanged, this, [this](const QString& t) { m_preview->setCode(t.trimmed()); });
    // The field got its text before textChanged was connected, so the first preview is set by
    // hand.
    m_preview->setCode(m_code->text().trimmed());
}

QString BarcodeLabelDialog::startingCode(const QString& barcode, const QString& id) {
    // The clock's milliseconds are written as a plain decimal number, which suits the digits-only
    // code field.
    if (barcode.isEmpty() || barcode == QLatin1String("null") || barcode == id)
        return QString::number(seams::clock().nowMs());
    return barcode;
}

int BarcodeLabelDialog::labelCount() const {
    bool ok = false;
    const int n = m_count->text().toInt(&ok);
    // An empty field fails to read and so does a number too large for int: 3000000000 gives 1
    // label. A typed 0 does read and is returned as 0, which produce() turns away.
    return ok ? n : 1;
}

void BarcodeLabelDialog::keyPressEvent(QKeyEvent* event) {
    // QDialog would turn Escape into reject(); accepting the key here stops that. Other keys,
    // Enter among them, keep their usual effect.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void BarcodeLabelDialog::setBusy(bool busy) {
    // The flag guards run() itself, which can be called without the buttons. Only a failed store
    // clears it again, since a successful one closes the dialog.
    m_busy = busy;
    m_saveButton->setEnabled(!busy);
    m_printButton->setEnabled(!busy);
}

void BarcodeLabelDialog::run(Output output) {
    const QString code = m_code->text().trimmed();
    if (code.isEmpty() || m_busy) return;
    setBusy(true);
    // The work outlives the dialog (it closes before the labels are made): it gets copies.
    auto task = produce(QPointer<BarcodeLabelDialog>(this), m_context, m_onSave, code, m_nameText, m_currencySymbol,
                        m_price, labelCount(), output);
}

// Every awaited call is made on a line of its own with named arguments: g++ 12 destroys
// temporaries that live across a co_await inside one expression twice.
QCoro::Task<> BarcodeLabelDialog::produce(QPointer<BarcodeLabelDialog> dialog, QPointer<QWidget> host,
                                          BarcodeSaveAction onSave, QString code, QString name, QString currencySymbol,
                                          double price, int count, Output output) {
    QString storeError;
    // Without a store action storeError stays empty, and the labels are made just as after a
    // successful store.
    if (onSave) {
        QCoro::Task<QString> storing = onSave(code);
        storeError = co_await std::move(storing);
    }
    if (!storeError.isEmpty()) {
        const QString message = QStringLiteral("Could not save the barcode: ") + storeError;
        // The dialog may have been closed while the code was being stored. If it is still there,
        // it stays open with its buttons enabled for another try; otherwise the message goes to
        // the host.
        if (dialog) {
            dialog->setBusy(false);
            showSnackBar(dialog, message, kBarcodeRed);
        } else {
            showSnackBar(host, message, kBarcodeRed);
        }
        co_return;
    }
    // Closing leads to deletion, so from here on only `host` is used, and it may become null
    // during any later await.
    if (dialog) dialog->accept();

    // Checked after the store, so a count of 0 still saves the code on the item and only skips the
    // labels.
    if (count <= 0) {
        showSnackBar(host, QStringLiteral("No labels to print."), kBarcodeOrange);
        co_return;
    }
    QCoro::Task<PdfTheme::Theme> loading = PdfTheme::get();
    const PdfTheme::Theme theme = co_await std::move(loading);
    const pdf::PdfDocument doc = BarcodeLabelSheet::build(BarcodeLabel{code, name, currencySymbol, price}, count, theme);
    if (!doc.error().isEmpty()) {
        showSnackBar(host, QStringLiteral("Could not make the labels: ") + doc.error(), kBarcodeRed);
        co_return;
    }

    if (output == Output::Print) {
        struct Outcome {
            bool painted = false;
            QString error;
        };
        // Shared with the paint callback, which keeps its own reference and its own copy of the
        // document, so it does not lean on this coroutine's locals.
        const auto outcome = std::make_shared<Outcome>();
        const seams::PageFormat format = doc.pageFormat();
        const QString job = QStringLiteral("Barcodes-") + code;
        const std::function<bool(QPagedPaintDevice*)> paint = [doc, outcome](QPagedPaintDevice* device) {
            // Set before painting begins, so a paint that fails is still reported as a failure and
            // not taken for a dismissed print dialog.
            outcome->painted = true;
            return doc.paint(device, &outcome->error);
        };
        QCoro::Task<bool> printing = seams::printService().print(format, job, paint);
        const bool printed = co_await std::move(printing);
        // Not painted and not printed: the print dialog was dismissed, which is no failure.
        if (!printed && outcome->painted) {
            const QString reason =
                outcome->error.isEmpty() ? QStringLiteral("the printer did not take the labels") : outcome->error;
            showSnackBar(host, QStringLiteral("Printing failed: ") + reason, kBarcodeRed);
        }
        co_return;
    }

    const QString caption = trKey("save_barcode_pdf_dialog");
    const QString proposed = QStringLiteral("Barcode-") + code + QStringLiteral(".pdf");
    const QString filter = QStringLiteral("PDF (*.pdf)");
    QCoro::Task<QString> choosing = seams::dialogs().saveFile(caption, proposed, filter);
    const QString path = co_await std::move(choosing);
    // Cancelling the file choice gives up only the PDF; the code was stored before this point.
    if (path.isEmpty()) {
        showSnackBar(host, trKey("barcode_saved_db_cancelled"), kBarcodeOrange);
        co_return;
    }
    QString error;
    const std::optional<QByteArray> bytes = doc.toPdf(&error);
    if (bytes) {
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and replaces the target only in commit(). If
        // opening, writing or committing fails, the steps after it are skipped and a file already
        // at that path keeps its old content.
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
            error = file.errorString();
    }
    if (!error.isEmpty()) {
        showSnackBar(host, QStringLiteral("Could not save the PDF: ") + error, kBarcodeRed);
        co_return;
    }
    showSnackBar(host, trKey("pdf_saved_to", {{QStringLiteral("path"), path}}), kBarcodeGreen);
}

BarcodeLabelDialog* BarcodeHelper::showBarcodeDialog(QWidget* context, const QString& currencySymbol,
                                                     const QString& barcode, BarcodeSaveAction onSave, const QString& id,
                                                     const QString& name, double price) {
    auto* dialog = new BarcodeLabelDialog(context, currencySymbol, barcode, std::move(onSave), id, name, price);
    DialogPlacer::place(dialog);
    // open() returns without waiting for the dialog to close, unlike exec(), so a caller that
    // keeps the returned pointer must expect it to dangle after closing, or hold it in a QPointer.
    dialog->open();
    return dialog;
}
