#include "ui/orders/lens_selector.h"

#include "core/localization.h"
#include "core/text_cell.h"
#include "services/feedback_helper.h"
#include "services/stock_pickers.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/suggestion_popup.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr FaIconData kBulb{0xf0eb};

QWidget* badgeFor(lenspicker::Badge badge) {
    switch (badge) {
    case lenspicker::Badge::Suggested: return new FaIcon(fa::check, 14, QColor(0x2e7d32));
    case lenspicker::Badge::OutOfStock: return new FaIcon(fa::ban, 14, QColor(0xc62828));
    case lenspicker::Badge::Low: return new FaIcon(fa::warning, 14, QColor(0xef6c00));
    case lenspicker::Badge::InStock: return new FaIcon(fa::eye, 14, QColor(0x1565c0));
    }
    return nullptr;
}
} // namespace

LensSelector::LensSelector(const QString& key, Inputs inputs, std::function<void(bool)> onCustomChanged,
                           std::function<void(const std::optional<LensModel>&)> onLensSelected,
                           const QString& labelKey, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)), m_onCustomChanged(std::move(onCustomChanged)),
      m_onLensSelected(std::move(onLensSelected)) {
    setObjectName(key);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_title = new QLabel(this);
    m_title->setStyleSheet(QStringLiteral("font-weight:700; color:#37474f;"));
    layout->addWidget(m_title);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("lensSearchField"));
    m_field->setPlaceholderText(trKey("search_lens_name_custom_hint"));
    m_field->addAction(FaIcon::toIcon(fa::search, 14, QColor(0x607d8b)), QLineEdit::LeadingPosition);
    m_clear = m_field->addAction(FaIcon::toIcon(fa::times, 14, QColor(0x90a4ae)), QLineEdit::TrailingPosition);
    m_clear->setToolTip(QStringLiteral("Clear Lens Selection"));
    auto* labeled = new LabeledField(QStringLiteral("search_lens_custom"), m_field, this);
    layout->addWidget(labeled);
    onLanguageChanged(this, [this, labelKey] { m_title->setText(trKey(labelKey)); });

    m_popup = new SuggestionPopup(m_field);
    // The picker beside this one keeps its field at the top.
    layout->addStretch(1);
    showListState();
    connect(m_popup, &SuggestionPopup::chosen, this, [this](int index) {
        if (index >= 0 && index < int(m_options.size())) take(m_options[index], false);
    });
    connect(m_field, &QLineEdit::textEdited, this, &LensSelector::onTyped);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // Enter accepts the entry: the list (or its "press enter" hint) closes, and the fields
        // below stay where they are for the next click.
        const QString entry = m_field->text();
        if (!entry.trimmed().isEmpty()) m_popup->dismiss();
        scan(entry);
    });
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        refreshOptions();
        updateClearButton();
    });
    connect(m_clear, &QAction::triggered, this, &LensSelector::clearSelection);
    refreshOptions();
    updateClearButton();
    refill();
}

void LensSelector::showListState() {
    // Stock that could not be loaded says so: "no matched lens" would have the person type in a
    // lens the stock holds.
    m_popup->setMessage(m_in.lensesNotLoaded ? m_in.lensesNotLoaded->text()
                                             : QStringLiteral("No matched lens. Press enter to accept custom entry."));
}

void LensSelector::setInputs(Inputs inputs) {
    const bool choiceChanged = inputs.selectedLens != m_in.selectedLens || inputs.isCustomLens != m_in.isCustomLens;
    const bool powersChanged = inputs.eyeSph != m_in.eyeSph || inputs.eyeCyl != m_in.eyeCyl;
    m_in.lenses = std::move(inputs.lenses);
    m_in.lensesNotLoaded = inputs.lensesNotLoaded;
    showListState();
    m_in.eyeSph = inputs.eyeSph;
    m_in.eyeCyl = inputs.eyeCyl;
    if (choiceChanged) {
        m_in.selectedLens = inputs.selectedLens;
        m_in.isCustomLens = inputs.isCustomLens;
        m_in.customLensController = inputs.customLensController;
    }
    if (powersChanged) {
        // New powers make a new, empty field; a chosen stock lens no longer fits and is dropped,
        // a typed lens comes back into the new field. A lens the form chose in the same change
        // (a stored order was loaded with its powers) is the order's own and stays.
        const bool hadLens = m_in.selectedLens.has_value() && !choiceChanged;
        if (hadLens) m_in.selectedLens.reset();
        m_field->clear();
        if (hadLens) {
            QPointer<LensSelector> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self) self->m_onLensSelected(std::nullopt);
            });
        }
    }
    refreshOptions();
    updateClearButton();
    if (choiceChanged || powersChanged) refill();
}

void LensSelector::onTyped(const QString& text) {
    m_in.selectedLens.reset();
    if (!text.trimmed().isEmpty()) {
        m_in.isCustomLens = true;
        m_in.customLensController->setText(text);
        m_onCustomChanged(true);
        m_onLensSelected(std::nullopt);
        scan(text);
    } else {
        m_in.isCustomLens = false;
        m_in.customLensController->clear();
        m_onCustomChanged(false);
        m_onLensSelected(std::nullopt);
    }
    updateClearButton();
}

void LensSelector::scan(const QString& code) {
    if (code.isEmpty()) return;
    if (const auto local = lenspicker::byBarcode(m_in.lenses, code)) return take(*local, true);
    if (code.size() < 6) return;
    QPointer<LensSelector> self(this);
    ++m_lookupsRunning;
    m_loading = true;
    refreshOptions();
    // Overlapping lookups are fine: each answer is checked against the field when it arrives.
    [](QPointer<LensSelector> self, QString code) -> QCoro::Task<> {
        QCoro::Task<std::optional<std::vector<LensModel>>> lookup = lenspicker::lookup(code);
        const auto found = co_await std::move(lookup);
        if (!self) co_return;
        if (--self->m_lookupsRunning == 0) self->m_loading = false;
        self->refreshOptions();
        // Only an exact barcode is taken, and only while the field still holds that code: the
        // backend's first hit for a typed text is not the lens the user meant.
        if (!found || self->m_field->text() != code) co_return;
        for (const LensModel& lens : *found)
            if (lens.barcode == code) co_return self->take(lens, true);
    }(self, code);
}

void LensSelector::take(LensModel lens, bool fromCode) {
    if (fromCode) FeedbackHelper::success();
    m_in.selectedLens = lens;
    m_in.isCustomLens = false;
    m_in.customLensController->clear();
    m_field->setText(lenspicker::pickedText(lens, fromCode));
    updateClearButton();
    m_onCustomChanged(false);
    m_onLensSelected(lens);
}

void LensSelector::clearSelection() {
    m_field->clear();
    m_in.customLensController->clear();
    m_in.selectedLens.reset();
    m_in.isCustomLens = false;
    updateClearButton();
    m_onCustomChanged(false);
    m_onLensSelected(std::nullopt);
}

void LensSelector::refill() {
    QPointer<LensSelector> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_field->text().isEmpty()) return;
        if (self->m_in.selectedLens)
            self->m_field->setText(lenspicker::refillText(*self->m_in.selectedLens));
        else if (self->m_in.isCustomLens && self->m_in.customLensController && !self->m_in.customLensController->isEmpty())
            self->m_field->setText(self->m_in.customLensController->text());
    });
}

void LensSelector::refreshOptions() {
    // While the field shows the chosen stock lens (as a pick, a scan or a refill writes it), the
    // list offers that lens: it never says that no lens matched (nor waits for a lookup) beside a
    // lens that did.
    const std::optional<LensModel>& chosen = m_in.selectedLens;
    const QString text = m_field->text();
    const bool showsChosen = chosen && (text == lenspicker::pickedText(*chosen, true) || text == lenspicker::pickedText(*chosen, false) ||
                                        text == lenspicker::refillText(*chosen));
    m_options = showsChosen ? std::vector<LensModel>{*chosen} : lenspicker::options(m_in.lenses, text, m_in.eyeSph, m_in.eyeCyl);
    if (m_loading && !showsChosen) {
        m_popup->setBusy();
        return;
    }
    QList<QWidget*> rows;
    for (const LensModel& lens : m_options) {
        const bool suggested = lenspicker::isSuggested(lens, m_in.eyeSph, m_in.eyeCyl);
        QWidget* tag = nullptr;
        if (suggested) {
            auto* label = new QLabel(QStringLiteral("Suggested"));
            label->setObjectName(QStringLiteral("suggestedTag"));
            label->setStyleSheet(QStringLiteral("color:#2e7d32; font-size:10px; font-weight:700;"));
            auto* box = new QWidget;
            auto* l = new QHBoxLayout(box);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(2);
            l->addWidget(new FaIcon(kBulb, 10, QColor(0x2e7d32)));
            l->addWidget(label);
            tag = box;
        }
        rows << suggestionRow(badgeFor(lenspicker::badge(lens, suggested)), lenspicker::rowTitle(lens),
                              lenspicker::rowSubtitle(lens), lens.quantity <= 0 ? QColor(0xc62828) : QColor(0x607d8b),
                              tag, nullptr, suggested ? QColor(0xe8f5e9) : QColor());
    }
    m_popup->setRows(rows);
}

void LensSelector::updateClearButton() {
    m_clear->setVisible(!m_field->text().isEmpty() || m_in.selectedLens || m_in.isCustomLens);
}
