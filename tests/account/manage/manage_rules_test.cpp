// The QR code as drawn (read back by a decoder), the device order and the deletion's typed word.
#include "account/manage/delete_account_screen.h"
#include "account/manage/devices_screen.h"
#include "account/manage/qr_code.h"
#include "shell/texts/language_notifier.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#ifdef MARLIX_HAVE_ZBAR
#include <zbar.h>
#endif

namespace marlix::test {
namespace {

using account::QrMatrix;

// An otpauth address of moderate length used as the input for every QR test.
const QString kUri = QStringLiteral(
    "otpauth://totp/Marlix%20Note:someone%40example.com?secret=JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI"
    "&issuer=Marlix%20Note&algorithm=SHA1&digits=6&period=30");

#ifdef MARLIX_HAVE_ZBAR
// The texts a real decoder finds in the image.
std::vector<std::string> decode(const QImage &image)
{
    // Copied row by row into a tight buffer because Qt pads each scan line to a 32-bit boundary;
    // "Y800" is zbar's 8-bit gray format.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<unsigned char> bytes;
    bytes.reserve(std::size_t(gray.width()) * std::size_t(gray.height()));
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *line = gray.constScanLine(y);
        bytes.insert(bytes.end(), line, line + gray.width());
    }
    zbar::ImageScanner scanner;
    // All symbologies are disabled and then only QR enabled, so the scanner reports nothing else.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::Image frame(unsigned(gray.width()), unsigned(gray.height()), "Y800", bytes.data(), bytes.size());
    scanner.scan(frame);
    std::vector<std::string> found;
    for (auto symbol = frame.symbol_begin(); symbol != frame.symbol_end(); ++symbol)
        found.push_back(symbol->get_data());
    // Detaches the vector's bytes from the frame before the vector is freed.
    frame.set_data(nullptr, 0);
    return found;
}

TEST(QrCodeTest, TheDrawnCodeReadsBackAsTheAddress)
{
    const auto matrix = account::encodeQrCode(kUri);
    ASSERT_TRUE(matrix);
    // The image side is 180 times the ratio, rounded; at 1.5 that gives 270 pixels, and the code
    // must decode at every ratio.
    for (qreal ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = account::drawQrCode(*matrix, 180, 10, ratio);
        EXPECT_EQ(image.size(), QSize(qRound(180 * ratio), qRound(180 * ratio)));
        EXPECT_EQ(decode(image), std::vector<std::string>{kUri.toStdString()});
    }
}
#endif

TEST(QrCodeTest, QuietZoneIsWhiteAndModulesAreSharpSquares)
{
    const auto matrix = account::encodeQrCode(kUri);
    ASSERT_TRUE(matrix);
    // A 180-pixel image with a 10-pixel margin leaves 160 pixels for the modules, from pixel 10
    // through 169.
    const QImage image = account::drawQrCode(*matrix, 180, 10, 1.0);
    // Only black and white: no blurred edge.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
            ASSERT_TRUE(pixel == 0xFFFFFF || pixel == 0) << x << "," << y;
            const bool inQuietZone = x < 10 || y < 10 || x >= 170 || y >= 170;
            if (inQuietZone)
                ASSERT_EQ(pixel, 0xFFFFFFu) << x << "," << y;
        }
    }
    // The finder pattern's corner module (top left) is dark and fills the inner corner.
    EXPECT_TRUE(matrix->dark(0, 0));
    EXPECT_EQ(image.pixel(10, 10) & 0xFFFFFF, 0u);
    // Each module's centre has the module's colour.
    const double module = 160.0 / matrix->width;
    for (int my = 0; my < matrix->width; ++my)
        for (int mx = 0; mx < matrix->width; ++mx) {
            const int px = 10 + int((mx + 0.5) * module);
            const int py = 10 + int((my + 0.5) * module);
            ASSERT_EQ((image.pixel(px, py) & 0xFFFFFF) == 0, matrix->dark(mx, my)) << mx << "," << my;
        }
}

TEST(QrCodeTest, TextsBeyondTheLargestCodeAreRefused)
{
    // Level L holds at most 2953 bytes in the largest version.
    EXPECT_TRUE(account::encodeQrCode(QString(2900, QLatin1Char('a'))));
    EXPECT_FALSE(account::encodeQrCode(QString(3000, QLatin1Char('a'))));
    // 4000 characters outside Latin-1 need at least 4000 bytes in any encoding, which is over the
    // limit.
    EXPECT_FALSE(account::encodeQrCode(QStringLiteral("otpauth://x") + QString(4000, QChar(0x0645))));
    // A text with a NUL character inside is refused, whatever its length.
    EXPECT_FALSE(account::encodeQrCode(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

// A device record with only id, current and last use set; the other fields keep their defaults.
DeviceRecord device(std::string id, bool current, qint64 lastSeenSeconds)
{
    DeviceRecord d;
    d.id = std::move(id);
    d.current = current;
    d.lastSeen = QDateTime::fromSecsSinceEpoch(lastSeenSeconds);
    return d;
}

TEST(SortDevicesTest, CurrentFirstThenMostRecentlySeen)
{
    struct Case {
        const char *name;
        std::vector<DeviceRecord> input;
        std::vector<std::string> order;
    };
    // Each case gives an input order and the expected order after sorting. The cases cover the
    // current device placed last, ties that must stay stable, and zero times sorting below any
    // real time.
    const std::vector<Case> cases = {
        {"current last in the reply", {device("a", false, 100), device("b", false, 300), device("me", true, 50)},
         {"me", "b", "a"}},
        {"no current device", {device("a", false, 100), device("b", false, 300)}, {"b", "a"}},
        {"equal times keep the server's order", {device("a", false, 100), device("b", false, 100), device("c", false, 100)},
         {"a", "b", "c"}},
        {"missing times (0) last", {device("zero", false, 0), device("me", true, 0), device("seen", false, 10)},
         {"me", "seen", "zero"}},
        {"empty", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto list = c.input;
        account::sortDevices(list);
        std::vector<std::string> ids;
        for (const auto &d : list)
            ids.push_back(d.id);
        EXPECT_EQ(ids, c.order);
    }
}

// canDeleteAccount compares against the word of the current language, so each case sets the
// language first. A password of one space still counts as given, because only the word is trimmed.
TEST(CanDeleteAccountTest, TheExactWordOfTheLanguageTrimmedAndAPassword)
{
    struct Case {
        AppLanguage language;
        const char *word;
        const char *password;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {AppLanguage::en, "DELETE", "pw", true},
        {AppLanguage::en, "  DELETE \t", "pw", true},
        {AppLanguage::en, "delete", "pw", false},
        {AppLanguage::en, "Delete", "pw", false},
        {AppLanguage::en, "DELETE", "", false},
        {AppLanguage::en, "DEL ETE", "pw", false},
        {AppLanguage::en, "", "pw", false},
        {AppLanguage::de, "LÖSCHEN", "pw", true},
        {AppLanguage::de, "DELETE", "pw", false},
        {AppLanguage::ar, "حذف", " ", true},
        {AppLanguage::arEg, "حذف", "pw", true},
        {AppLanguage::ar, "DELETE", "pw", false},
    };
    for (const Case &c : cases) {
        runTask(languageNotifier().setLanguage(c.language));
        EXPECT_EQ(account::canDeleteAccount(QString::fromUtf8(c.word), QString::fromUtf8(c.password)), c.enabled)
            << c.word << " / '" << c.password << "'";
    }
    // Puts English back so later tests start from it.
    runTask(languageNotifier().setLanguage(AppLanguage::en));
}

} // namespace
} // namespace marlix::test
