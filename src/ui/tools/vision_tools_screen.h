#pragma once

#include "services/optical_calculations.h"
#include "ui/widgets/clickable_row.h"

#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QComboBox;
class QLineEdit;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

// One tab of the calculators' tab bar: its icon and name on a pill that is dark navy while its
// tab is current and clear otherwise; the change fades over 250 ms.
class TabPill : public ClickableRow {
public:
    static constexpr int kChangeMs = 250;
    TabPill(int tab, char32_t icon, std::function<void()> onTap, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    // animate: fade from the present look; else jump to it.
    void setCurrent(bool current, bool animate);
    bool isCurrent() const { return m_current; }
    // 0 (clear, grey) to 1 (navy, white).
    qreal level() const { return m_level; }
    QVariantAnimation* fade() const { return m_fade; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static constexpr int kPadLeft = 16, kPadRight = 18, kPadV = 9, kIcon = 14, kGap = 8;
    QFont textFont(bool bold) const;
    char32_t m_icon;
    QString m_text;
    bool m_current = false;
    qreal m_level = 0;
    QVariantAnimation* m_fade = nullptr;
};

// Two panels (right eye first) side by side when the width they get is above 750, else one above
// the other.
class EyePair : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideBySideAbove = 750;
    EyePair(QWidget* right, QWidget* left, QWidget* parent = nullptr);
    bool sideBySide() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QBoxLayout* m_layout;
};

// The optical calculators: transposition, vertex distance and reading addition by age, on three
// tabs. Nothing is sent or stored; every opening starts afresh.
class VisionToolsScreen : public QWidget {
    Q_OBJECT
public:
    explicit VisionToolsScreen(QWidget* parent = nullptr);

    const optics::CalculatorState& state() const { return m_state; }
    const QList<TabPill*>& tabPills() const { return m_pills; }
    void _calculate();
    void _resetCalculator();
    void selectTab(int tab);

private:
    void rebuild();
    QWidget* _buildAppBar();
    QWidget* _buildHeroHeader();
    QWidget* _buildTabSelector();
    TabPill* _tabPill(int tab, const char* labelKey, char32_t icon);
    QWidget* _buildEyeInputCard(bool right);
    QWidget* _buildDropdownField(const char* labelKey, QString* value, const QString& objectName);
    QWidget* _buildTextInput(const char* labelKey, const QString& hint, QString* value, const QString& objectName,
                             Qt::InputMethodHints hints);
    QWidget* _buildAgeInputCard();
    QWidget* _buildTranspositionResults(bool right);
    QWidget* _bigResultValue(const char* labelKey, const QString& value, const QColor& color, const QString& objectName);
    QWidget* _smallResultCard(const char* labelKey, const QString& value, const QColor& color, char32_t icon,
                              const QString& objectName);
    QWidget* _buildVertexResults(bool right);
    QWidget* _buildAgeResultPanel();
    QWidget* _buildDocumentationSection();
    QWidget* _buildInfoRow(const char* titleKey, const char* textKey);
    QString _getCardTitle() const;
    QString _getCardSubtitle() const;

    optics::CalculatorState m_state;
    QScrollArea* m_scroll = nullptr;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_tabStrip;
    QList<TabPill*> m_pills;
};
