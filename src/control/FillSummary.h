#pragma once

#include <QString>

#include <vector>

struct FillRow;

// The line under the fill-control view: how many goods were judged out of those shown, and
// how they came out. "Проверено 5 из 50 товаров: 4 соответствуют, 1 не соответствует, 45 без
// номинала".
namespace FillSummary {

QString Line(const std::vector<FillRow>& rows);

} // namespace FillSummary
