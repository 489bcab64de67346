#pragma once

#include <QString>

// Russian nouns and verbs after a number take one of three forms: 1, 21, 101 → "товар";
// 2–4, 22–24 → "товара"; 0, 5–20, 25–30, 111–114 → "товаров".
namespace PluralForms {

QString Form(qint64 count, const QString& one, const QString& few, const QString& many);

} // namespace PluralForms
