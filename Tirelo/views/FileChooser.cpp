/*
 * Asks the user for files through Qt's file dialog and hands the choice to a callback, without
 * blocking the caller. The three public methods differ only in mode: `panelFor` builds the dialog,
 * `showMessage` moves the caller's sentence above the files, and `run` opens it and sees to the
 * single answer. Single-file requests go through `first`, which turns the list into one path,
 * empty on cancel. `FrenchFileColumns` sits between the dialog and its file model to reword the
 * columns.
 */
#include "Tirelo/views/FileChooser.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLocale>
#include <algorithm>
#include <memory>
#include <vector>

namespace tirelo {
namespace {

// Qt's file model writes sizes and dates in the locale of the environment (QLocale::system()),
// and its name for a folder has no French translation: the program's French instead.
class FrenchFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // The order is that of QFileSystemModel's columns, 0 to 3; these values are compared with its
    // column numbers, so they cannot be rearranged.
    enum Column { name, size, type, modified };

    QVariant data(const QModelIndex& index, int role) const override {
        // Names, and roles other than the displayed text such as icons, pass through unchanged.
        if (role == Qt::DisplayRole && index.column() != name) {
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                // The index belongs to this proxy; the file model understands only its own, hence
                // the mapping.
                const QModelIndex source = mapToSource(index);
                const QFileInfo info = files->fileInfo(source);
                const QLocale french;  // the program's default locale
                switch (index.column()) {
                    case size:
                        // A case that does not apply leaves the switch and falls back to Qt's own
                        // text: a folder's size, a file's type, a date that is not valid.
                        if (info.isFile()) return french.formattedDataSize(info.size());
                        break;
                    case type:
                        if (info.isDir()) return QStringLiteral("Dossier");
                        break;
                    case modified:
                        if (const QDateTime at = files->lastModified(source); at.isValid())
                            return french.toString(at, QLocale::ShortFormat);
                        break;
                    default: break;
                }
            }
        }
        return QIdentityProxyModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            switch (section) {
                case name: return QStringLiteral("Nom");
                case size: return QStringLiteral("Taille");
                case type: return QStringLiteral("Type");
                case modified: return QStringLiteral("Date de modification");
                default: break;
            }
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

// The caller's sentence goes above the files, where it has room to wrap; the title bar, which
// cuts long titles, gets a short one.
void showMessage(QFileDialog* dialog, const QString& message, const QString& shortTitle) {
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    // The dialog then keeps the title it was built with, which is the whole sentence.
    if (!grid || message.isEmpty()) return;
    struct Placed {
        QLayoutItem* item;
        int row, column, rows, columns;
    };
    std::vector<Placed> placed;
    // From the last to the first, because `takeAt` shifts the items that follow: the indexes still
    // to visit stay right. The position is read before the item is taken, as the grid forgets it
    // afterwards.
    for (int i = grid->count() - 1; i >= 0; --i) {
        Placed p{nullptr, 0, 0, 0, 0};
        grid->getItemPosition(i, &p.row, &p.column, &p.rows, &p.columns);
        p.item = grid->takeAt(i);
        placed.push_back(p);
    }
    int columns = 1;
    for (const Placed& p : placed) {
        // Everything moves down one row to free row 0: an item at row 2 goes to row 3. The widest
        // reach gives the message's span, so an item at column 1 spanning 2 columns makes it 3.
        grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
        columns = std::max(columns, p.column + p.columns);
    }
    auto* label = new QLabel(message, dialog);
    label->setObjectName(QStringLiteral("messageDuPanneau"));
    // Keeps Qt from reading the sentence as rich text, should it contain something that looks like
    // a tag.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    grid->addWidget(label, 0, 0, 1, columns);
    dialog->setWindowTitle(shortTitle);
}

QFileDialog* panelFor(QWidget* parent, const FileChooser::Panel& panel, QFileDialog::AcceptMode accept,
                      QFileDialog::FileMode mode) {
    auto* dialog = new QFileDialog(parent, panel.title);
    dialog->setObjectName(panel.objectName);
    // The dialog owns the proxy, so the two are deleted together.
    dialog->setProxyModel(new FrenchFileColumns(dialog));
    dialog->setAcceptMode(accept);
    dialog->setFileMode(mode);
    if (!panel.nameFilter.isEmpty()) dialog->setNameFilter(panel.nameFilter);
    // After the accept mode, which resets the button's label.
    if (!panel.acceptLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, panel.acceptLabel);
    if (!panel.defaultSuffix.isEmpty()) dialog->setDefaultSuffix(panel.defaultSuffix);
    if (!panel.proposedName.isEmpty()) dialog->selectFile(panel.proposedName);
    // Comes last because it rearranges the finished layout and replaces the title given to the
    // constructor.
    showMessage(dialog, panel.title,
                accept == QFileDialog::AcceptSave    ? QStringLiteral("Enregistrer un fichier")
                : mode == QFileDialog::ExistingFiles ? QStringLiteral("Ouvrir des fichiers")
                                                     : QStringLiteral("Ouvrir un fichier"));
    // The dialog deletes itself once closed, so nobody has to keep or free the pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

// Exactly one answer, whichever way the panel ends: the files chosen, or none.
void run(QFileDialog* dialog, FileChooser::Answers chosen) {
    // Shared by the two handlers, and on the heap because `run` returns while the panel is still
    // open. Whichever signal comes first sets it, and a later one finds it set and does nothing.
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
        // Cancelling answers too, with an empty list, so a caller can tell it from a choice.
        chosen(QStringList());
    });
    // Returns at once; the answer comes later from the event loop.
    dialog->open();
}

FileChooser::Answers first(FileChooser::Answer chosen) {
    return [chosen = std::move(chosen)](const QStringList& paths) {
        // `first()` on an empty list is not allowed, so a cancelled panel becomes an empty string.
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
    // Several files may be chosen, so the callback gets the list as it is, without `first`.
    run(panelFor(parent, panel, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles), std::move(chosen));
}

}  // namespace tirelo
