#include "ui/widgets/language_selector_dropdown.h"

#include "core/localization.h"
#include "ui/widgets/fa_icon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

namespace {
// Draws the entries bold and right-aligned, as the closed box shows its value.
class ChoiceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->font.setBold(true);
        option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    }
};
} // namespace

const QList<QPair<QString, QString>>& LanguageSelectorDropdown::choices() {
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("🇬🇧 English"), QStringLiteral("en")},
        {QStringLiteral("🇪🇸 Español"), QStringLiteral("es")},
        {QStringLiteral("🇸🇦 العربية"), QStringLiteral("ar")},
        {QStringLiteral("🇫🇷 Français"), QStringLiteral("fr")},
        {QStringLiteral("🇵🇹 Português"), QStringLiteral("pt")},
        {QStringLiteral("🇵🇰 اردو"), QStringLiteral("ur")},
        {QStringLiteral("🇹🇷 Türkçe"), QStringLiteral("tr")},
        {QStringLiteral("🇮🇳 हिन्दी"), QStringLiteral("hi")},
    };
    return list;
}

LanguageSelectorDropdown::LanguageSelectorDropdown(bool fillsWidth, std::function<void()> onLanguageChanged,
                                                   QWidget* parent)
    : QWidget(parent), m_fillsWidth(fillsWidth), m_onChanged(std::move(onLanguageChanged)) {
    setObjectName(QStringLiteral("languageSelector"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(42);
    setStyleSheet(QStringLiteral(
        "#languageSelector { background: #1E293B; border-radius: 10px; }"
        "#languageSelector QLabel { color: white; }"
        "#languageSelector QComboBox { color: white; background: transparent; border: none; font-weight: "
        "bold; padding-right: 4px; }"
        "#languageSelector QComboBox QAbstractItemView { color: #0F172A; background: white; }"));
    setSizePolicy(fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(new FaIcon(fa::globe, 16, Qt::white, this));
    m_label = new QLabel(this);
    row->addWidget(m_label);
    if (fillsWidth) row->addStretch(1);

    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("languageCombo"));
    m_combo->setItemDelegate(new ChoiceDelegate(m_combo));
    // Every entry is one line of the same font: measuring one is enough, and sparing the list
    // the measure of eight scripts (flags, Arabic, Devanagari...) keeps it off the first frame.
    if (auto* list = qobject_cast<QListView*>(m_combo->view())) list->setUniformItemSizes(true);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto& [label, code] : choices())
        m_combo->addItem(label, code);
    row->addWidget(m_combo);
    syncToCurrent();

    connect(m_combo, &QComboBox::activated, this, &LanguageSelectorDropdown::choose);
    ::onLanguageChanged(this, [this] {
        m_label->setText(trKey("language"));
        syncToCurrent();
    });
}

void LanguageSelectorDropdown::syncToCurrent() {
    const int i = m_combo->findData(Localization::instance().currentLanguage());
    m_combo->setCurrentIndex(i < 0 ? 0 : i);
}

void LanguageSelectorDropdown::choose(int index) {
    if (index < 0 || index >= choices().size()) return;
    const QString code = choices().at(index).second;
    if (code == Localization::instance().currentLanguage()) {
        syncToCurrent();
        return;
    }
    Localization::instance().setLanguage(code);
    // The callback usually rebuilds the screen that holds this control; it runs last.
    if (m_onChanged) {
        const auto callback = m_onChanged; // may delete this
        callback();
    }
}
