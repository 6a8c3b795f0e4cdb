/*
 * Checks the state behind a password generator: its starting values, the notifications its setters
 * send, and how kinds are read from text and settings compared. The tests share nothing; each
 * builds its own model or settings.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Tirelo/session/PasswordGeneratorModel.h"
#include "tests/support/session/SignalRecorder.h"

namespace tirelo::test {
namespace {

TEST(PasswordGeneratorModelTest, StartsFromTheDefaultsAndPrintsTheMaskOnly) {
    PasswordGeneratorModel model;
    EXPECT_EQ(model.kind(), PasswordGeneratorKind::characters);
    EXPECT_EQ(model.characterOptions(), (PasswordGeneratorOptions{20, false, false}));
    EXPECT_EQ(model.passphraseOptions(), (PassphraseOptions{6, false, false}));
    EXPECT_EQ(model.value(), "");
    EXPECT_FALSE(model.errorMessage());
    model.setValue("secret-tres-long");
    std::ostringstream out;
    out << model;
    // The value set above has sixteen characters, yet eight bullets are printed, so the output
    // gives away neither the text nor its length.
    EXPECT_EQ(out.str(),
              "PasswordGeneratorModel(value: \xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
              "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2)");
}

TEST(PasswordGeneratorModelTest, AWriteNotifiesOnlyItsOwnPropertyAndOnlyWhenItChanges) {
    PasswordGeneratorModel model;
    SignalRecorder recorder(model);
    // 20 is already the default length and the error message is already empty, so neither write
    // may notify; 21 below is the first real change.
    model.setLength(20);
    model.setErrorMessage(std::nullopt);
    EXPECT_TRUE(recorder.notified().empty());
    model.setLength(21);
    model.setValue("a");
    model.setValue("a");
    EXPECT_EQ(recorder.notified(), (std::vector<std::string>{"length", "value"}));
}

TEST(PasswordGeneratorModelTest, KindsFromExactTextsOnlyAndSettingsComparedFieldByField) {
    EXPECT_EQ(passwordGeneratorKind::fromRawValue("words"), PasswordGeneratorKind::words);
    EXPECT_EQ(passwordGeneratorKind::fromRawValue("characters"), PasswordGeneratorKind::characters);
    EXPECT_EQ(passwordGeneratorKind::fromRawValue("Words"), std::nullopt);
    EXPECT_EQ(passwordGeneratorKind::fromRawValue(""), std::nullopt);
    PasswordGeneratorSettings a{PasswordGeneratorKind::words, {20, false, false}, {6, false, false}};
    PasswordGeneratorSettings b = a;
    EXPECT_EQ(a, b);
    // One flag inside the nested passphrase options is enough to make the whole settings differ.
    b.words.appendsDigit = true;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tirelo::test
