#pragma once

#include "services/optical_calculations.h"

#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QComboBox;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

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
    void _calculate();
    void _resetCalculator();
    void selectTab(int tab);

private:
    void rebuild();
    QWidget* _buildAppBar();
    QWidget* _buildHeroHeader();
    QWidget* _buildTabSelector();
    QWidget* _tabPill(int tab, const char* labelKey, char32_t icon);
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
};
