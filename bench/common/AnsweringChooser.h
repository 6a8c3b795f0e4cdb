#pragma once

#include <QString>

#include "Tirelo/views/FileChooser.h"

namespace tirelo::bench {

// Every file panel answered at once with `answer` (empty: cancelled).
class AnsweringChooser final : public FileChooser {
public:
    QString answer;
    void chooseFileToSave(QWidget*, const Panel&, Answer chosen) override { chosen(answer); }
    void chooseFileToOpen(QWidget*, const Panel&, Answer chosen) override { chosen(answer); }
    void chooseFilesToOpen(QWidget*, const Panel&, Answers chosen) override { chosen({answer}); }
};

}  // namespace tirelo::bench
