#include "Tirelo/views/FileChooser.h"

#include <QFileDialog>
#include <QPointer>
#include <memory>

namespace tirelo {
namespace {

void run(QFileDialog* dialog, FileChooser::Answer chosen) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Exactly one answer, whichever way the panel ends.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answered, chosen](const QString& path) {
        if (*answered) return;
        *answered = true;
        chosen(path);
    });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [answered, chosen] {
        if (*answered) return;
        *answered = true;
        chosen(QString());
    });
    dialog->open();
}

}  // namespace

void DialogFileChooser::chooseFileToSave(QWidget* parent, const QString& proposedName,
                                         const QString& nameFilter, const QString& defaultSuffix,
                                         Answer chosen) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilter);
    dialog->setDefaultSuffix(defaultSuffix);
    dialog->selectFile(proposedName);
    run(dialog, std::move(chosen));
}

void DialogFileChooser::chooseFileToOpen(QWidget* parent, const QString& nameFilter, Answer chosen) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter);
    run(dialog, std::move(chosen));
}

}  // namespace tirelo
