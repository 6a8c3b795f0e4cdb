#include "Tirelo/views/FileChooser.h"

#include <QFileDialog>
#include <memory>

namespace tirelo {
namespace {

QFileDialog* panelFor(QWidget* parent, const FileChooser::Panel& panel, QFileDialog::AcceptMode accept,
                      QFileDialog::FileMode mode) {
    auto* dialog = new QFileDialog(parent, panel.title);
    dialog->setObjectName(panel.objectName);
    dialog->setAcceptMode(accept);
    dialog->setFileMode(mode);
    if (!panel.nameFilter.isEmpty()) dialog->setNameFilter(panel.nameFilter);
    // After the accept mode, which resets the button's label.
    if (!panel.acceptLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, panel.acceptLabel);
    if (!panel.defaultSuffix.isEmpty()) dialog->setDefaultSuffix(panel.defaultSuffix);
    if (!panel.proposedName.isEmpty()) dialog->selectFile(panel.proposedName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

// Exactly one answer, whichever way the panel ends: the files chosen, or none.
void run(QFileDialog* dialog, FileChooser::Answers chosen) {
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [answered, chosen](const QStringList& paths) {
                         if (*answered) return;
                         *answered = true;
                         chosen(paths);
                     });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [answered, chosen] {
        if (*answered) return;
        *answered = true;
        chosen(QStringList());
    });
    dialog->open();
}

FileChooser::Answers first(FileChooser::Answer chosen) {
    return [chosen = std::move(chosen)](const QStringList& paths) {
        chosen(paths.isEmpty() ? QString() : paths.first());
    };
}

}  // namespace

void DialogFileChooser::chooseFileToSave(QWidget* parent, const Panel& panel, Answer chosen) {
    run(panelFor(parent, panel, QFileDialog::AcceptSave, QFileDialog::AnyFile), first(std::move(chosen)));
}

void DialogFileChooser::chooseFileToOpen(QWidget* parent, const Panel& panel, Answer chosen) {
    run(panelFor(parent, panel, QFileDialog::AcceptOpen, QFileDialog::ExistingFile),
        first(std::move(chosen)));
}

void DialogFileChooser::chooseFilesToOpen(QWidget* parent, const Panel& panel, Answers chosen) {
    run(panelFor(parent, panel, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles), std::move(chosen));
}

}  // namespace tirelo
