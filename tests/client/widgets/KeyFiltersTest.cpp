/*
 * Checks the number rules installed on line edits. Each case sets a starting text and puts the
 * cursor at its end. It then delivers new text as key clicks, a clipboard paste or an input-method
 * commit, and compares the resulting text with the expected one. A second test covers
 * installDecimalKeyFilter: a typed point is refused while the box already holds one, and editing
 * keys still work.
 */
#include "widgets/KeyFilters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

namespace {

// The rule of each mode holds however the text arrives: typed, pasted or committed by an
// input method.
TEST(NumberRule, HoldsForKeysPastesAndInputMethods)
{
    using Mode = NumberValidator::Mode;
    // The cases show that typed text is judged key by key: "1a2.5.x-," keeps only 1, 2, the first
    // point and 5. A paste is kept or refused whole: "2.0" pasted into a Digits box leaves "4",
    // although its digits alone would pass.
    enum class How
    {
        Typed,
        Pasted,
        InputMethod
    };
    const struct
    {
        Mode mode;
        const char *start;
        How how;
        const char *arriving;
        const char *result;
    } cases[] = {
        {Mode::Decimal, "", How::Typed, "1a2.5.x-,", "12.5"},
        {Mode::Decimal, "12", How::Pasted, ".5", "12.5"},
        {Mode::Decimal, "12.5", How::Pasted, ".3", "12.5"},
        {Mode::Decimal, "12", How::Pasted, "abc", "12"},
        {Mode::Decimal, "12", How::Pasted, "-3", "12"},
        {Mode::Decimal, "1", How::InputMethod, "２", "1"},
        {Mode::Decimal, "1", How::InputMethod, "5", "15"},
        {Mode::Digits, "4", How::Typed, ".2a0", "420"},
        {Mode::Digits, "4", How::Pasted, "2.0", "4"},
        {Mode::Quantity, "", How::Typed, "0305", "305"},
        {Mode::Quantity, "", How::Pasted, "07", ""},
        {Mode::Quantity, "3", How::InputMethod, "0", "30"},
    };
    // Each case builds a fresh QLineEdit, so no text, cursor or rule carries over from one case to
    // the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + c.arriving);
        QLineEdit edit;
        installNumberRule(&edit, c.mode);
        edit.setText(QString::fromUtf8(c.start));
        edit.setCursorPosition(edit.text().size());
        const QString arriving = QString::fromUtf8(c.arriving);
        switch (c.how) {
        case How::Typed:
            QTest::keyClicks(&edit, arriving);
            break;
        case How::Pasted:
            // The paste goes through the application clipboard, so each pasted case first
            // overwrites whatever the clipboard held.
            QApplication::clipboard()->setText(arriving);
            edit.paste();
            break;
        case How::InputMethod: {
            QInputMethodEvent commit;
            commit.setCommitString(arriving);
            QApplication::sendEvent(&edit, &commit);
            break;
        }
        }
        EXPECT_EQ(edit.text().toStdString(), c.result);
    }
}

TEST(NumberRule, ATypedPointIsDroppedWhileTheBoxHoldsOneEvenOverASelection)
{
    QLineEdit edit;
    installDecimalKeyFilter(&edit);
    edit.setText(QStringLiteral("12.5"));
    edit.selectAll();
    QTest::keyClick(&edit, '.');
    EXPECT_EQ(edit.text(), QStringLiteral("12.5"));
    // Backspace, Delete and arrows still edit.
    edit.setCursorPosition(4);
    // Backspace at position 4 removes the 5, leaving "12.". Home then Delete removes the 1, giving
    // "2.".
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), QStringLiteral("2."));
}

} // namespace
