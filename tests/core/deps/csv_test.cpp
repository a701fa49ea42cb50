/*
 * Tests read_csv, which splits text into records. Each record is either a list of fields or an
 * empty entry for a line that could not be read. The cases show the recovery rule: a stray quote,
 * text after a closing quote, an unclosed quote or invalid UTF-8 costs only that one record, and
 * reading resumes at the next line.
 */
#include "core/deps/csv.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mivora::deps {
namespace {

using Rows = std::vector<CsvRow>;
using Fields = std::vector<std::string>;

struct CsvCase {
    const char* label;
    std::string text;
    Rows rows;
};

class CsvTest : public ::testing::TestWithParam<CsvCase> {};

// The whole row vector is compared, so a failed line must appear as an empty entry in its place
// rather than vanish. Blank lines and empty text yield no rows at all.
TEST_P(CsvTest, ReadsRecords) { EXPECT_EQ(read_csv(GetParam().text), GetParam().rows); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvTest,
    ::testing::Values(
        CsvCase{"plain", "a,b,c\nd,e,f\n", Rows{Fields{"a", "b", "c"}, Fields{"d", "e", "f"}}},
        CsvCase{"crlf_and_no_final_break", "a,b\r\nc,d", Rows{Fields{"a", "b"}, Fields{"c", "d"}}},
        CsvCase{"empty_fields", "a,,\n", Rows{Fields{"a", "", ""}}},
        CsvCase{"quoted_comma_and_doubled_quote", "\"a,b\",\"say \"\"hi\"\"\"\n",
                Rows{Fields{"a,b", "say \"hi\""}}},
        CsvCase{"quoted_line_break", "\"a\nb\",c\nd,e\n", Rows{Fields{"a\nb", "c"}, Fields{"d", "e"}}},
        CsvCase{"blank_lines_are_not_records", "a\n\n\nb\n", Rows{Fields{"a"}, Fields{"b"}}},
        CsvCase{"stray_quote_costs_its_line", "a\"b,c\nd,e\n", Rows{std::nullopt, Fields{"d", "e"}}},
        CsvCase{"text_after_closing_quote", "\"a\"b,c\nd\n", Rows{std::nullopt, Fields{"d"}}},
        CsvCase{"open_quote_costs_one_line_only", "\"a,b\nc,d\n", Rows{std::nullopt, Fields{"c", "d"}}},
        CsvCase{"not_utf8", "a\xff,b\nc,d\n", Rows{std::nullopt, Fields{"c", "d"}}},
        CsvCase{"empty_text", "", Rows{}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace mivora::deps
