/*
 * Shows a centred title over a notice and fills both from label keys in the callback given to
 * onLanguageChanged, the one place that sets their texts. A later setContent() call puts another
 * widget in the notice's place.
 */
#include "ui/shell/placeholder_screen.h"

#include "core/localization.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString& titleKey, QWidget* parent)
    : QWidget(parent), m_titleKey(titleKey) {
    setObjectName(QStringLiteral("placeholderScreen"));
    auto* col = new QVBoxLayout(this);
    col->setAlignment(Qt::AlignCenter);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("placeholderTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont f = m_title->font();
    f.setPixelSize(26);
    f.setBold(true);
    m_title->setFont(f);
    m_title->setStyleSheet(QStringLiteral("color: #0F172A;"));
    col->addWidget(m_title);
    m_note = new QLabel(this);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    m_note->setMinimumWidth(420);
    m_note->setStyleSheet(QStringLiteral("color: #64748B;"));
    col->addWidget(m_note);
    onLanguageChanged(this, [this] {
        m_title->setText(trKey(m_titleKey));
        m_note->setText(trKey("screen_not_available"));
    });
}

QString PlaceholderScreen::titleText() const {
    return m_title->text();
}

void PlaceholderScreen::setContent(QWidget* content) {
    // The cast holds because the constructor installed a QVBoxLayout.
    auto* col = static_cast<QVBoxLayout*>(layout());
    // With the centring cleared, the layout fills the page and the stretch of 1 gives `content`
    // the spare height.
    col->setAlignment(Qt::Alignment());
    // Hidden, not deleted: the language callback still writes to this label.
    m_note->hide();
    content->setParent(this);
    col->addWidget(content, 1);
}
