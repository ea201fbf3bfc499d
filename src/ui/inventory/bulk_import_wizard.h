#pragma once

#include "services/bulk_import_members.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;

// The stock lists' import wizard: download the template, fill it in, upload the finished file.
// One implementation for the four lists; the member table (BulkImportMember) says where they
// differ. The service calls get the list screen's context, never the wizard's, so that their
// messages appear over the list and outlive the wizard.
class BulkImportWizard : public QDialog {
    Q_OBJECT
public:
    BulkImportWizard(QWidget* listScreen, const QString& module, std::function<void()> onDone);

    // Shows the wizard over the list and returns at once. onDone runs after an import that the
    // server took, before its report opens.
    static BulkImportWizard* showBulkImportWizard(QWidget* listScreen, const QString& module,
                                                  std::function<void()> onDone);

    // The upload after the wizard has closed: the file choice and the request, then onDone and
    // the report, both only while the list is still open.
    static QCoro::Task<> upload(QPointer<QWidget> listScreen, QString module, std::function<void()> onDone);

    QPushButton* downloadButton() const { return m_download; }
    QPushButton* selectFileButton() const { return m_selectFile; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* titleLabel() const { return m_title; }

private:
    QPointer<QWidget> m_list;
    BulkImportMember m_member;
    std::function<void()> m_onDone;
    QLabel* m_title = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_selectFile = nullptr;
    QPushButton* m_cancel = nullptr;
};

// The summary of an import: counts added and refused, and the refused rows.
class ImportReportDialog : public QDialog {
    Q_OBJECT
public:
    ImportReportDialog(const BulkImportMember& member, const BulkImportReport& report, QWidget* parent = nullptr);

    // Shows the report over the list and returns at once; it deletes itself when closed.
    static ImportReportDialog* showImportReportDialog(QWidget* listScreen, const QString& module,
                                                      const BulkImportReport& report);

    QLabel* addedLabel() const { return m_added; }
    QLabel* refusedLabel() const { return m_refused; }
    // The all-passed line; null when the report lists failures.
    QLabel* allPassedLabel() const { return m_allPassed; }
    // The failure rows' widgets (badge, identifier, reason per row); empty without failures.
    const QList<QList<QLabel*>>& failureRows() const { return m_rows; }
    bool showsNoErrorsBox() const { return m_noErrors; }
    QPushButton* doneButton() const { return m_done; }

private:
    QLabel* m_added = nullptr;
    QLabel* m_refused = nullptr;
    QLabel* m_allPassed = nullptr;
    QList<QList<QLabel*>> m_rows;
    bool m_noErrors = false;
    QPushButton* m_done = nullptr;
};
