// Pictures set from the product and payment-account dialogs, stored and shown by the real service.
#include "LiveServer.h"

#include "UiHelpers.h"
#include "masterdata/MasterListPage.h"
#include "masterdata/PhotoPanel.h"
#include "masterdata/U_addProduct.h"
#include "masterdata/U_paytype.h"
#include "masterdata/U_product.h"
#include "tables/RecordTable.h"
#include "widgets/SearchBox.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Finds the button by object name anywhere under the window and clicks it; a failed lookup is
// recorded and returns from this helper only, so the caller goes on.
void click(QWidget *window, const char *name)
{
    auto *button = window->findChild<QPushButton *>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

// "选择图片…", answering the file dialog with `path` (empty: cancelled).
void choosePicture(QWidget *dialog, const QString &path)
{
    // The handler is registered before the click, because the click opens the file dialog modally
    // and only returns once the handler has closed it; an empty path rejects the dialog as a
    // cancel would.
    onNextModal([path](QWidget *modal) {
        auto *files = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(files, nullptr);
        if (path.isEmpty()) {
            files->reject();
            return;
        }
        // Typed into the file name box, as an operator may: the folder view loads in the background.
        auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
        static_cast<QDialog *>(files)->done(QDialog::Accepted);
    });
    click(dialog, "BitBtn_choosePicture");
}

// Returns an invalid colour when the panel is missing or holds no picture. Otherwise it returns
// the colour at the centre of the shown pixmap. The pictures are solid fills, so any scaling of
// the pixmap leaves that centre pixel the fill colour.
QColor shownColour(QWidget *dialog)
{
    auto *panel = dialog->findChild<PhotoPanel *>(QStringLiteral("Panel_image"));
    if (!panel || !panel->hasPicture())
        return QColor();
    const QImage image = panel->Image1->pixmap().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Reads the field only when the list holds exactly one row. Otherwise it returns, for example, "(2
// rows)", so a find that matched too much or nothing shows up in the failure instead of reading a
// wrong row.
QString cell(const RecordTable &table, const QString &field)
{
    return table.count() == 1 ? table.text(0, table.fieldIndex(field)) : QStringLiteral("(%1 rows)").arg(table.count());
}

// One dialog tested the same way: the opener of its list page, a search text that finds only the
// new record, the list column holding the stored picture name, and a filler for the fields the
// save needs.
struct Road
{
    const char *what;
    bool (*openPage)(PageHost &);
    const char *search;
    QString pictureField; // the list column holding the name
    std::function<void(QWidget *dialog)> fill;
};

class PicturesE2ETest : public ::testing::Test
{
protected:
    // Saves a 240×160 solid image in the format its extension names, with an Author text entry, so
    // the test can check that the stored file no longer carries that text.
    QString writePicture(const QString &name, Qt::GlobalColor colour)
    {
        QImage image(240, 160, QImage::Format_RGB32);
        image.fill(colour);
        image.setText(QStringLiteral("Author"), QStringLiteral("secret camera owner"));
        const QString path = files.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    LiveHost host;
    MessageRecorder messages;
    QTemporaryDir files;
};

TEST_F(PicturesE2ETest, APictureChosenInTheDialogIsStoredSavedAndShownAgainAfterReopening)
{
    const QString red = writePicture(QStringLiteral("red.png"), Qt::red);
    const QString blue = writePicture(QStringLiteral("blue.jpg"), Qt::blue);
    const Road roads[] = {
        {"product", TFproduct::bShowForm, "PH-1", QStringLiteral("照片"),
         [](QWidget *dialog) {
             dialog->findChild<QLineEdit *>(QStringLiteral("Edit_Num"))->setText(QStringLiteral("PH-1"));
             dialog->findChild<QLineEdit *>(QStringLiteral("Edit_Name"))->setText(QStringLiteral("带图商品"));
             // The shop's one type, taken when the box is left for the save.
             static_cast<TFaddProduct *>(dialog)->SearchBox_ProductTypeName->setText(QStringLiteral("默认商品类型"));
         }},
        {"payment account", TFpaytype::bShowForm, "微信", QStringLiteral("二维码"),
         [](QWidget *dialog) {
             dialog->findChild<QLineEdit *>(QStringLiteral("Edit_Name"))->setText(QStringLiteral("微信收款"));
         }},
    };
    // A stored name is the enterprise id, a hyphen, 32 lowercase hex digits and the extension; for
    // enterprise 3 that is "3-" followed by the digits and ".png".
    const QRegularExpression issued(QStringLiteral("^%1-[0-9a-f]{32}\\.(png|jpg)$").arg(host.login().enterpriseId));
    for (const Road &road : roads) {
        SCOPED_TRACE(road.what);
        messages.clear();
        road.openPage(host);
        auto *page = qobject_cast<MasterListPage *>(host.lastPage());
        ASSERT_NE(page, nullptr);

        // "空白新增": a cancelled file dialog changes nothing; the chosen file shows as stored.
        QColor shownBeforeSave;
        // Runs inside the modal add dialog opened at the add click. The cancelled choice must
        // leave nothing shown, and the red one must show before saving.
        onNextModal([&](QWidget *dialog) {
            road.fill(dialog);
            choosePicture(dialog, QString());
            EXPECT_FALSE(shownColour(dialog).isValid());
            choosePicture(dialog, red);
            shownBeforeSave = shownColour(dialog);
            click(dialog, "BitBtn_ok");
            // If OK left the dialog open because the save was refused, closing it lets the modal
            // return so the checks below report the failure instead of hanging.
            if (dialog->isVisible())
                click(dialog, "BitBtn_close");
        });
        page->BitBtn_add->click();
        // Checked only after the click returns, since the click blocks until the dialog closes.
        EXPECT_EQ(shownBeforeSave, QColor(Qt::red));
        page->Edit_find->setText(QString::fromUtf8(road.search));
        page->BitBtn_find->click();
        const QString stored = cell(*page->ds_DataSet, road.pictureField);
        EXPECT_TRUE(issued.match(stored).hasMatch()) << stored.toStdString();
        // Reads the stored file straight from the service's image folder; a failed open stops this
        // road.
        QFile file(LiveServer::get().imagesDir() + u'/' + stored);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("secret camera owner")); // no metadata kept

        // "修改" opens it with the picture; another picture replaces it.
        QColor shownOnReopen;
        onNextModal([&](QWidget *dialog) {
            shownOnReopen = shownColour(dialog);
            choosePicture(dialog, blue);
            click(dialog, "BitBtn_ok");
        });
        page->BitBtn_update->click();
        EXPECT_EQ(shownOnReopen, QColor(Qt::red));
        const QString replaced = cell(*page->ds_DataSet, road.pictureField);
        EXPECT_TRUE(replaced.endsWith(QStringLiteral(".jpg"))) << replaced.toStdString();

        // Opened again it shows the JPEG (colours within its loss); "清除图片" removes it.
        QColor shownAfterReplace;
        onNextModal([&](QWidget *dialog) {
            shownAfterReplace = shownColour(dialog);
            click(dialog, "BitBtn_clearPicture");
            EXPECT_FALSE(shownColour(dialog).isValid());
            click(dialog, "BitBtn_ok");
        });
        page->BitBtn_update->click();
        // JPEG is lossy, so the blue is checked within bounds rather than exactly.
        EXPECT_LT(shownAfterReplace.red(), 20);
        EXPECT_GT(shownAfterReplace.blue(), 230);
        // After "清除图片" and OK, the record's picture column is empty.
        EXPECT_EQ(cell(*page->ds_DataSet, road.pictureField), QString());
        EXPECT_TRUE(messages.texts(Messages::Kind::Error).isEmpty()) << messages.texts().join("|").toStdString();
        page->close();
    }
}

// Uses a text file named .png and a file one byte over PictureField::kMaxFileBytes. Neither choice
// may show a picture or enable "清除图片", and the dialog is closed without saving.
TEST_F(PicturesE2ETest, AFileThatIsNoPictureOrTooLargeIsToldAndNothingChanges)
{
    const QString text = files.filePath(QStringLiteral("notes.png"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("these are notes, not a picture");
    }
    const QString large = files.filePath(QStringLiteral("large.png"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(PictureField::kMaxFileBytes + 1, 'x'));
    }
    onNextModal([&](QWidget *dialog) {
        choosePicture(dialog, text);
        choosePicture(dialog, large);
        EXPECT_FALSE(shownColour(dialog).isValid());
        EXPECT_FALSE(dialog->findChild<QPushButton *>(QStringLiteral("BitBtn_clearPicture"))->isEnabled());
        click(dialog, "BitBtn_close");
    });
    TFaddProduct::bShowAdd(host);
    // Expects exactly one message per refused file, in the order they were chosen.
    ASSERT_EQ(messages.texts().size(), 2) << messages.texts().join("|").toStdString();
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("图片只能是PNG或JPEG文件")));
    EXPECT_EQ(messages.texts()[1], QStringLiteral("图片“large.png”超过2MB，请先缩小后再选择"));
}

} // namespace
