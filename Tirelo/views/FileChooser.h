#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tirelo {

// The open and save panels, answered by callback: no panel runs a nested event loop, so a lock
// that fires meanwhile cannot delete the view under it. Tests give one that answers at once.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // `chosen` gets the path, or an empty text when the user cancelled.
    using Answer = std::function<void(const QString& path)>;

    // One file to write, `proposedName` offered, limited to `nameFilter`; names typed without a
    // suffix get `defaultSuffix`.
    virtual void chooseFileToSave(QWidget* parent, const QString& proposedName, const QString& nameFilter,
                                  const QString& defaultSuffix, Answer chosen) = 0;
    // One existing file, no folder, limited to `nameFilter`.
    virtual void chooseFileToOpen(QWidget* parent, const QString& nameFilter, Answer chosen) = 0;
};

// Over QFileDialog, window-modal and opened with open().
class DialogFileChooser final : public FileChooser {
public:
    void chooseFileToSave(QWidget* parent, const QString& proposedName, const QString& nameFilter,
                          const QString& defaultSuffix, Answer chosen) override;
    void chooseFileToOpen(QWidget* parent, const QString& nameFilter, Answer chosen) override;
};

}  // namespace tirelo
