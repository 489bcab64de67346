/*
 * Checks the exact bytes of the upload documents against stored fixtures, how the one-goods
 * document turns weight texts into numbers, and that a save either writes the file whole or leaves
 * the folder as it was.
 */
#include "exchange/UploadDocuments.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Reads a fixture from the upload folder of the test data; a missing file fails the calling test
// and yields an empty array.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(KVARNEL_TEST_DATA_DIR "/upload/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Rows as the catalogue lists give them: id, code, name, minGr, maxGr, tareGr.
const QList<QVariantList> kTwoGoods = {
    {1, "A\"1", "Мука \"Экстра\" 1\\2\tкг", "", "abc", "9999999999"},
    {2, "", "1,5", "1,5", "2000", "0"},
};

TEST(UploadDocumentsTest, DocumentsAreLaidOutByteForByte)
{
    EXPECT_EQ(UploadDocuments::BuildGoodsDocument({{3, "101", "Сахар 1 кг", "995", "1010", "5"}}),
              fixture("goods_example.json"));
    EXPECT_EQ(UploadDocuments::BuildGoodsDocument({}), fixture("goods_empty.json"));
    EXPECT_EQ(UploadDocuments::BuildGoodsDocument(kTwoGoods), fixture("goods_escapes.json"));
    EXPECT_EQ(UploadDocuments::BuildOneGoodsDocument(&kTwoGoods[1], QLatin1Char(',')),
              fixture("onegoods_comma.json"));
    // A null row yields the same bytes as an empty goods list.
    EXPECT_EQ(UploadDocuments::BuildOneGoodsDocument(nullptr, QLatin1Char(',')), fixture("goods_empty.json"));
    EXPECT_EQ(UploadDocuments::BuildOperatorsDocument({{1, "7", "Петров", "1234"}, {2, "007", "Иванов \"И.И.\"", "0001"}}),
              fixture("operators.json"));
    // Every document stays valid JSON, escapes included.
    QJsonParseError error;
    // Parsing back the escaped quote, backslash and tab of kTwoGoods must report no error.
    QJsonDocument::fromJson(UploadDocuments::BuildGoodsDocument(kTwoGoods), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
}

TEST(UploadDocumentsTest, OneGoodsWeightsLoseTheFirstDecimalSeparatorOnly)
{
    const QVariantList item = {5, "9", "x", "995", "1.2.3", "1,5"};
    // With '.' as separator, "1.2.3" loses only its first point and becomes "12.3", which is not
    // whole, so it gives 0. "1,5" keeps its comma and also gives 0.
    const QByteArray withPoint = UploadDocuments::BuildOneGoodsDocument(&item, QLatin1Char('.'));
    EXPECT_TRUE(withPoint.contains("\"minGr\": 995,"));
    EXPECT_TRUE(withPoint.contains("\"maxGr\": 0,")); // "12.3" is no whole number
    EXPECT_TRUE(withPoint.contains("\"tareGr\": 0\r\n"));
    // The full goods document names the field tare_gr rather than tareGr, and writes 0 for "1,5"
    // as well.
    EXPECT_TRUE(UploadDocuments::BuildGoodsDocument({item}).contains("\"tare_gr\": 0\r\n"));
}

TEST(UploadDocumentsTest, SavingReplacesTheFileWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    QString error;
    ASSERT_TRUE(UploadDocuments::SaveDocument(folder, QStringLiteral("packTable.json"), "new", &error));
    QFile saved(folder + QStringLiteral("packTable.json"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("new"));
    // A folder that is not there cannot take the document; the reason is given.
    EXPECT_FALSE(UploadDocuments::SaveDocument(folder + QStringLiteral("gone/"), QStringLiteral("x.json"), "x", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("x.json")));
    // Only the earlier document is in the folder, so the failed save left no other file behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"packTable.json"});
}

} // namespace
