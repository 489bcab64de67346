/*
 * Tests the goods and operator validators against a temporary database. Validate returns its
 * messages in a fixed rule order, reports a failing uniqueness query in databaseError, and for
 * goods rewrites the weight texts in the input it is given. Further tests check three things:
 * texts bound as statement parameters are stored and found exactly as typed, TableList orders
 * codes by character code, and removeIds deletes either all the given rows or none.
 */
#include "TempDatabase.h"
#include "storage/TableList.h"
#include "catalogues/GoodsCatalogue.h"
#include "catalogues/OperatorsCatalogue.h"

namespace {

// Goods in the catalogue: id 1 code "101", id 2 code "A'1".
class GoodsValidationTest : public ::testing::Test {
protected:
    // The second code holds a quote, written doubled in the SQL literal, so the uniqueness check
    // is tested with a code that a quoted literal would break.
    void SetUp() override
    {
        m_db.exec(QStringLiteral("INSERT INTO packTable (id, code, name) VALUES (1, '101', 'Сахар')"));
        m_db.exec(QStringLiteral("INSERT INTO packTable (id, code, name) VALUES (2, 'A''1', 'Мука')"));
    }
    TempDatabase m_db;
};

// One goods case. editId 0 means a new item; otherwise it is the id of the item being edited,
// whose own code does not count as taken.
struct GoodsCase {
    const char* title;
    GoodsInput input;
    qint64 editId;
    QStringList messages;
    QStringList weightsAfter; // the weight edits' texts after the check
};

TEST_F(GoodsValidationTest, RulesInTheirOrder)
{
    const QString codeEmpty = QStringLiteral("- Код товара: параметр не может быть пустым.");
    const QString codeTaken =
        QStringLiteral("- Код товара: товар с таким кодом уже существует в базе. Введите другой код.");
    const QString maxBelowMin = QStringLiteral("- Максимальный вес меньше минимального.");
    // The cases follow these rules. An empty weight becomes "0", and any other weight stays as
    // typed, leading zeros included. The min-max rule is only checked when the code and every
    // weight are valid. Codes are compared exactly, so "0101" differs from "101" and "a'1" from
    // "A'1". 9999999999 and -1 are rejected as weights, while 2147483647 is accepted.
    const GoodsCase cases[] = {
        {"all empty", {}, 0, {codeEmpty}, {"0", "0", "0"}},
        {"min above max", {"5", "x", "500", "300", "0"}, 0, {maxBelowMin}, {"500", "300", "0"}},
        {"min equals max", {"5", "x", "500", "500", ""}, 0, {}, {"500", "500", "0"}},
        {"ten-digit weight", {"5", "x", "9999999999", "300", "0"}, 0,
         {QStringLiteral("- Минимальный вес, г: 9999999999")}, {"9999999999", "300", "0"}},
        {"largest weight", {"5", "x", "2147483647", "2147483647", "2147483647"}, 0, {},
         {"2147483647", "2147483647", "2147483647"}},
        {"invalid min hides min-max rule", {"5", "x", "12a", "3", "x"}, 0,
         {QStringLiteral("- Минимальный вес, г: 12a"), QStringLiteral("- Вес тары, г: x")},
         {"12a", "3", "x"}},
        {"code message hides min-max rule", {"", "x", "500", "300", "0"}, 0, {codeEmpty},
         {"500", "300", "0"}},
        {"leading zeros stay", {"5", "x", "0995", "01010", "05"}, 0, {}, {"0995", "01010", "05"}},
        {"taken code on add", {"101", "x", "", "", ""}, 0, {codeTaken}, {"0", "0", "0"}},
        {"own code on edit", {"101", "x", "", "", ""}, 1, {}, {"0", "0", "0"}},
        {"other's code on edit", {"101", "x", "", "", ""}, 2, {codeTaken}, {"0", "0", "0"}},
        {"leading zero makes another code", {"0101", "x", "", "", ""}, 0, {}, {"0", "0", "0"}},
        {"code with a quote", {"A'1", "x", "", "", ""}, 0, {codeTaken}, {"0", "0", "0"}},
        {"code differing by case", {"a'1", "x", "", "", ""}, 0, {}, {"0", "0", "0"}},
        {"negative weight", {"5", "x", "-1", "", ""}, 0, {QStringLiteral("- Минимальный вес, г: -1")},
         {"-1", "0", "0"}},
    };
    for (const GoodsCase& item : cases) {
        // A copy, because Validate may rewrite the weight texts of the input it is given.
        GoodsInput input = item.input;
        const Validation result = GoodsCatalogue::Validate(m_db.connection(), input, item.editId);
        EXPECT_EQ(result.databaseError, QString()) << item.title;
        EXPECT_EQ(result.messages, item.messages) << item.title;
        // The weight texts as Validate left them in the input.
        EXPECT_EQ((QStringList{input.minGr, input.maxGr, input.tareGr}), item.weightsAfter) << item.title;
    }
}

TEST_F(GoodsValidationTest, FailingUniquenessQueryBlocksTheSave)
{
    // Renaming the table makes the code lookup fail. The result must then not pass, and its error
    // must name the table that is gone.
    m_db.exec(QStringLiteral("ALTER TABLE packTable RENAME TO packTableGone"));
    GoodsInput input{QStringLiteral("101"), QStringLiteral("x"), {}, {}, {}};
    const Validation result = GoodsCatalogue::Validate(m_db.connection(), input, 0);
    EXPECT_FALSE(result.passed());
    EXPECT_TRUE(result.databaseError.contains(QStringLiteral("packTable")));
}

// The message lines go between a fixed heading and a fixed closing sentence, all joined by CRLF.
TEST(ValidationText, ListsEveryLineBetweenTheFixedTexts)
{
    EXPECT_EQ(ValidationText({QStringLiteral("- a"), QStringLiteral("- b")}),
              QStringLiteral("Данные введены неверно:\r\n- a\r\n- b\r\nИсправьте ошибки и повторите "
                             "сохранение данных."));
}

// Two operators, with codes 7 and 8 and PINs 1234 and 5678.
class OperatorValidationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_db.exec(QStringLiteral("INSERT INTO operatorTable (id, code, name, pin) VALUES (1, '7', 'Петров', '1234')"));
        m_db.exec(QStringLiteral("INSERT INTO operatorTable (id, code, name, pin) VALUES (2, '8', 'Иванов', '5678')"));
    }
    TempDatabase m_db;
};

TEST_F(OperatorValidationTest, RulesInTheirOrder)
{
    const QString codeEmpty = QStringLiteral("- Код оператора: параметр не может быть пустым.");
    const QString nameEmpty = QStringLiteral("- ФИО оператора: параметр не может быть пустым.");
    const QString pinEmpty = QStringLiteral("- PIN-код: параметр не может быть пустым.");
    const QString codeTaken = QStringLiteral(
        "- Код оператора: оператор с таким кодом уже существует в базе. Введите другой код.");
    const QString pinTaken =
        QStringLiteral("- PIN-код: такой PIN-код уже существует в базе, требуется изменить.");
    struct Case {
        const char* title;
        OperatorInput input;
        qint64 editId;
        QStringList messages;
    };
    // An empty code, name and PIN each give a message, in that order. Code and PIN must differ
    // from those of every other row, but names may repeat. Comparison is by text, so "007" is not
    // "7" and "01234" is not "1234".
    const Case cases[] = {
        {"all empty", {}, 0, {codeEmpty, nameEmpty, pinEmpty}},
        {"new with a taken PIN", {"9", "Сидоров", "1234"}, 0, {pinTaken}},
        {"edit keeps own code and PIN", {"7", "Петров П.", "1234"}, 1, {}},
        {"edit takes another's code and PIN", {"8", "Петров", "5678"}, 1, {codeTaken, pinTaken}},
        {"shared name is allowed", {"9", "Петров", "9999"}, 0, {}},
        {"007 is not 7", {"007", "Петров", "01234"}, 0, {}},
    };
    for (const Case& item : cases) {
        const Validation result = OperatorsCatalogue::Validate(m_db.connection(), item.input, item.editId);
        EXPECT_EQ(result.databaseError, QString()) << item.title;
        EXPECT_EQ(result.messages, item.messages) << item.title;
    }
}

// Typed text never changes what a statement does: it is stored and found as typed.
TEST(BoundParametersTest, HostileTextsAreStoredAndFoundExactly)
{
    // Each hostile text is saved as a goods code and name and as an operator's code, name and PIN,
    // then looked up again. It must come back found, not broken or matched by accident.
    TempDatabase db;
    const QStringList texts = {QStringLiteral("O'Brien \"Ltd\""), QStringLiteral("100%_off"),
                               QStringLiteral("a -- b"),
                               QStringLiteral("'); DROP TABLE packTable; --")};
    TableList goods(db.connection(), QStringLiteral("packTable"),
                        {{QStringLiteral("code"), QString()}, {QStringLiteral("name"), QString()}});
    for (const QString& text : texts) {
        QString error;
        const GoodsInput input{text, text, {}, {}, {}};
        // Save returns 0 when it fails, and the error text explains why.
        ASSERT_NE(GoodsCatalogue::Save(db.connection(), input, 0, &error), 0) << error.toStdString();
        const std::optional<bool> exists = GoodsCatalogue::GoodsCodeExists(db.connection(), text, 0, &error);
        ASSERT_TRUE(exists.has_value());
        EXPECT_TRUE(*exists) << text.toStdString();
        const OperatorInput person{text, text, text};
        ASSERT_NE(OperatorsCatalogue::Save(db.connection(), person, 0, &error), 0);
        // The operator saved with this text as its PIN must be found by that PIN.
        EXPECT_TRUE(*OperatorsCatalogue::OperatorPinExists(db.connection(), text, 0, &error));
    }
    goods.refresh();
    // One row per saved text, in the order saved, each code exactly as typed.
    ASSERT_EQ(goods.rowCount(), texts.size());
    for (int row = 0; row < texts.size(); ++row) {
        EXPECT_EQ(goods.text(row, QStringLiteral("code")), texts[row]);
    }
    // The search keeps "%" and "_" as wildcards: "%_OF" finds "100%_off".
    goods.setFilter(GoodsCatalogue::SearchCondition(),
                    {{QStringLiteral(":pattern"), GoodsCatalogue::SearchPattern(QStringLiteral("%_OF"))}});
    // Only one row matches, so the pattern is not matched literally against any other text.
    ASSERT_EQ(goods.rowCount(), 1);
    EXPECT_EQ(goods.text(0, QStringLiteral("name")), QStringLiteral("100%_off"));
    // The statement-like text is found as plain data, and packTable answers the query, so the
    // earlier save ran nothing from it.
    goods.setFilter(GoodsCatalogue::SearchCondition(),
                    {{QStringLiteral(":pattern"), GoodsCatalogue::SearchPattern(QStringLiteral("DROP TABLE"))}});
    EXPECT_EQ(goods.rowCount(), 1);
}

TEST(TableListTest, OrdersByCharacterCodeAndDeletesAllOrNothing)
{
    TempDatabase db;
    // Codes inserted out of order, mixing numbers, Latin case and Cyrillic case.
    for (const char* code : {"9", "10", "b", "B", "Я", "а"}) {
        db.exec(QStringLiteral("INSERT INTO packTable (code, name) VALUES ('%1', 'x')").arg(QString::fromUtf8(code)));
    }
    TableList goods(db.connection(), QStringLiteral("packTable"), {{QStringLiteral("code"), QString()}});
    goods.setOrder(QStringLiteral("code"));
    QStringList codes;
    for (int row = 0; row < goods.rowCount(); ++row) {
        codes << goods.text(row, QStringLiteral("code"));
    }
    // Character code order rather than numeric or locale order: "10" comes before "9", "B" before
    // "b", and Я (U+042F) before а (U+0430).
    EXPECT_EQ(codes, (QStringList{"10", "9", "B", "b", "Я", "а"}));

    // A row that cannot be deleted takes the others back with it.
    db.exec(QStringLiteral("CREATE TRIGGER keepTen BEFORE DELETE ON packTable WHEN old.code='10' "
                           "BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    // The trigger aborts any delete of code "10", which is row 0 in this order.
    QString error;
    // Rows "9" and "10" together: the abort on "10" undoes the delete of "9" as well. All six rows
    // stay, and the error carries the trigger's message.
    EXPECT_FALSE(goods.removeIds({goods.id(1), goods.id(0)}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("kept")));
    EXPECT_EQ(goods.rowCount(), 6);
    // Rows 1 and 2 are "9" and "B", neither of them guarded, so both go and four remain.
    EXPECT_TRUE(goods.removeIds({goods.id(1), goods.id(2)}, &error));
    EXPECT_EQ(goods.rowCount(), 4);
}

} // namespace
