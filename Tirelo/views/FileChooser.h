#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace tirelo {

// The open and save panels of every view, answered by callback: no panel runs a nested event
// loop, so a lock that fires meanwhile cannot delete the view under it. The composition root
// gives the desktop's; tests give one that answers at once.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // The path chosen, or an empty text when the user cancelled.
    using Answer = std::function<void(const QString& path)>;
    // The paths chosen, or none when the user cancelled.
    using Answers = std::function<void(const QStringList& paths)>;

    // What a panel shows besides the files; an empty field keeps the panel's own default. Every
    // field has an initialiser, so callers name only what they set.
    struct Panel {
        QString objectName{};     // how tests and journeys find the panel
        QString title{};          // the panel's message
        QString nameFilter{};     // empty: every file
        QString acceptLabel{};    // the confirm button
        QString proposedName{};   // save panels: the name offered
        QString defaultSuffix{};  // save panels: added to a name typed without a suffix
    };

    // One file to write.
    virtual void chooseFileToSave(QWidget* parent, const Panel& panel, Answer chosen) = 0;
    // One existing file, no folder.
    virtual void chooseFileToOpen(QWidget* parent, const Panel& panel, Answer chosen) = 0;
    // Existing files, several at once, no folder.
    virtual void chooseFilesToOpen(QWidget* parent, const Panel& panel, Answers chosen) = 0;
};

// Over QFileDialog, window-modal and opened with open().
class DialogFileChooser final : public FileChooser {
public:
    void chooseFileToSave(QWidget* parent, const Panel& panel, Answer chosen) override;
    void chooseFileToOpen(QWidget* parent, const Panel& panel, Answer chosen) override;
    void chooseFilesToOpen(QWidget* parent, const Panel& panel, Answers chosen) override;
};

}  // namespace tirelo
