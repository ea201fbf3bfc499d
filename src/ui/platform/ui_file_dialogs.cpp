#include "ui/platform/ui_file_dialogs.h"

#include "ui/platform/dialog_runner.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Where a proposed file name goes: the documents folder, made when it is missing (a fresh
// account may have none); the home folder when it cannot be made. Never a folder that is not
// there, where the proposed path could not be saved.
QString documentsFolder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QDir().mkpath(docs)) return docs;
    return QDir::homePath();
}

// Shows the dialog and answers the chosen paths, or none when it was dismissed.
QCoro::Task<QStringList> run(QFileDialog* shown) {
    const AwaitedDialog<QFileDialog> dialog(shown);
    auto running = dialog.run();
    const int result = co_await std::move(running);
    QStringList chosen;
    if (dialog && result == QDialog::Accepted) chosen = dialog->selectedFiles();
    co_return chosen;
}

} // namespace

QCoro::Task<QString> UiFileDialogs::saveFile(const QString& caption, const QString& suggestedPath, const QString& filter) {
    const QString start = QFileInfo(suggestedPath).isRelative() ? QDir(documentsFolder()).filePath(suggestedPath) : suggestedPath;
    auto* dialog = new QFileDialog(dialogParent(), caption, start, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const auto suffix = QRegularExpression(QStringLiteral(R"(\*\.(\w+))")).match(filter);
    if (suffix.hasMatch()) dialog->setDefaultSuffix(suffix.captured(1));
    dialog->selectFile(start);
    const QStringList chosen = co_await run(dialog);
    co_return chosen.value(0);
}

QCoro::Task<QStringList> UiFileDialogs::openFiles(const QString& caption, const QString& filter, bool multiple) {
    auto* dialog = new QFileDialog(dialogParent(), caption, documentsFolder(), filter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    co_return co_await run(dialog);
}

QCoro::Task<QString> UiFileDialogs::pickFolder(const QString& caption) {
    auto* dialog = new QFileDialog(dialogParent(), caption, documentsFolder());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    const QStringList chosen = co_await run(dialog);
    co_return chosen.value(0);
}
