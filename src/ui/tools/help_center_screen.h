#pragma once

#include "ui/widgets/fa_icon.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

struct HelpStep {
    QString title;       // label key
    QString description; // label key
};

struct HelpTopic {
    QString title; // label key
    FaIconData icon;
    QString description; // label key
    QList<HelpStep> steps;
};

// The in-app user guide: eight topics in a side bar and the selected topic's numbered steps.
class HelpCenterScreen : public QWidget {
    Q_OBJECT
public:
    explicit HelpCenterScreen(QWidget* parent = nullptr);

    // The topics in their order.
    static const QList<HelpTopic>& topics();
    int selectedTopic() const { return m_selected; }
    void selectTopic(int index);

private:
    void rebuild();
    QWidget* _buildSidebarHeader();
    QWidget* _buildSidebarItem(int index);
    QWidget* _buildSidebarFooter();
    QWidget* _buildContentHeader();
    QWidget* _buildStepCard(int number, const HelpStep& step);

    int m_selected = 0;
    QVBoxLayout* m_topicList = nullptr;
    QVBoxLayout* m_content = nullptr;
};
