/*
 * Checks PluralForms::Form, which picks one of three given word forms from a count by its last
 * digits. For example, 21 and 101 take the first form, 22 and 1002 the second, and 11, 12, 111 and
 * 112 the third. -1 follows the same rule as 1.
 */
#include "text/PluralForms.h"

#include <gtest/gtest.h>

namespace {

TEST(PluralFormsTest, TheFormFollowsTheLastDigitsOfTheCount)
{
    const struct {
        qint64 count;
        const char* form;
    } cases[] = {
        {0, "товаров"},   {1, "товар"},     {2, "товара"},    {4, "товара"},
        {5, "товаров"},   {11, "товаров"},  {12, "товаров"},  {14, "товаров"},
        {21, "товар"},    {22, "товара"},   {25, "товаров"},  {101, "товар"},
        {111, "товаров"}, {112, "товаров"}, {1002, "товара"}, {-1, "товар"},
    };
    for (const auto& shown : cases) {
        EXPECT_EQ(PluralForms::Form(shown.count, QStringLiteral("товар"), QStringLiteral("товара"),
                                    QStringLiteral("товаров")),
                  QString::fromUtf8(shown.form))
            << shown.count;
    }
}

} // namespace
