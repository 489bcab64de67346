#pragma once

#include <string_view>

// The paths a scales unit serves.
inline constexpr std::string_view kDeviceStatusPath = "/get_deviceStatus";
inline constexpr std::string_view kClearGoodsPath = "/clear_packTable";
inline constexpr std::string_view kClearOperatorsPath = "/clear_operatorTable";
inline constexpr std::string_view kSetGoodsPath = "/set_packTable";
inline constexpr std::string_view kSetOperatorsPath = "/set_operatorTable";
inline constexpr std::string_view kReportPath = "/get_reportTable";
// Not a unit's: what a live simulated unit has made so far, for the tests to compare with.
inline constexpr std::string_view kSimMadePath = "/get_simMade";

// The form part that carries an uploaded table.
inline constexpr std::string_view kUploadPart = "upload";

// Every JSON answer names its character set; besides being true, a content type other than the
// bare "application/json" keeps the HTTP library from compressing the answer, which a unit
// never does.
inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";
