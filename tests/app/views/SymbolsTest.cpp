#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <string>
#include <vector>

#include "Tirelo/views/ViewKit.h"

namespace tirelo::test {
namespace {

std::vector<std::string> said;

void keep(QtMsgType, const QMessageLogContext&, const QString& message) {
    said.push_back(message.toStdString());
}

// Offscreen there is no icon theme: a symbol drawn as an icon (one with no character to stand
// for it in a text) shows its bundled drawing, which must be there and load without a word.
TEST(Symbols, EverySymbolDrawnAsAnIconHasItsBundledDrawing) {
    said.clear();
    const QtMessageHandler before = qInstallMessageHandler(keep);
    for (const QString& symbol : views::symbolNames()) {
        if (!views::symbolCharacter(symbol).isEmpty()) continue;
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_FALSE(views::symbolIcon(symbol).pixmap(16, 16).isNull());
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/tirelo/views/%1.svg").arg(symbol)));
    }
    qInstallMessageHandler(before);
    EXPECT_EQ(said, std::vector<std::string>());
}

}  // namespace
}  // namespace tirelo::test
