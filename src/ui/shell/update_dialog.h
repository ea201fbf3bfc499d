#pragma once

#include <QCoroTask>
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// The update offer: versions, release notes, then the download's progress or its error.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    enum class Phase { Idle, Downloading, Error, Downloaded };

    UpdateDialog(QWidget* parent, const QString& current, const QString& latest, const QString& downloadUrl,
                 const QString& releaseNotes);

    // Runs the update check for the home frame: offers the update over context while it is shown.
    static void checkForUpdates(QWidget* context);
    // Opens the dialog over context (a widget that is still shown); answers it, or null.
    static UpdateDialog* _showUpdateDialog(QObject* context, const QString& current, const QString& latest,
                                           const QString& downloadUrl, const QString& releaseNotes);
    // One version chip: the label and ": " in grey, then the value in colour.
    static QLabel* _buildVersionBadge(const QString& label, const QString& value, const QColor& color);

    Phase phase() const { return m_phase; }
    double progress() const { return m_progress; }
    QString errorText() const { return m_error; }
    QString releaseNotesText() const;
    QString statusText() const;
    QPushButton* updateButton() const { return m_update; }
    QPushButton* remindButton() const { return m_remind; }
    QProgressBar* progressBar() const { return m_bar; }

    // "Update Now".
    void updateNow();

signals:
    void phaseChanged(UpdateDialog::Phase phase);
    void progressChanged(double fraction);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

private:
    QCoro::Task<> runUpdate();
    void setPhase(Phase phase);
    void setProgress(double fraction);

    QString m_downloadUrl;
    Phase m_phase = Phase::Idle;
    double m_progress = 0.0;
    QString m_error;
    QLabel* m_notes = nullptr;
    QWidget* m_downloadBox = nullptr;
    QLabel* m_percent = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_doneLabel = nullptr;
    QPushButton* m_remind = nullptr;
    QPushButton* m_update = nullptr;
    QPushButton* m_close = nullptr;
};
