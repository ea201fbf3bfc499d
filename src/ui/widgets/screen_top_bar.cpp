#include "ui/widgets/screen_top_bar.h"

#include "core/localization.h"
#include "ui/widgets/fa_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

ScreenTopBar::ScreenTopBar(const QString& title, bool withBack, bool fixedTitle, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("screenTopBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#screenTopBar { background:#1e293b; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    if (withBack) {
        m_back = new QToolButton(this);
        m_back->setObjectName(QStringLiteral("backButton"));
        m_back->setAutoRaise(true);
        m_back->setCursor(Qt::PointingHandCursor);
        connect(m_back, &QToolButton::clicked, this, &ScreenTopBar::backPressed);
        row->addWidget(m_back);
    }
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("screenTitle"));
    m_title->setStyleSheet(QStringLiteral("color:white; font-size:16px; font-weight:700; background:transparent;"));
    row->addWidget(m_title, 1);
    onLanguageChanged(this, [this, title, fixedTitle] {
        m_title->setText(fixedTitle ? title : trKey(title));
        if (m_back) {
            m_back->setToolTip(trKey("back"));
            m_back->setIcon(FaIcon::toIcon(fa::arrowLeft, 16, Qt::white));
        }
    });
}
